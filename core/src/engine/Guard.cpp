/*
 * Decides which folders a clean may act in, and opens them for it. trust judges the environment's
 * roots with judgeRoot, which checks owner and mode while it walks a path, and gathers roots,
 * places and mounts in one Trusted value. reach turns a found path into a Location against that
 * value; accepts, tooShallow and mountProblem compare the Location with the roots and mounts,
 * mostly as strings. openParent then walks the real folders by descriptor, because the disk may
 * have changed since the judgement. Nothing is cached between calls, so a Trusted is as old as the
 * call that built it.
 */
#include "engine/Guard.h"

#include "fs/Descriptors.h"
#include "rules/RuleSupport.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace fs = std::filesystem;

namespace ostrel::guard {
namespace {

// Joins the first `count` parts, which must not exceed parts.size(): {"a", "b"} with 1 gives "/a",
// and 0 gives "/" rather than an empty string.
std::string joinAbsolute(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "/" + parts[i];
    return out.empty() ? "/" : out;
}

// Every symbolic link resolved, like realpath, but also for a path whose tail does not exist:
// the longest existing head is resolved and the rest appended as written.
std::string resolve(const std::vector<std::string>& parts) {
    // The decrement sits in the test, so for two parts head runs 2, 1, 0: the whole path first,
    // "/" last. Counting down in the body instead would wrap the unsigned value below zero.
    for (std::size_t head = parts.size() + 1; head-- > 0;) {
        char buffer[PATH_MAX];
        if (!::realpath(joinAbsolute(parts, head).c_str(), buffer)) continue;
        std::string out = buffer;
        for (std::size_t i = head; i < parts.size(); ++i) out += (out == "/" ? "" : "/") + parts[i];
        return out;
    }
    // Reached when not even "/" could be resolved; the path then comes back as written.
    return joinAbsolute(parts, parts.size());
}

// Counts slashes, so the path must be absolute without a trailing one: "/home/ana" gives 2. "/"
// has a slash but no component, hence its own case.
std::size_t componentCount(const std::string& resolved) {
    return resolved == "/" ? 0 : static_cast<std::size_t>(std::count(resolved.begin(), resolved.end(), '/'));
}

bool ownedBySystemOrUser(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

bool writableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// A folder on the way to a root: nobody but this user and the system may rename anything in it,
// except in a sticky folder, where only an entry's owner may.
std::optional<std::string> unsafeOnTheWay(const std::string& folder, const struct stat& st) {
    if (!ownedBySystemOrUser(st)) return "the folder " + folder + " on the way to it belongs to another user";
    if (writableByOthers(st) && !(st.st_mode & S_ISVTX))
        return "the folder " + folder + " on the way to it may be changed by other users";
    return std::nullopt;
}

std::string joined(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

}  // namespace

// Walks the path by hand instead of calling realpath, since realpath would report where the path
// ends but not whose links and folders it passed. `pending` holds the components still to visit
// and `current` the link-free path reached so far. A failure returns with `reason` set and `path`
// empty.
RootJudgement judgeRoot(const fs::path& root, bool temporary) {
    RootJudgement out;
    if (root.empty()) {
        out.reason = "it is not set";
        out.exists = false;
        return out;
    }
    std::deque<std::string> pending;
    for (auto& part : standardize(root)) pending.push_back(std::move(part));
    if (pending.empty()) {
        out.reason = "it is the whole machine (/)";
        return out;
    }
    std::string current = "/";
    struct stat st {};
    // The loop below judges what it finds under "/", never "/" itself, so that is done first.
    if (::lstat("/", &st) != 0 || !S_ISDIR(st.st_mode) || unsafeOnTheWay("/", st)) {
        out.reason = "the folder / may be changed by other users";
        return out;
    }
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") continue;
        // standardize has already taken the ".." parts out of the root as written, so one seen
        // here came from a link's target. `current` holds no links, which makes cutting its last
        // name the true parent; at "/" it stays "/".
        if (part == "..") {
            const auto slash = current.rfind('/');
            current = slash == 0 ? "/" : current.substr(0, slash);
            continue;
        }
        const std::string next = joined(current, part);
        if (::lstat(next.c_str(), &st) != 0) {
            // Only a missing entry counts as not existing. A folder that cannot be read, for lack
            // of permission say, still exists, and trust refuses such a tool folder instead of
            // ignoring it.
            out.exists = errno != ENOENT && errno != ENOTDIR;
            out.reason = out.exists ? next + " cannot be read: " + std::strerror(errno)
                                    : pending.empty() ? "it does not exist" : next + " does not exist";
            return out;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link is followed only when nobody else can have made it or change it.
            if (!ownedBySystemOrUser(st)) {
                out.reason = "the link " + next + " belongs to another user";
                return out;
            }
            // Links that point at each other would refill `pending` forever; the 41st link ends
            // the walk.
            if (++links > 40) {
                out.reason = "too many links on the way";
                return out;
            }
            char target[PATH_MAX];
            const ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
            if (n <= 0) {
                out.reason = next + " cannot be read: " + std::strerror(errno);
                return out;
            }
            // readlink writes no terminating zero, so the text is built from the returned length.
            const std::string text(target, static_cast<std::size_t>(n));
            // An absolute target starts again at "/". A relative one goes on from `current`, which
            // is still the folder holding the link because it has not moved to `next`.
            if (text[0] == '/') current = "/";
            std::vector<std::string> parts;
            std::size_t from = 0;
            while (from <= text.size()) {
                std::size_t to = text.find('/', from);
                if (to == std::string::npos) to = text.size();
                if (to > from) parts.push_back(text.substr(from, to - from));
                from = to + 1;
            }
            // The target's parts go before what was left: with "caches" pending, a link to
            // "big/gradle" makes the queue big, gradle, caches. They pass through the same checks
            // as the written parts, further links included.
            pending.insert(pending.begin(), parts.begin(), parts.end());
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            out.reason = next + " is not a folder";
            return out;
        }
        current = next;
        // The last folder leaves the loop before the check for folders on the way, because the
        // root itself must meet the stricter test below.
        if (pending.empty()) break;
        if (auto why = unsafeOnTheWay(next, st)) {
            out.reason = std::move(*why);
            return out;
        }
    }
    // The written path was not "/", but its links can still lead there.
    if (current == "/") {
        out.reason = "it is the whole machine (/)";
        return out;
    }
    // A sticky bit does not excuse a root that others may write to, unless it is the system's and
    // was asked for as temporary: a root-owned folder of mode 1777 passes with `temporary` and
    // fails without it.
    const bool own = st.st_uid == ::geteuid() && !writableByOthers(st);
    const bool systemTemporary = temporary && st.st_uid == 0 && (st.st_mode & S_ISVTX);
    if (!own && !systemTemporary) {
        out.reason = st.st_uid != ::geteuid() ? "it belongs to another user"
                                              : "it may be changed by its group or other users";
        return out;
    }
    out.path = current;
    return out;
}

// Stricter than the test for folders on the way: a top folder owned by the system is refused
// unless this process runs as that user, and the sticky bit makes no difference.
std::optional<std::string> untrustedMount(const struct stat& top, bool wholeFileSystem) {
    if (!wholeFileSystem) return "it shows a folder that lies elsewhere";
    if (top.st_uid != ::geteuid()) return "it belongs to another user";
    if (writableByOthers(top)) return "it may be changed by its group or other users";
    return std::nullopt;
}

namespace {

// The result points into `mounts` and is valid only while that vector is unchanged.
const platform::MountPoint* mountWithID(const std::vector<platform::MountPoint>& mounts, std::uint64_t id) {
    for (const auto& m : mounts)
        if (m.id == id) return &m;
    return nullptr;
}

}  // namespace

// Works on the text alone and never looks at links, so "link/.." becomes the folder that holds the
// link. "/a//b/./../c" gives a, c, and a ".." with nothing before it is dropped.
std::vector<std::string> standardize(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
    std::vector<std::string> parts;
    const std::string& text = absolute.native();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view part(text.data() + start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// Needs the environment before trust empties its untrusted roots; otherwise a tool folder inside
// an untrusted home would look like one outside and could become a root of its own.
std::vector<ToolRoot> toolRoots(const CleanerEnvironment& env) {
    std::vector<ToolRoot> out;
    std::vector<std::string> own;
    // The environment's own roots, trusted or not: what lies inside one is judged with it.
    for (const auto* root : {&env.home, &env.tempDir, &env.scratchRoot})
        if (!root->empty()) own.push_back(resolved(*root));
    for (const auto place : {platform::Place::androidSdk, platform::Place::gradleUserHome, platform::Place::cacheHome}) {
        auto named = rules::variableFolder(env, place);
        if (!named) continue;
        ToolRoot tool{std::string(named->first), named->second, judgeRoot(named->second, false)};
        const std::string real = resolved(tool.folder);
        // Compares the plainly resolved folder, not judged.path, which is empty for a refused
        // folder whose position still matters.
        tool.insideRoot = std::any_of(own.begin(), own.end(), [&](const auto& root) { return within(root, real); });
        if (const auto& path = tool.judged.path) {
            // The reverse case: the tool folder encloses a root. Losing its path keeps it from
            // becoming a root with the smaller depth of 2, while `exists` stays true, so trust
            // lists it as refused.
            if (const auto held = std::find_if(own.begin(), own.end(), [&](const auto& root) { return within(*path, root); });
                !tool.insideRoot && held != own.end()) {
                tool.judged.reason = "it holds the folder " + *held + ", which is judged on its own";
                tool.judged.path.reset();
            }
        }
        out.push_back(std::move(tool));
    }
    return out;
}

namespace {

Place placeOf(const fs::path& folder) { return {standardize(folder), resolved(folder)}; }

// A strict prefix test by component: {home, ana} holds {home, ana, x} but not itself. A place at
// "/" has no components and holds nothing.
bool holds(const std::vector<std::string>& place, const std::vector<std::string>& parts) {
    return !place.empty() && place.size() < parts.size() && std::equal(place.begin(), place.end(), parts.begin());
}

}  // namespace

Trusted trust(CleanerEnvironment env, const std::vector<fs::path>& projectFolders) {
    Trusted out;
    // Must run before the loop below clears roots in `env`.
    const auto tools = toolRoots(env);
    // The numbers are the least depths. For a home of /home/ana, depth 3 means an item needs at
    // least 2 + 3 = 5 components: /home/ana/.cache/pip/http qualifies, /home/ana/.cache/pip does
    // not. The pointers aim into the local `env`, so clearing one changes what is later moved into
    // `out`.
    const std::tuple<fs::path*, std::size_t, bool> table[] = {
        {&env.home, 3, false}, {&env.tempDir, 1, true}, {&env.scratchRoot, 1, false}};
    for (const auto& [root, minimumDepth, temporary] : table) {
        if (auto judged = judgeRoot(*root, temporary); judged.path) {
            out.roots.push_back({std::move(*judged.path), minimumDepth, temporary});
            out.places.push_back(placeOf(*root));
        } else {
            root->clear();
        }
    }
    // A tool folder outside the roots becomes one when it can be trusted as the home is; inside a
    // root it is that root's. One that cannot be trusted is not searched, wherever it lies.
    for (const auto& tool : tools) {
        if (tool.insideRoot) continue;
        if (tool.judged.path)
            out.roots.push_back({*tool.judged.path, 2, false});
        else if (tool.judged.exists)
            out.refused.push_back(placeOf(tool.folder));
    }
    out.env = std::move(env);
    // Reads out.env, so it has to follow the move, and it sees untrusted roots as empty paths.
    for (const auto& folder : rules::toolFolders(out.env)) out.places.push_back(placeOf(folder));
    for (const auto& folder : projectFolders)
        if (!folder.empty()) out.places.push_back(placeOf(folder));
    if (!out.roots.empty())
        for (auto& mount : platform::mountPoints())
            for (const auto& root : out.roots)
                if (mount.path != root.path && within(root.path, mount.path)) {
                    // The mount has just been moved from, so the break is needed: comparing it
                    // with a further root would read an emptied path. It also keeps a mount inside
                    // two roots from being listed twice.
                    out.mounts.push_back(std::move(mount));
                    break;
                }
    return out;
}

std::optional<Location> reach(const Trusted& trusted, const fs::path& url) {
    auto parts = standardize(url);
    if (parts.empty()) return std::nullopt;
    const Place* best = nullptr;
    // The longest written place wins, so a tool folder inside the home is preferred to the home;
    // on equal length the first stays.
    for (const auto& place : trusted.places)
        if (holds(place.written, parts) && (!best || place.written.size() > best->written.size())) best = &place;
    if (!best) return std::nullopt;
    Location where;
    where.name = parts.back();
    where.parent = best->resolved;
    where.ownFrom = componentCount(best->resolved);
    // Stops before the last part, which is the name. With /home/ana/.gradle resolved to
    // /big/gradle, the path /home/ana/.gradle/caches/x gives parent /big/gradle/caches, name x and
    // ownFrom 2.
    for (std::size_t i = best->written.size(); i + 1 < parts.size(); ++i) where.parent = joined(where.parent, parts[i]);
    // A link below the place leads where the tool never chose: nothing there is reached.
    parts.pop_back();
    // A link below the place makes the fully resolved folder differ from the one put together
    // above. Missing folders do not, since resolve appends them as written.
    if (resolve(parts) != where.parent) return std::nullopt;
    // Tested both as written and as resolved, so another route into a refused folder is caught
    // too. A refused place that resolves to "/" is left out of the second test because it would
    // match every path.
    for (const auto& refused : trusted.refused)
        if (holds(refused.written, parts) || (refused.resolved != "/" && within(refused.resolved, where.path())))
            return std::nullopt;
    return where;
}

std::vector<Root> trustedRoots(const CleanerEnvironment& env) { return trust(env).roots; }

// Unlike reach, this follows links anywhere in the parent and leaves ownFrom at its largest value,
// so openParent asks for no ownership on the way.
std::optional<Location> locate(const fs::path& url) {
    auto target = standardize(url);
    if (target.empty()) return std::nullopt;
    Location where;
    where.name = std::move(target.back());
    target.pop_back();
    where.parent = resolve(target);
    return where;
}

std::string resolved(const fs::path& path) { return resolve(standardize(path)); }

// The character after the prefix must be a slash, or "/a/b" would hold "/a/bc". "/" ends in its
// slash already and needs its own case.
bool within(const std::string& folder, const std::string& path) {
    if (folder == "/") return true;
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

const Root* accepts(const std::vector<Root>& roots, const Location& where) {
    const std::string path = where.path();
    const std::size_t depth = componentCount(where.parent) + 1;
    for (const auto& root : roots) {
        if (!within(root.path, where.parent) || depth < componentCount(root.path) + root.minimumDepth) continue;
        if (!root.ownEntriesOnly) return &root;
        // Cuts the path after the first name below the root: with root /tmp, /tmp/ana/x/y gives
        // /tmp/ana. An item directly in the root has no further slash and is its own entry.
        const auto slash = path.find('/', root.path.size() + 1);
        const std::string entry = path.substr(0, slash);
        struct stat st {};
        // lstat looks at the entry itself, so a link counts by its own owner. A missing entry is
        // accepted; another error moves on to the next root.
        if (::lstat(entry.c_str(), &st) == 0 ? st.st_uid == ::geteuid() : errno == ENOENT) return &root;
    }
    return nullptr;
}

const Root* holdsAtDepth(const std::vector<Root>& roots, const Location& where, std::size_t depth) {
    const std::size_t at = componentCount(where.parent) + 1;
    for (const auto& root : roots)
        if (within(root.path, where.parent) && at >= componentCount(root.path) + depth) return &root;
    return nullptr;
}

// One root is enough to answer true, even if another would accept the item, so nested roots are
// judged by the strictest of them.
bool tooShallow(const std::vector<Root>& roots, const Location& where) {
    const std::string path = where.path();
    const std::size_t depth = componentCount(where.parent) + 1;
    for (const auto& root : roots) {
        if (within(path, root.path)) return true;  // the root itself, or a folder above it
        if (within(root.path, path) && depth < componentCount(root.path) + root.minimumDepth) return true;
    }
    return false;
}

std::optional<std::string> mountProblem(const Root& root, const Location& where,
                                        const std::vector<platform::MountPoint>& mounts, const std::string& shown) {
    const std::string path = where.path();
    for (const auto& mount : mounts) {
        if (within(path, mount.path))
            return (mount.path == path ? shown : mount.path) + ": not removed, a file system is mounted there";
        // What remains is a mount strictly below the root and at or above the item's parent. A
        // mount on the root itself is no obstacle.
        if (!within(root.path, mount.path) || mount.path == root.path || !within(mount.path, where.parent)) continue;
        struct stat top {};
        if (::stat(mount.path.c_str(), &top) != 0 || untrustedMount(top, mount.wholeFileSystem))
            return shown + ": not removed, a file system is mounted on a folder above it";
    }
    return std::nullopt;
}

namespace {

detail::Fd openParentFrom(const Root& root, const std::string& parent, std::size_t ownFrom,
                          const std::vector<platform::MountPoint>& mounts, const std::string& shown, std::string& problem) {
    detail::Fd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto rootParts = standardize(root.path);
    const auto parts = standardize(parent);
    std::optional<std::uint64_t> mount;
    for (std::size_t i = 0; fd && i < parts.size(); ++i) {
        // Opens relative to the descriptor already held, so renaming a folder higher up cannot
        // redirect the next step. O_NOFOLLOW makes a link fail instead of being entered.
        fd = detail::Fd(detail::openPatiently(
            [&] { return ::openat(fd.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }, [] {}));
        if (!fd) {
            // Building the message may change errno, which callers read, so it is saved and put
            // back.
            const int error = errno;
            problem = error == ELOOP || error == ENOTDIR
                          ? shown + ": not removed, " + joinAbsolute(parts, i + 1) + " on the way to it is a link or not a folder"
                          : shown + ": " + std::strerror(error);
            errno = error;
            return fd;
        }
        // ownFrom is a count and i an index: with ownFrom 2, the third component is the first one
        // checked.
        if (i >= ownFrom) {
            // Below the place it was found in, every folder is the user's own.
            struct stat st {};
            if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) {
                problem = shown + ": not removed, the folder " + joinAbsolute(parts, i + 1) + " on the way to it belongs to another user";
                errno = EPERM;
                return detail::Fd();
            }
        }
        // Mounts above the root do not matter here. The root's own mount becomes the reference,
        // and a folder below it with the same ID needs no further check.
        if (i + 1 < rootParts.size()) continue;
        const auto here = platform::mountID(fd.get());
        if (i + 1 == rootParts.size() || here == mount) {
            mount = here;
            continue;
        }
        // Another file system begins here: only the user's own whole one may be entered.
        const auto* listed = here ? mountWithID(mounts, *here) : nullptr;
        struct stat top {};
        if (!listed || ::fstat(fd.get(), &top) != 0 || untrustedMount(top, listed->wholeFileSystem)) {
            problem = shown + ": not removed, a file system is mounted on a folder above it";
            return detail::Fd();
        }
        // The accepted mount is the new reference, so its subfolders pass and a mount nested in it
        // is judged in turn.
        mount = here;
    }
    // Failures inside the loop have returned already; this covers "/" itself not opening.
    if (!fd) problem = shown + ": " + std::strerror(errno);
    return fd;
}

}  // namespace

detail::Fd openParent(const Root& root, const std::string& parent, const std::vector<platform::MountPoint>& mounts,
                      const std::string& shown, std::string& problem) {
    // The cast gives the largest size_t, which no index reaches, so the ownership check is off.
    return openParentFrom(root, parent, static_cast<std::size_t>(-1), mounts, shown, problem);
}

detail::Fd openParent(const Root& root, const Location& where, const std::vector<platform::MountPoint>& mounts,
                      const std::string& shown, std::string& problem) {
    return openParentFrom(root, where.parent, where.ownFrom, mounts, shown, problem);
}

}  // namespace ostrel::guard
