// Mount identity on macOS: the mounted-on folder and file-system id that fstatfs reports for an
// open descriptor. Another volume, or a second mount of the same one, answers differently.
#include <sys/mount.h>
#include <sys/param.h>

#include <cstring>
#include <functional>
#include <string_view>

#include "platform/Platform.h"

namespace ostrel::platform {
namespace {

std::uint64_t identity(const struct statfs& fs) {
    const std::size_t length = ::strnlen(fs.f_mntonname, sizeof fs.f_mntonname);
    std::uint64_t id = std::hash<std::string_view>{}(std::string_view(fs.f_mntonname, length));
    std::uint64_t fsid = 0;
    static_assert(sizeof fs.f_fsid <= sizeof fsid);
    std::memcpy(&fsid, &fs.f_fsid, sizeof fs.f_fsid);
    return id ^ (fsid * 0x9e3779b97f4a7c15ULL);
}

}  // namespace

std::optional<std::uint64_t> mountID(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return std::nullopt;
    return identity(fs);
}

std::vector<MountPoint> mountPoints() {
    struct statfs* list = nullptr;
    const int count = ::getmntinfo(&list, MNT_NOWAIT);
    std::vector<MountPoint> out;
    for (int i = 0; i < count; ++i)
        out.push_back({list[i].f_mntonname, identity(list[i]), std::string_view(list[i].f_fstypename) != "nullfs"});
    return out;
}

}  // namespace ostrel::platform
