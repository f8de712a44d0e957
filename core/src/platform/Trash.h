#pragma once
// Moving an item that the guard accepted to the user's Trash instead of deleting it. One
// implementation per system lives in linux/ or macos/.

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
};

/// Moves entry `name` of the open folder `parentFd` into the Trash, or into nothing at all: it
/// never deletes or overwrites anything but what it created itself. `place` is the entry's path
/// with the links in its folders resolved (the folder `parentFd` was opened as, walking down
/// without following links), as the Trash records it for putting the item back. `env` gives the
/// home folder and the variables that move the user's data folder.
Trashed moveToTrash(int parentFd, const std::string& name, const std::string& place, const CleanerEnvironment& env);

}  // namespace ostrel::platform
