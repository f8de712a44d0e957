#include "platform/ZeroFill.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Platform.h"

namespace ostrel::platform {
namespace {

std::error_code writeZeros(int fd, std::int64_t bytes) {
    static const char zeros[1 << 20] = {};
    std::int64_t offset = 0;
    while (offset < bytes) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(bytes - offset, sizeof zeros));
        const ssize_t n = ::pwrite(fd, zeros, chunk, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return {errno, std::generic_category()};
        }
        offset += n;
    }
    return {};
}

bool cannotAllocate(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

std::error_code fillWithZeros(int fd, std::int64_t bytes, FillMode mode) {
    if (bytes < 0) return std::make_error_code(std::errc::invalid_argument);
    if (bytes == 0) return {};
    if (mode == FillMode::allocate) {
        const int error = preallocate(fd, bytes);
        if (error == 0) return {};
        if (!cannotAllocate(error)) return {error, std::generic_category()};
        // A file system without allocation (some network and FAT volumes): start over by writing.
        if (::ftruncate(fd, 0) != 0) return {errno, std::generic_category()};
    }
    return writeZeros(fd, bytes);
}

}  // namespace ostrel::platform
