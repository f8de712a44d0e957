#pragma once
// Caches that their own tool cleans: finding the tool where it can be trusted, telling when it is
// busy (a process of it runs, or its lock is held) without ever waiting on it, running its command
// within a time bound, and measuring what really left the disk.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"

namespace ostrel::owner {

/// How deep inside a root a cache that its own tool empties must lie: never a root's direct child.
inline constexpr std::size_t kCacheDepth = 2;

/// The folders a tool is looked for in, in order: each absolute entry of the environment's PATH
/// (the live one adds both Homebrew prefixes to the user's), then the usual install places in the
/// environment's home (~/.cargo/bin, ~/go/bin, ~/.local/bin).
std::vector<std::filesystem::path> searchFolders(const CleanerEnvironment& env);

/// Why the executable at `path` may not be run on a user's behalf: it, a folder holding it, or a
/// folder holding a link on the way to it belongs to someone other than this user or the system,
/// or others may change it. Empty when it may be run.
std::optional<std::string> untrustedExecutable(const std::filesystem::path& path);

/// Where the tool was found.
struct FoundTool {
    /// The first executable of that name in searchFolders that may be run; empty when none.
    std::filesystem::path path;
    /// Why the first one found was passed over, when none could be run ("npm at /tmp/x/npm not
    /// run: /tmp/x is writable by others"); empty when there was none at all.
    std::string passedOver;
    bool installed() const { return !path.empty() || !passedOver.empty(); }
};
FoundTool findTool(const CleanerEnvironment& env, std::string_view tool);

/// Why the tool cannot clean now: "uv is running (pid 311)", or its lock in one of `folders` is
/// held ("uv's lock ~/.cache/uv/.lock is held by uv (pid 311)"). The lock is only tried, never
/// waited for, and let go at once. Empty when it is free.
std::optional<std::string> busyReason(const CleanerEnvironment& env, const OwnerCommand& owner,
                                      const std::vector<std::filesystem::path>& folders);

/// Why a rule of `owner` with these items is skipped now: busyReason over the items' folders, or,
/// when a tool command would run for one of them, the reason its tool was passed over (found only
/// where it may not be run). Empty when it may go ahead.
std::optional<std::string> ruleBusy(const CleanerEnvironment& env, const OwnerCommand& owner,
                                    const std::vector<CleanItem>& items);

/// The call that cleans `item`; nullptr when none of the rule's calls is for it.
const OwnerCall* callFor(const OwnerCommand& owner, const std::filesystem::path& item);

/// The command as a user would type it: the tool's name and the arguments, blank-separated.
std::string commandText(const std::string& tool, const std::vector<std::string>& args);

/// The variables a tool runs with: this process's, with HOME set to the environment's home, none
/// that moves a tool's caches, and the environment's own variables (PATH, the cache folders the
/// rules read) in place of this process's.
std::vector<std::string> toolEnvironment(const CleanerEnvironment& env);

/// The arguments of `call`, with the age filter when it takes one and `days` is given.
std::vector<std::string> argumentsOf(const OwnerCall& call, std::optional<std::int64_t> days);

/// Runs `call` of `owner` with the tool at `executable` for the cache folder `item`, ended when
/// `settings.ownerCommandSeconds` pass, and measures the folder (or its volume's free space, for a
/// call that says so) before and after. `days` is the rule's threshold, when it has one.
CommandRun run(const CleanerEnvironment& env, const CleanerSettings& settings, const std::string& ruleID,
               const OwnerCommand& owner, const OwnerCall& call, const std::filesystem::path& executable,
               const std::filesystem::path& item, std::optional<std::int64_t> days = std::nullopt);

/// The bound a tool's command gets: the setting, at least one second and at most a day.
std::chrono::milliseconds timeBound(const CleanerSettings& settings);

/// The message of a run that did not succeed: ended at the bound, could not be started, or exited
/// with a status other than 0 (with the last line it printed). Empty for a run that succeeded.
std::optional<std::string> failureOf(const CommandRun& run, const CleanerSettings& settings);

/// What a dry run's output names inside `item`: the allocated bytes of each absolute path after
/// "Would remove: " (its size in brackets is the tool's claim and is not read), each place once and
/// nothing inside a listed folder again.
std::int64_t listedBytes(std::string_view output, const std::filesystem::path& item);

}  // namespace ostrel::owner
