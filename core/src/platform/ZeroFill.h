#pragma once
// Zero-filled files of a given size, allocated rather than written where the file system can.

#include <cstdint>
#include <system_error>

namespace ostrel::platform {

enum class FillMode {
    allocate,    ///< allocate the blocks; write zeros only where the file system cannot allocate
    writeZeros,  ///< always write the zeros (the slow path, forced for comparison)
};

/// Makes the open, empty regular file `fd` exactly `bytes` long, all zeros, with that much space
/// allocated. Returns the first error; nothing is undone.
std::error_code fillWithZeros(int fd, std::int64_t bytes, FillMode mode);

}  // namespace ostrel::platform
