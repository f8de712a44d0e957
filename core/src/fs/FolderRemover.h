#pragma once
// Removing one entry of an open folder with everything below it, relative to descriptors: links
// are never followed, nothing on another mount is entered, and the allocated bytes of what was
// unlinked are counted as it goes.

#include <cstdint>
#include <optional>
#include <string>

#include "fs/WorkerPool.h"

namespace ostrel::detail {

struct Removal {
    /// The first problem met, starting with the path it concerns; empty when all went.
    std::optional<std::string> failure;
    /// Allocated bytes of what was unlinked, also when the removal failed part-way.
    std::int64_t freedBytes = 0;
};

/// Removes entry `name` of the open folder `parentFd`: a link or file itself, a folder with
/// everything below it. `itemPath` is the entry's path, used only in messages. Subfolders may go
/// to idle workers of `pool` (nullptr keeps everything on the calling thread).
Removal removeEntry(int parentFd, const std::string& name, const std::string& itemPath, WorkerPool* pool);

}  // namespace ostrel::detail
