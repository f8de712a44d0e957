/*
 * Runs a tool's own cleaning command in place of deleting its cache directly. findTool looks
 * through searchFolders and takes the first copy that untrustedExecutable has no objection to;
 * ruleBusy reports why a rule should wait, from such an objection or from busyReason's process and
 * lock checks. run builds arguments and environment, starts the executable under a time bound and
 * compares the size before and after. failureOf turns the resulting CommandRun into a message, and
 * listedBytes estimates what a listing of the tool's would free. The functions share no state of
 * their own, but toolEnvironment reads this process's environment.
 */
#include "engine/OwnerCommand.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <map>
#include <set>

#include "engine/Guard.h"
#include "fs/Fd.h"
#include "ostrel/Cleaner.h"
#include "ostrel/HomePath.h"
#include "ostrel/Volumes.h"
#include "platform/ProcessRunner.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace fs = std::filesystem;

namespace ostrel::owner {
namespace {

using detail::Fd;

// A file or folder that this user or the system owns and that nobody else may change. A link's own
// mode means nothing: only whose it is counts.
std::optional<std::string> notOwnEnough(const std::string& path, const struct stat& st) {
    // An owner check comes first because it holds for links as well; the mode checks below do not.
    if (st.st_uid != ::getuid() && st.st_uid != 0) return path + " belongs to another user";
    if (S_ISLNK(st.st_mode)) return std::nullopt;
    // A folder others may write to is still safe when sticky: nobody but its owner, the owner of
    // an entry and the system may rename or remove that entry.
    const bool stickyFolder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !stickyFolder) return path + " is writable by others";
    return std::nullopt;
}

// Every folder from "/" down to the one holding `path`, as written (no link followed).
std::optional<std::string> foldersAbove(const std::string& path) {
    std::string folder;
    // Starts past the leading slash and leaves out the last name: "/usr/bin/git" checks /usr and
    // /usr/bin. "/" has no name to cut out and is judged after the loop.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        folder = path.substr(0, slash);
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0) return folder + ": " + std::strerror(errno);
        if (S_ISLNK(st.st_mode)) {
            if (auto why = notOwnEnough(folder, st)) return why;
            continue;  // followed when the path is resolved, and judged there
        }
        if (auto why = notOwnEnough(folder, st)) return why;
    }
    struct stat root {};
    if (::stat("/", &root) != 0) return std::string("/: ") + std::strerror(errno);
    return notOwnEnough("/", root);
}

// Trims line ends and spaces first, so "a\nb\n\n" gives "b" and not an empty line. The cut at 300
// counts bytes.
std::string lastLine(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r' || output.back() == ' '))
        output.remove_suffix(1);
    const auto start = output.rfind('\n');
    std::string line(start == std::string_view::npos ? output : output.substr(start + 1));
    if (line.size() > 300) line = line.substr(0, 300) + "...";
    return line;
}

}  // namespace

