// Shared blocks on Linux: btrfs and XFS mark the extents that several files (or snapshots) hold,
// and FIEMAP reports those flags with each extent's address. btrfs snapshots are listed by the
// file system's own tool, which tells them only to root.
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>

#include "fs/Fd.h"
#include "platform/Platform.h"
#include "platform/ProcessRunner.h"

namespace fs = std::filesystem;

namespace ostrel::platform {
namespace {

#ifndef XFS_SUPER_MAGIC
#define XFS_SUPER_MAGIC 0x58465342
#endif

// Extents read per call; a file with more is read in several calls.
constexpr std::size_t kExtentsPerCall = 64;

// The tree of a file system's top level, which a mount of the whole file system shows.
constexpr std::uint64_t kTopLevelTree = 5;

}  // namespace

namespace {

BlockSharing sharingOf(const struct statfs& st) {
    const auto type = static_cast<unsigned long>(st.f_type);
    if (type == BTRFS_SUPER_MAGIC || type == XFS_SUPER_MAGIC) return BlockSharing::extents;
    return BlockSharing::none;
}

}  // namespace

BlockSharing blockSharing(int fd) {
    struct statfs st {};
    return ::fstatfs(fd, &st) == 0 ? sharingOf(st) : BlockSharing::none;
}

BlockSharing blockSharing(const fs::path& path) {
    struct statfs st {};
    return ::statfs(path.c_str(), &st) == 0 ? sharingOf(st) : BlockSharing::none;
}

bool forEachSharedSpan(int fd, BlockSharing kind, std::int64_t, SharedSpanVisitor visit, void* context) {
    if (kind != BlockSharing::extents) return false;
    alignas(struct fiemap) unsigned char storage[sizeof(struct fiemap) + kExtentsPerCall * sizeof(struct fiemap_extent)];
    auto* map = reinterpret_cast<struct fiemap*>(storage);
    const auto* extents = reinterpret_cast<const struct fiemap_extent*>(storage + sizeof(struct fiemap));
    std::uint64_t start = 0;
    for (;;) {
        std::memset(storage, 0, sizeof storage);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = kExtentsPerCall;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return false;
        const std::uint32_t count = map->fm_mapped_extents;
        if (count == 0) return true;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto& e = extents[i];
            if (!(e.fe_flags & (FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC)))
                visit(context, e.fe_physical, static_cast<std::int64_t>(e.fe_length), e.fe_flags & FIEMAP_EXTENT_SHARED);
            if (e.fe_flags & FIEMAP_EXTENT_LAST) return true;
        }
        const auto& last = extents[count - 1];
        if (last.fe_logical + last.fe_length <= start) return true;  // no progress: stop rather than loop
        start = last.fe_logical + last.fe_length;
    }
}

namespace {

// XFS gives the blocks of unlinked files back from a background queue. Asking it to trim the
// preallocation of files of at least the largest size there is trims nothing, and waits for that
// queue to be worked off (the layout of the kernel's struct xfs_fs_eofblocks).
struct XfsEofBlocks {
    std::uint32_t version = 1;
    std::uint32_t flags = 1u << 3;  // only files of at least `minFileSize`
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t projectID = 0;
    std::uint32_t pad32 = 0;
    std::uint64_t minFileSize = ~std::uint64_t{0};
    std::uint64_t pad64[12] = {};
};
constexpr unsigned long kXfsFreeEofBlocks = _IOR('X', 58, XfsEofBlocks);

}  // namespace

void settleFreeSpace(int fd) {
    struct statfs st {};
    if (::fstatfs(fd, &st) == 0 && static_cast<unsigned long>(st.f_type) == XFS_SUPER_MAGIC) {
        XfsEofBlocks none;
        ::ioctl(fd, kXfsFreeEofBlocks, &none);
    }
    ::syncfs(fd);
}

std::optional<std::int64_t> importantAvailableBytes(const fs::path&) { return std::nullopt; }

namespace {

// The file system's tool from the system's own folders, never from PATH.
std::optional<std::string> btrfsTool() {
    for (const char* candidate : {"/usr/bin/btrfs", "/usr/sbin/btrfs", "/sbin/btrfs", "/bin/btrfs"}) {
        struct stat st {};
        if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && !(st.st_mode & (S_IWGRP | S_IWOTH)) &&
            ::access(candidate, X_OK) == 0)
            return std::string(candidate);
    }
    return std::nullopt;
}

std::string uuidText(const std::uint8_t (&uuid)[BTRFS_UUID_SIZE]) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < BTRFS_UUID_SIZE; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[uuid[i] >> 4];
        out += digits[uuid[i] & 15];
    }
    return out;
}

// The value after `key ` in one line of the tool's listing, up to the next space (or the line's end
// for the path, which comes last and may hold spaces).
std::optional<std::string> field(const std::string& line, const std::string& key, bool toEnd) {
    const std::string marker = " " + key + " ";
    const auto at = line.find(marker);
    if (at == std::string::npos) return std::nullopt;
    const auto from = at + marker.size();
    if (toEnd) return line.substr(from);
    return line.substr(from, line.find(' ', from) - from);
}

// One word for a shell, whatever the name holds.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::optional<VolumeSnapshots> volumeSnapshots(const fs::path& folder, const fs::path& mount) {
    const detail::Fd here(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Each subvolume has a device number of its own: the mount's top is where the mount ends.
    fs::path topPath = mount;
    detail::Fd top(::open(topPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto id = top ? mountID(top.get()) : std::nullopt; id && topPath.has_relative_path();) {
        detail::Fd parent(::open(topPath.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent || mountID(parent.get()) != id) break;
        topPath = topPath.parent_path();
        top = std::move(parent);
    }
    struct statfs st {};
    if (!here || !top || ::fstatfs(here.get(), &st) != 0 || static_cast<unsigned long>(st.f_type) != BTRFS_SUPER_MAGIC)
        return std::nullopt;
    // The subvolume that holds the folder, and whether the mount shows the whole file system (so
    // that the listed paths, relative to its top, can be reached from the mount).
    struct btrfs_ioctl_get_subvol_info_args info {};
    struct btrfs_ioctl_get_subvol_info_args topInfo {};
    if (::ioctl(here.get(), BTRFS_IOC_GET_SUBVOL_INFO, &info) != 0 ||
        ::ioctl(top.get(), BTRFS_IOC_GET_SUBVOL_INFO, &topInfo) != 0)
        return std::nullopt;
    const auto tool = btrfsTool();
    VolumeSnapshots unknown;
    unknown.unknown = true;
    if (!tool) return unknown;
    const auto listed = runToolWithin(*tool, {"subvolume", "list", "-s", "-r", "-q", "-u", mount.string()},
                                      std::chrono::seconds(5), 1 << 20);
    if (listed.status != 0) return unknown;
    const std::string source = uuidText(info.uuid);
    const bool wholeTree = topInfo.treeid == kTopLevelTree;
    VolumeSnapshots out;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        const auto parent = field(line, "parent_uuid", false);
        const auto path = field(line, "path", true);
        if (!parent || !path || path->empty() || *parent != source) continue;
        out.names.push_back(wholeTree ? (topPath / *path).string() : *path);
    }
    if (out.names.empty()) return std::nullopt;
    out.removeHint = "sudo btrfs subvolume delete";
    for (const auto& name : out.names) out.removeHint += " " + quoted(name);
    return out;
}

}  // namespace ostrel::platform
