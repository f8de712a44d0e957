#pragma once
// Removing one entry of an open folder with everything below it, relative to descriptors: links
// are never followed, nothing on another mount is entered, and the allocated bytes of what was
// unlinked are counted as it goes.

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "fs/WorkerPool.h"
#include "ostrel/Records.h"

namespace ostrel::detail {

struct Removal {
    /// The first problem met, starting with the path it concerns; empty when all went.
    std::optional<std::string> failure;
    /// Allocated bytes of what was unlinked, also when the removal failed part-way; on a volume
    /// that shares blocks, without the blocks that other files or snapshots still hold.
    std::int64_t freedBytes = 0;
    /// The blocks of unlinked files that stayed on the disk because something else shares them.
    std::int64_t sharedBytes = 0;
};

/// The files with more than one link that one clean unlinked: a file's blocks leave the disk only
/// with its last link, so they are booked when the clean has unlinked as many of its links as it
/// had when first met, and never while a link remains (one outside the clean keeps them all).
/// Safe to use from many threads.
class LinkLedger {
public:
    /// The bytes to book for having just unlinked the entry that `st` described before.
    std::int64_t unlinked(const struct stat& st);

private:
    struct Seen {
        nlink_t links = 0;
        nlink_t unlinked = 0;
    };
    std::mutex lock_;
    std::map<std::pair<dev_t, ino_t>, Seen> seen_;
};

/// The device and inode that `st` describes.
FileIdentity identityOf(const struct stat& st);

/// Why entry `name` of the open folder `parentFd`, looked at without following a link, is not
/// `expected` (or cannot be looked at), starting with `itemPath`; empty when it is that entry.
/// Fills `st` with what it saw.
std::optional<std::string> notExpectedEntry(int parentFd, const std::string& name, const std::string& itemPath,
                                            const FileIdentity& expected, struct stat& st);

/// What a removal does with a folder inside the item that the user may not write to: leave it
/// (its entries then stay, and the removal fails there), or give the user write access first, as a
/// cache that its tool made read-only needs. Nothing outside the item is ever changed.
enum class ReadOnlyFolders { leave, makeWritable };

/// Removes entry `name` of the open folder `parentFd`: a link or file itself, a folder with
/// everything below it. `itemPath` is the entry's path, used only in messages. Subfolders may go
/// to idle workers of `pool` (nullptr keeps everything on the calling thread).
/// Hard-linked files are booked through `links`, which the whole clean shares. With `expected`,
/// an entry that is not that one is left as it is and reported; the folder opened for removal is
/// checked to be the entry looked at.
Removal removeEntry(int parentFd, const std::string& name, const std::string& itemPath, WorkerPool* pool,
                    LinkLedger& links, const std::optional<FileIdentity>& expected = std::nullopt,
                    ReadOnlyFolders readOnly = ReadOnlyFolders::leave);

}  // namespace ostrel::detail