// The order is the order of preference: PATH entries first, then the usual folders below the home,
// a repeated folder keeping its first position. PATH is the environment's, not this process's.
std::vector<fs::path> searchFolders(const CleanerEnvironment& env) {
    std::vector<fs::path> out;
    const auto add = [&](fs::path folder) {
        if (folder.empty() || !folder.is_absolute()) return;
        if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(std::move(folder));
    };
    // An empty or relative entry would name the working folder, which the tool must never come from.
    if (const auto it = env.variables.find("PATH"); it != env.variables.end()) {
        std::string_view list = it->second;
        // The last entry has no colon after it, so the loop ends in the middle, after adding it.
        // "/a::b" adds /a and drops the empty and the relative entry.
        while (true) {
            const auto colon = list.find(':');
            add(fs::path(std::string(list.substr(0, colon))));
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    }
    if (!env.home.empty()) {
        add(env.home / ".cargo/bin");
        add(env.home / "go/bin");
        add(env.home / ".local/bin");
    }
    return out;
}

// Returns the first objection, or nothing when there is none. The path is judged twice, as written
// and fully resolved, because whoever can change a folder on either route can put another program
// in its place.
std::optional<std::string> untrustedExecutable(const fs::path& path) {
    const std::string written = path.native();
    if (written.empty() || written.front() != '/') return written + " is not an absolute path";
    if (auto why = foldersAbove(written)) return why;
    struct stat link {};
    // A failed lstat is not reported here; realpath fails on the same path just below and gives
    // the reason.
    if (::lstat(written.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        if (auto why = notOwnEnough(written, link)) return why;
    char buffer[PATH_MAX];
    if (!::realpath(written.c_str(), buffer)) return written + ": " + std::strerror(errno);
    const std::string real(buffer);
    // An equal path had its folders judged above already.
    if (real != written)
        if (auto why = foldersAbove(real)) return why;
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) return real + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return real + " is not a regular file";
    return notOwnEnough(real, st);
}

FoundTool findTool(const CleanerEnvironment& env, std::string_view tool) {
    FoundTool found;
    // A name with a slash would lead out of the search folder it is appended to.
    if (tool.empty() || tool.find('/') != std::string_view::npos) return found;
    for (const auto& folder : searchFolders(env)) {
        const fs::path candidate = folder / std::string(tool);
        struct stat st {};
        // stat follows links, so a link to a program counts. Folders and files that cannot be
        // executed are skipped without a note, as a shell skips them.
        if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(candidate.c_str(), X_OK) != 0)
            continue;
        if (auto why = untrustedExecutable(candidate)) {
            // Only the first objection is kept and the search goes on, so a result can hold both a
            // path and a passedOver text. Callers must test `path` to know whether a tool was
            // found.
            if (found.passedOver.empty())
                found.passedOver = std::string(tool) + " at " + candidate.string() + " not run: " + *why;
            continue;
        }
        found.path = candidate;
        return found;
    }
    return found;
}

std::optional<std::string> busyReason(const CleanerEnvironment& env, const OwnerCommand& owner,
                                      const std::vector<fs::path>& folders) {
    if (env.processNamed)
        if (const auto process = env.processNamed(owner.processNames))
            return owner.tool + " is running (pid " + std::to_string(process->pid) + ")";
    for (const auto& folder : folders)
        for (const auto& name : owner.lockFiles) {
            const fs::path lock = folder / name;
            // Without O_CREAT a missing lock file is simply not held. O_NONBLOCK keeps a pipe of
            // that name from blocking the open, and the fstat below then rules it out.
            const Fd fd(::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat st {};
            if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            // Getting the lock proves nobody held it, so it is given back at once. LOCK_NB makes a
            // held lock fail immediately instead of waiting for its owner.
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
                ::flock(fd.get(), LOCK_UN);
                continue;
            }
            // Other errors, such as a file system without flock, say nothing about a holder and do
            // not count as busy.
            if (errno != EWOULDBLOCK) continue;
            std::string reason = owner.tool + "'s lock " + shortenHome(lock, env.home) + " is held";
            if (env.inUseBy) {
                // The lock is reported even if no holder is found; a name and pid are added when
                // there is one.
                const auto users = env.inUseBy({guard::resolved(lock)});
                if (!users.empty() && users.front())
                    reason += " by " + users.front()->name + " (pid " + std::to_string(users.front()->pid) + ")";
            }
            return reason;
        }
    return std::nullopt;
}

std::optional<std::string> ruleBusy(const CleanerEnvironment& env, const OwnerCommand& owner,
                                    const std::vector<CleanItem>& items) {
    if (items.empty()) return std::nullopt;
    std::vector<fs::path> folders;
    bool byTool = false;
    for (const auto& item : items) {
        folders.push_back(item.url);
        byTool = byTool || callFor(owner, item.url);
    }
    // An objection matters only when some item would go to the tool and no other copy was
    // accepted. A tool that is not installed at all gives no reason here.
    if (byTool)
        if (const auto tool = findTool(env, owner.tool); tool.path.empty() && !tool.passedOver.empty())
            return tool.passedOver;
    return busyReason(env, owner, folders);
}

// The first matching call wins, and one with empty itemEnds matches whatever is asked, so calls
// listed after it are never chosen. The pointer is into owner.calls and lives no longer than
// `owner`.
const OwnerCall* callFor(const OwnerCommand& owner, const fs::path& item) {
    for (const auto& call : owner.calls) {
        if (call.itemEnds.empty()) return &call;
        const std::string& path = item.native();
        // The ending must begin at a component: "_cacache" matches /h/.npm/_cacache but not
        // /h/x_cacache. The length test also keeps the index on the next line from going below
        // zero.
        if (path.size() > call.itemEnds.size() && path.ends_with(call.itemEnds) &&
            path[path.size() - call.itemEnds.size() - 1] == '/')
            return &call;
    }
    return nullptr;
}

// Text for people to read: nothing is quoted, so an argument with a space looks like two. run
// passes the arguments as a list and not this string.
std::string commandText(const std::string& tool, const std::vector<std::string>& args) {
    std::string text = tool;
    for (const auto& arg : args) text += " " + arg;
    return text;
}

// Variables that move where a tool keeps its caches. The tool runs with none of this process's:
// it then cleans exactly the folders the rule measured, those the environment holds (its own
// variables, which the rules read) or the tool's defaults below its home, and never, say, a real
// account's cache while the environment is a demo's.
constexpr std::string_view kCacheVariables[] = {
    "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "npm_config_cache", "NPM_CONFIG_CACHE",
    "npm_config_prefix", "NPM_CONFIG_PREFIX", "PNPM_HOME", "npm_config_store_dir", "YARN_CACHE_FOLDER",
    "PIP_CACHE_DIR", "UV_CACHE_DIR", "CARGO_HOME", "GOPATH", "GOMODCACHE", "GOCACHE", "HOMEBREW_CACHE",
    "HF_HOME", "HF_HUB_CACHE", "TORCH_HOME", "DOCKER_HOST", "DOCKER_CONFIG", "DOCKER_CONTEXT"};

std::vector<std::string> toolEnvironment(const CleanerEnvironment& env) {
    // Names whose inherited values are dropped. HOME is set again below; PATH comes back only if
    // env.variables has it.
    std::set<std::string> replaced{"HOME", "PATH"};
    for (const auto name : kCacheVariables) replaced.emplace(name);
    // Dropping these too keeps a name from appearing twice, once inherited and once from the
    // environment, where the tool might read either.
    for (const auto& [name, value] : env.variables) replaced.insert(name);
    std::vector<std::string> out;
    for (char** variable = environ; variable && *variable; ++variable) {
        const std::string_view text(*variable);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || replaced.contains(std::string(text.substr(0, equals)))) continue;
        out.emplace_back(text);
    }
    out.push_back("HOME=" + env.home.string());
    for (const auto& [name, value] : env.variables) out.push_back(name + "=" + value);
    return out;
}

