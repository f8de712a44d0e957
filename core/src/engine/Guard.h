#pragma once
// Where removal may act: the roots of an environment that can be trusted, and whether a path lies
// deep enough inside one of them. Every judgement is made on the path with the links in its
// parent folders resolved, so the depth that is counted is the depth of the place that would
// really be removed.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/Records.h"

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

/// The environment's home, temporary and scratch folders that can be trusted, resolved, in that
/// order. A root is left out unless it is a real folder (not a link) other than "/", owned by this
/// user and writable by nobody else, every folder above it owned by this user or the system and
/// writable by others only when sticky. A temporary folder may also be the system's own sticky,
/// system-owned one.
std::vector<Root> trustedRoots(const CleanerEnvironment& env);

/// `env` with every root that cannot be trusted replaced by an empty path, which the finders
/// treat as a folder that does not exist, and the trusted roots as above.
struct Trusted {
    CleanerEnvironment env;
    std::vector<Root> roots;
};
Trusted trust(CleanerEnvironment env);

/// A path as removal would reach it: the folder that holds it, every link resolved, and its own
/// last name, never resolved (a link there is removed itself).
struct Location {
    std::string parent;
    std::string name;
    std::string path() const { return parent == "/" ? "/" + name : parent + "/" + name; }
};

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

/// True when `where` is one of `roots`, lies above one, or lies inside one above its minimum
/// depth: a place no rule may offer, whatever the path it was found under.
bool tooShallow(const std::vector<Root>& roots, const Location& where);

/// The components of an absolute path with empty and "." ones dropped and each ".." taking the
/// one before it; relative paths are made absolute first.
std::vector<std::string> standardize(const std::filesystem::path& path);

}  // namespace ostrel::guard
