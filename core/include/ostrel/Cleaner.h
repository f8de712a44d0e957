#pragma once
// The engine: scans rules concurrently and cleans selected results behind the safety guard.

#include <atomic>
#include <functional>
#include <future>
#include <vector>

#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"

namespace ostrel {

/// Called from a worker thread as each rule's scan completes (in completion order); must be
/// safe to call concurrently.
using ScanProgress = std::function<void(const RuleScan&)>;

/// How a caller watches a clean as it goes: a free-space goal deciding item by item, a progress
/// line per step. Both functions are called on the thread that runs the clean, between steps.
struct CleanSteps {
    /// What to do with the item about to be started.
    enum class Choice { clean, leave, stop };
    /// Items of every scan one at a time, largest first; otherwise in the order given.
    bool largestFirst = false;
    /// Asked before each item the clean would start (never for an excluded one), with the report of
    /// the steps done so far. `leave` passes over the item and `stop` over it and every later one;
    /// items passed over are left as they are and appear nowhere in the report. When set, items are
    /// handled one at a time.
    std::function<Choice(const RuleScan& scan, const CleanItem& item, const CleanReport& soFar)> before;
    /// Told after each step with that step's part of the report (no `volumes`): one item when items
    /// go one at a time, else one rule's items. Not told of a step that started nothing.
    std::function<void(const RuleScan& scan, const CleanReport& part)> after;
    /// Told as each started item is finished, with the bytes it booked (freed, or its scanned size
    /// when it went to the Trash; 0 when it failed without freeing anything). Called from the
    /// threads that remove items, several at once: it must be safe for that and quick.
    std::function<void(const RuleScan& scan, const CleanItem& item, std::int64_t bytes)> itemDone;
};

struct Cleaner {
    CleanerEnvironment env;
    CleanerSettings settings;
    /// Whether a scan measures everything below each item. A scan whose only use is a real removal
    /// straight after it need not: the removal counts exactly what it unlinks, so walking every
    /// item twice would only cost time. Such a scan still offers exactly the items a measuring one
    /// would (a folder only when something is in it), and sizes that a rule's own walk measured
    /// are kept; the others are marked `measured` false.
    bool measureItems = true;

    /// Scans every rule at once off the calling thread; the result holds one scan per rule in
    /// input order. An item inside another item (found through a tool folder that is a link) is
    /// counted once: the holding item's bytes leave it out. A file with several links whose every
    /// link is an offered item, in one rule or several, is booked once, on the first of them; the
    /// others are offered at 0 bytes with a note naming the rest. An item that a running process
    /// uses when every rule has finished (CleanerEnvironment::inUseBy, asked once for the whole
    /// scan) is not offered: it is listed in its scan's `inUse` and kept lines instead. `progress`
    /// sees each rule before that judgement. Never fails.
    /// When `stop` becomes true (the same kind of token a clean takes) no further rule or item is
    /// begun, the walks under way end early, and neither `progress` nor the in-use judgement is
    /// asked again: the result is then incomplete, to be dropped, never offered.
    std::future<std::vector<RuleScan>> scan(std::vector<CleanRule> rules, ScanProgress progress = {},
                                            const std::atomic<bool>* stop = nullptr) const;

    /// Blocked test, finder and measurement of one rule, without the judgement of what is in use
    /// (scan makes it once for all rules). Blocks on the file system. The finder
    /// sees only the roots that can be trusted; an item it names that resolves to a root, to a
    /// folder above one or to a place above a root's minimum depth is dropped, as is one that the
    /// settings' excluded paths cover (see Exclusions.h), one that a clean would refuse (outside
    /// the roots, or below a link or another user's folder inside the tool folder or project folder
    /// it was found in), and two names of one place count once.
    RuleScan scanOne(const CleanRule& rule) const;

    /// Removes (or, in a dry run, only counts) the items of the unblocked scans, one at a time on
    /// the calling thread. A scan whose application is running now is left out like a blocked
    /// one, an item the excluded paths cover now is left untouched (listed in `excluded`), as is an
    /// item that a running process uses when its step begins (CleanerEnvironment::inUseBy, asked
    /// once per step; listed in `inUse` beside the scans' own `inUse`), and with
    /// `useTrash` items are moved to the Trash (listed in `trashed`, never in `freedBytes`); the
    /// simulator tool still deletes runtimes. A real clean reads the free space of each volume it
    /// removes from before the first removal and after the last (`volumes`). Never throws: every
    /// problem becomes one entry of `failures`. When `stop` becomes true the item at hand is
    /// finished, no further item is started and the report says `interrupted`.
    CleanReport clean(const std::vector<RuleScan>& scans, const std::atomic<bool>* stop = nullptr) const;
    /// The same clean in steps that `steps` watches and may cut short. Roots, exclusions and running
    /// applications are judged once for the whole call, however many steps it takes.
    CleanReport clean(const std::vector<RuleScan>& scans, const CleanSteps& steps,
                      const std::atomic<bool>* stop = nullptr) const;

    /// Returns when `url` lies deep enough inside home, tempDir or scratchRoot (parents resolved);
    /// throws CleanerError::unsafePath(url) otherwise. Reads the file system, changes nothing.
    void assertSafe(const std::filesystem::path& url) const;
};

/// How a clean judges one of the environment's roots ("home", "temp", "scratch"), a tool folder
/// that the tool's own variable moves outside them (the variable's name), or a file system
/// mounted inside a trusted root ("mount"). Nothing is found or removed in an untrusted one, so
/// front ends say so rather than show empty rules.
struct RootStatus {
    std::string role;
    std::filesystem::path path;
    bool trusted = false;
    /// Why it is not trusted; empty when it is.
    std::string reason;
    /// False when the root is not there at all (an unused scratch folder): nothing is hidden.
    bool exists = true;
    bool operator==(const RootStatus&) const = default;
};

/// The roots of `env` in the guard's order, then the folders that tools' own variables move
/// outside them (role: the variable's name, e.g. "ANDROID_HOME"), then every file system mounted
/// inside a trusted one, judged as scans and cleans judge them. Reads the file system, changes
/// nothing.
std::vector<RootStatus> rootStatus(const CleanerEnvironment& env);

/// One line per root or mount that exists and is not trusted, for a front end to show:
/// "Not searched or cleaned: <path> (<role>): <reason>". Empty when there is nothing to say.
std::vector<std::string> rootNotices(const std::vector<RootStatus>& roots);

/// The first running application of `blockedBy`, as "<display name> is open"; asks no further.
std::optional<std::string> blockedReason(const CleanerEnvironment& env, const std::vector<std::string>& blockedBy);

/// Allocated bytes of one found path, as removal would free them: a link at the path counts as
/// the link, a folder as its own blocks and everything below it on its own mount (a file with
/// several links once, and only when all its links lie inside), a file with a link elsewhere and a
/// folder that something is mounted on count 0. Empty when the path cannot be read.
std::optional<std::int64_t> measure(const std::filesystem::path& path);

/// The entry at `path` as a clean would act on it: links in its folders followed, a link at the
/// path itself taken as the link. Empty when it cannot be looked at.
std::optional<FileIdentity> identityOf(const std::filesystem::path& path);

}  // namespace ostrel
