#pragma once
// Moving an item that the guard accepted to the user's Trash instead of deleting it. One
// implementation per system lives in linux/ or macos/.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "fs/Fd.h"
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
    /// Its birth time in nanoseconds, where the file system keeps one.
    std::optional<std::int64_t> birthTime = {};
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

/// What identifies a file or folder across renames: device, inode and, where the file system
/// keeps one, birth time in nanoseconds since 1970.
struct EntryIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<std::int64_t> birthTime;
};

/// The identity of entry `name` of the open folder `dirFd`, not following a link; empty with
/// errno set when it cannot be read.
std::optional<EntryIdentity> identityAt(int dirFd, const std::string& name);

/// What makes `item`'s record unusable for putting it back, whatever the disk holds now: its
/// Trash entry is not one plain name in the items folder of a Trash, or its Trash record is not
/// that entry's own record. Empty when the record is sound.
std::optional<std::string> trashRecordProblem(const TrashedItem& item);

/// The entry of a Trash that a put-back may take, opened inside that Trash only.
struct TrashEntry {
    /// The Trash's items folder, and its records folder where the system keeps record files.
    detail::Fd files;
    detail::Fd info;
    /// The entry's name in `files`, and its record's name in `info` (empty without one).
    std::string name;
    std::string infoName;
    /// When `files` could not be opened: true when the Trash (or its items folder) is gone, so
    /// that the entry may have been put back some other way; `problem` says what.
    bool gone = false;
    std::string problem;
};

/// Opens the Trash that `item` (a record trashRecordProblem accepts) names: only the user's home
/// Trash (as `env` places it) or a Trash folder of this user's at the top of a volume, reached
/// without following a link, and only folders this user owns.
TrashEntry openTrashEntry(const TrashedItem& item, const CleanerEnvironment& env);

}  // namespace ostrel::platform
