#pragma once
// What an item holds on a volume that shares blocks between files: the bytes only it holds and
// the bytes it shares with files (or snapshots) outside it. A span met twice inside one item (two
// clones of one file, both inside) counts once.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/Platform.h"

namespace ostrel::detail {

/// One item's shared spans. Safe to use from many threads.
class SharedTally {
public:
    /// `removing`: each file is read just before it is unlinked, and spans that come back with
    /// the last file holding them are counted (see returnedBytes).
    explicit SharedTally(platform::BlockSharing kind, bool removing = false) : kind_(kind), removing_(removing) {}

    /// The kind of the volume that the open file or folder `fd` lies on; a tally is made only
    /// where it is not `none`, so nothing more is read elsewhere.
    static platform::BlockSharing kindOf(int fd) { return platform::blockSharing(fd); }

    /// Reads the shared spans of entry `name` of the open folder `folderFd`, which `st` describes,
    /// and returns how many of its allocated bytes are shared (what its removal leaves on disk).
    /// 0 for anything but a regular file with blocks, and for one that cannot be opened or read.
    std::int64_t file(int folderFd, const char* name, const struct stat& st);
    /// The same for a file already open.
    std::int64_t openFile(int fd, const struct stat& st);

    /// The shared bytes of every file read, each span once.
    std::int64_t sharedBytes() const { return distinct_.load(std::memory_order_relaxed); }

    /// Bytes of spans that an earlier file showed shared and a later one showed as its own: when
    /// files are read just before each is removed, what came back with the last of them.
    std::int64_t returnedBytes() const { return returned_.load(std::memory_order_relaxed); }

private:
    static void visit(void* context, std::uint64_t physical, std::int64_t length, bool shared);

    platform::BlockSharing kind_;
    bool removing_;
    std::atomic<std::int64_t> distinct_{0};
    std::atomic<std::int64_t> returned_{0};
    std::mutex lock_;
    std::unordered_map<std::uint64_t, std::int64_t> spans_;
};

}  // namespace ostrel::detail
