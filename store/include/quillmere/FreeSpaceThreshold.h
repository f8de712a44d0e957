#pragma once
// A free-space threshold of a clean: a size or a share of the volume it is judged on. Reading it
// from what a user typed, and saying it in words, belong to the front ends.

#include <cstdint>

#include "ostrel/Volumes.h"

namespace quillmere::store {

struct FreeSpaceThreshold {
    std::int64_t bytes = 0;       ///< a size; used when `hundredthsOfPercent` is 0
    int hundredthsOfPercent = 0;  ///< a share of the volume: 1500 for "15%"

    /// The bytes this threshold stands for on `volume`.
    std::int64_t on(const ostrel::VolumeSpace& volume) const;
    bool operator==(const FreeSpaceThreshold&) const = default;
};

}  // namespace quillmere::store
