#include "quillmere/FreeSpaceThreshold.h"

#include <algorithm>

namespace quillmere::store {

std::int64_t FreeSpaceThreshold::on(const ostrel::VolumeSpace& volume) const {
    if (hundredthsOfPercent == 0) return bytes;
    // Exact for every volume size: a 128-bit product, a GCC and Clang extension.
    __extension__ typedef unsigned __int128 U128;
    return static_cast<std::int64_t>(U128{static_cast<std::uint64_t>(std::max<std::int64_t>(volume.totalBytes, 0))} *
                                     static_cast<unsigned>(hundredthsOfPercent) / 10000);
}

}  // namespace quillmere::store
