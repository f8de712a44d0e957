#pragma once
// Where removal may act: the roots of an environment that can be trusted, and whether a path lies
// deep enough inside one of them. Every judgement is made on the path with the links in its
// parent folders resolved, so the depth that is counted is the depth of the place that would
// really be removed.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fs/Fd.h"
#include "ostrel/Records.h"
#include "platform/Platform.h"

namespace ostrel::guard {

/// A root that may hold removable items: its fully resolved path and the least depth an item
/// must have below it.
struct Root {
    std::string path;
    std::size_t minimumDepth = 0;
    /// In a temporary folder other users may share, only this user's own entries are its to
    /// remove: the entry of the root that holds an item must belong to this user.
    bool ownEntriesOnly = false;
};

/// A path as removal would reach it: the folder that holds it, and its own last name, never
/// resolved (a link there is removed itself). The first `ownFrom` components of `parent` are a
/// place resolved once (every link in it followed); each component after them must be a real
/// folder of this user's, which removal checks as it opens it (see openParent).
struct Location {
    std::string parent;
    std::string name;
    std::size_t ownFrom = static_cast<std::size_t>(-1);
    std::string path() const { return parent == "/" ? "/" + name : parent + "/" + name; }
};

/// A folder that rules find items below: a tool folder of the location table, a project folder of
/// the settings, or a root. `written` are the components of the path as the rules build it,
/// `resolved` the path with every link followed. A link at such a folder, or above it, is the
/// user's choice of where the tool keeps its files (~/.gradle -> ~/big/gradle), and the tool
/// itself writes there; a link below it leads somewhere the tool never chose.
struct Place {
    std::vector<std::string> written;
    std::string resolved;
};

/// How one root was judged: its resolved path when it can be trusted, otherwise why not.
struct RootJudgement {
    std::optional<std::string> path;
    std::string reason;
    /// False when the root is missing altogether (nothing there could be cleaned anyway).
    bool exists = true;
};

/// A root is trusted when it resolves, following links, to a folder other than "/" that this user
/// owns and nobody else may write to (a temporary folder may also be the system's own sticky
/// one), and every folder passed on the way, the folders holding each link included, belongs to
/// this user or the system and is writable by others only when sticky; every link followed
/// belongs to this user or the system.
RootJudgement judgeRoot(const std::filesystem::path& root, bool temporary);

/// The environment's home, temporary and scratch folders that can be trusted, resolved, in that
/// order (see judgeRoot), then the tool folders that are roots of their own (see toolRoots).
std::vector<Root> trustedRoots(const CleanerEnvironment& env);

/// A folder that a tool's own variable names (ANDROID_HOME or ANDROID_SDK_ROOT, GRADLE_USER_HOME,
/// XDG_CACHE_HOME where the platform reads it), judged as a root is. Only these: their items lie
/// at least two levels inside them. Inside the home, temporary or scratch folder it is that
/// root's, judged with it. Elsewhere it is a root of its own when it can be trusted as the home
/// is (items two levels deep); one that cannot, or that holds one of those folders, is not searched.
struct ToolRoot {
    std::string variable;
    std::filesystem::path folder;
    RootJudgement judged;
    /// Inside the home, temporary or scratch folder (resolved, trusted or not): that root's.
    bool insideRoot = false;
};
std::vector<ToolRoot> toolRoots(const CleanerEnvironment& env);

/// `env` with every root that cannot be trusted replaced by an empty path, which the finders
/// treat as a folder that does not exist, the trusted roots as above, the file systems mounted
/// inside them, and the places items are found below (`projectFolders` among them).
struct Trusted {
    CleanerEnvironment env;
    std::vector<Root> roots;
    std::vector<platform::MountPoint> mounts;
    std::vector<Place> places;
    /// Tool folders that are not to be searched: nothing below them is reached.
    std::vector<Place> refused;
};
Trusted trust(CleanerEnvironment env, const std::vector<std::filesystem::path>& projectFolders = {});

/// `url` as removal reaches it: the deepest place of `trusted` that holds it, resolved, then the
/// folders below that place as written, which must be real folders (openParent checks them).
/// Empty for a path below no place, or below a refused one.
std::optional<Location> reach(const Trusted& trusted, const std::filesystem::path& url);

/// Why a file system mounted inside a root is not the user's own to clean in: a second view of a
/// folder that lies elsewhere, or a top folder that another user owns or others may write to.
/// Empty when it is the user's own. `top` is the mounted file system's top folder as stat sees it.
std::optional<std::string> untrustedMount(const struct stat& top, bool wholeFileSystem);

/// Why mounts keep a clean from acting on `where`, which `root` accepted: a file system mounted on
/// it or inside it (a deletion would not enter it, a move to the Trash would carry it along), or an
/// untrusted one (see above) on a folder between the root and it. The message starts with the path
/// it concerns. Empty when no mount stands in the way. Judged on the listed mount points; removal
/// checks the identity of every folder again as it opens it.
std::optional<std::string> mountProblem(const Root& root, const Location& where,
                                        const std::vector<platform::MountPoint>& mounts, const std::string& shown);

/// Opens the folder `parent` (resolved) below `root` one component at a time without following
/// any link, so a component swapped for a link after the guard looked cannot redirect what is
/// done there. Every folder on the way must lie on the root's own mount or on a trusted one
/// (untrustedMount). Empty with `problem` set (starting with `shown`) when it cannot be opened.
detail::Fd openParent(const Root& root, const std::string& parent, const std::vector<platform::MountPoint>& mounts,
                      const std::string& shown, std::string& problem);
/// The same for the folder of `where`, whose components from `where.ownFrom` on must also be
/// folders of this user's: a link there (errno ELOOP or ENOTDIR), or a folder of another user's,
/// is refused with the folder named in `problem`.
detail::Fd openParent(const Root& root, const Location& where, const std::vector<platform::MountPoint>& mounts,
                      const std::string& shown, std::string& problem);

/// Empty for "/" (or a path that standardizes to it).
std::optional<Location> locate(const std::filesystem::path& url);

/// The path with every link resolved, its last name too, like realpath; for a path whose tail
/// does not exist, the longest existing head is resolved and the rest appended as written.
std::string resolved(const std::filesystem::path& path);

/// True when `path` is `folder` or lies inside it (both resolved, as above).
bool within(const std::string& folder, const std::string& path);

/// The first of `roots` that `where` lies at least the root's minimum depth inside (and, for a
/// shared temporary folder, inside an entry of this user's); nullptr when none does.
const Root* accepts(const std::vector<Root>& roots, const Location& where);

/// The first of `roots` that holds `where` at least `depth` levels inside, whatever the root's own
/// minimum depth: where a cache lies that its own tool empties (the engine never removes it
/// itself). nullptr when none does.
const Root* holdsAtDepth(const std::vector<Root>& roots, const Location& where, std::size_t depth);

/// True when `where` is one of `roots`, lies above one, or lies inside one above its minimum
/// depth: a place no rule may offer, whatever the path it was found under.
bool tooShallow(const std::vector<Root>& roots, const Location& where);

/// The components of an absolute path with empty and "." ones dropped and each ".." taking the
/// one before it; relative paths are made absolute first.
std::vector<std::string> standardize(const std::filesystem::path& path);

}  // namespace ostrel::guard
