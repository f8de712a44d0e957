// Shared blocks on macOS: an APFS clone reports its full allocation, and the file's private size
// (what it alone holds) tells how much of it is shared. Local snapshots are listed by tmutil.
#include <sys/attr.h>
#include <sys/mount.h>
#include <sys/param.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string_view>

#include "platform/Platform.h"
#include "platform/ProcessRunner.h"

namespace fs = std::filesystem;

namespace ostrel::platform {

BlockSharing blockSharing(int fd) {
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0) return BlockSharing::none;
    return std::string_view(st.f_fstypename) == "apfs" ? BlockSharing::privateSize : BlockSharing::none;
}

BlockSharing blockSharing(const fs::path& path) {
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0) return BlockSharing::none;
    return std::string_view(st.f_fstypename) == "apfs" ? BlockSharing::privateSize : BlockSharing::none;
}

// A private size is read with one call per file: no thread of its own is worth it.
void runWithOwnDescriptors(int folder, FolderTask task) { task(folder); }

bool forEachSharedSpan(int fd, BlockSharing kind, std::int64_t allocated, SharedSpanVisitor visit, void* context) {
    if (kind != BlockSharing::privateSize) return false;
    struct attrlist request {};
    request.bitmapcount = ATTR_BIT_MAP_COUNT;
    request.commonattr = ATTR_CMN_RETURNED_ATTRS;
    request.forkattr = ATTR_CMNEXT_PRIVATESIZE;
    struct Reply {
        std::uint32_t length;
        attribute_set_t returned;
        off_t privateSize;
    } __attribute__((aligned(4), packed));
    Reply reply {};
    if (::fgetattrlist(fd, &request, &reply, sizeof reply, FSOPT_ATTR_CMN_EXTENDED) != 0) return false;
    if (!(reply.returned.forkattr & ATTR_CMNEXT_PRIVATESIZE)) return false;
    const std::int64_t own = static_cast<std::int64_t>(reply.privateSize);
    // No addresses: each file's shared part stands alone.
    if (own < allocated) visit(context, 0, allocated - own, true);
    return true;
}

void settleFreeSpace(int) {}

std::optional<VolumeSnapshots> volumeSnapshots(const fs::path&, const fs::path& mount) {
    VolumeSnapshots unknown;
    unknown.unknown = true;
    if (::access("/usr/bin/tmutil", X_OK) != 0) return unknown;
    const auto listed = runToolWithin("/usr/bin/tmutil", {"listlocalsnapshots", mount.string()}, std::chrono::seconds(5),
                                      1 << 20);
    if (listed.status != 0) return unknown;
    VolumeSnapshots out;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("com.apple.", 0) == 0) out.names.push_back(line);
    if (out.names.empty()) return std::nullopt;
    out.removeHint = "tmutil deletelocalsnapshots " + mount.string();
    return out;
}

}  // namespace ostrel::platform