// A setting of 0 or less becomes one second and a larger one stops at a day, so a command can
// neither run unbounded nor be ended before it starts.
std::chrono::milliseconds timeBound(const CleanerSettings& settings) {
    return std::chrono::seconds(std::clamp<std::int64_t>(settings.ownerCommandSeconds, 1, 86400));
}

// A threshold of 30 days adds "--filter until=720h". Without a threshold, or with one of 0 or
// less, the call runs unfiltered. The cap of 36500 days keeps the multiplication by 24 from
// overflowing.
std::vector<std::string> argumentsOf(const OwnerCall& call, std::optional<std::int64_t> days) {
    std::vector<std::string> args = call.args;
    if (call.olderThanThreshold && days && *days > 0)
        args.insert(args.end(), {"--filter", "until=" + std::to_string(std::min<std::int64_t>(*days, 36500) * 24) + "h"});
    return args;
}

CommandRun run(const CleanerEnvironment& env, const CleanerSettings& settings, const std::string& ruleID,
               const OwnerCommand& owner, const OwnerCall& call, const fs::path& executable, const fs::path& item,
               std::optional<std::int64_t> days) {
    CommandRun out;
    out.ruleID = ruleID;
    out.url = item;
    const auto args = argumentsOf(call, days);
    out.command = commandText(owner.tool, args);
    out.executable = executable;
    const auto size = [&]() -> std::int64_t {
        if (!call.freedOnVolume) return measure(item).value_or(0);
        // Less free space is more in the cache: the change has the sign a folder's size would.
        const auto space = volumeSpace(item);
        // With 100 bytes available before and 160 after, the sizes are -100 and -160, and the
        // difference is the 60 bytes freed.
        return space ? -space->availableBytes : 0;
    };
    const std::int64_t before = size();
    const auto variables = toolEnvironment(env);
    const auto ran = platform::runBounded(executable.string(), args, timeBound(settings), &variables);
    out.status = ran.result.status;
    out.output = ran.result.output;
    out.timedOut = ran.timedOut;
    if (!ran.started) out.output = "could not be started";
    // Measured after a failure or timeout as well, since the tool may have removed part of its
    // cache by then.
    const std::int64_t after = size();
    // A cache that grew during the run counts as nothing freed, not as a negative amount.
    out.freedBytes = std::max<std::int64_t>(0, before - after);
    return out;
}

