#pragma once
// Moving an item that the guard accepted to the user's Trash instead of deleting it. One
// implementation per system lives in linux/ or macos/.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ostrel/Records.h"

namespace ostrel::platform {

struct Trashed {
    /// Why the item was not moved, starting with its path; empty on success.
    std::optional<std::string> failure;
    /// Where the item lies now.
    std::filesystem::path trashedAs;
    /// The Trash's record of the item (Linux: its `.trashinfo`); empty where the system keeps none.
    std::filesystem::path trashInfo = {};
    /// The identity of the entry that was moved.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

/// Moves entry `name` of the open folder `parentFd` into the Trash, or into nothing at all: it
/// never deletes or overwrites anything but what it created itself. `place` is the entry's path
/// with the links in its folders resolved (the folder `parentFd` was opened as, walking down
/// without following links), as the Trash records it for putting the item back. `env` gives the
/// home folder and the variables that move the user's data folder.
Trashed moveToTrash(int parentFd, const std::string& name, const std::string& place, const CleanerEnvironment& env);

/// Renames entry `from` of folder `fromFd` to `to` of folder `toFd` unless `to` exists: 0, or the
/// errno value (EEXIST when something is there). Where the file system cannot make the rename
/// exclusive itself (Linux before renameat2 support), it looks first and renames only when
/// nothing was there.
int renameNoReplace(int fromFd, const std::string& from, int toFd, const std::string& to);

}  // namespace ostrel::platform