std::optional<std::string> failureOf(const CommandRun& run, const CleanerSettings& settings) {
    // Comes before the status, because a command that was ended for running too long did not
    // choose its own. The bound is in milliseconds, hence the division.
    if (run.timedOut)
        return run.command + " was still running after " + std::to_string(timeBound(settings).count() / 1000) +
               " s and was ended";
    if (run.status == 0) return std::nullopt;
    std::string message = CleanerError::commandFailed(run.command).what();
    message += run.status < 0 ? " (could not be started)" : " (exit status " + std::to_string(run.status) + ")";
    // The tool's last line is usually its error. A negative status skips it, as the message
    // already says the command could not be started.
    if (const auto line = lastLine(run.output); !line.empty() && run.status >= 0) message += ": " + line;
    return message;
}

// Adds up the sizes of the places a tool's listing names, measured here on the disk. Lines without
// the marker or without an absolute path are passed over, so an unexpected format gives 0.
std::int64_t listedBytes(std::string_view output, const fs::path& item) {
    constexpr std::string_view kMarker = "Would remove: ";
    const std::string inside = guard::resolved(item);
    // Each place resolved, once; a place inside another listed one is already in that one's bytes.
    std::map<std::string, fs::path> places;
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
        if (!line.starts_with(kMarker)) continue;
        line.remove_prefix(kMarker.size());
        // "<path> (<size>)": the size is the tool's own figure and is left unread.
        if (const auto open = line.rfind(" ("); open != std::string_view::npos && line.ends_with(")"))
            line = line.substr(0, open);
        if (!line.starts_with('/')) continue;
        const fs::path listed{std::string(line)};
        const std::string place = guard::resolved(listed);
        // Places outside the item, and the item itself, are left out. The resolved path is the
        // key, so two spellings of one place count once.
        if (guard::within(inside, place) && place != inside) places.emplace(place, listed);
    }
    const auto listedAbove = [&](const std::string& place) {
        // Climbs from the place towards the item and stops below it. With the item at /c, /c/a/b
        // looks up /c/a and ends there, and is left out of the total if /c/a is listed too.
        for (auto slash = place.rfind('/'); slash != std::string::npos && slash > inside.size(); slash = place.rfind('/', slash - 1))
            if (places.count(place.substr(0, slash))) return true;
        return false;
    };
    std::int64_t total = 0;
    for (const auto& [place, listed] : places)
        if (!listedAbove(place)) total += measure(listed).value_or(0);
    return total;
}

}  // namespace ostrel::owner
