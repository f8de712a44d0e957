#pragma once
// The free space of the volume that holds a path, read afresh on every call. Front ends read it
// before and after a clean to show what really changed on the disk, and to decide whether a clean
// is needed at all.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/Records.h"

namespace ostrel {

struct VolumeSpace {
    /// The folder the volume is mounted on (the highest folder above the path on the same mount).
    std::filesystem::path mount;
    /// Bytes this user may still write (blocks free to unprivileged users).
    std::int64_t availableBytes = 0;
    /// The volume's whole size.
    std::int64_t totalBytes = 0;
    /// Which file system this is: its own id where it has one, else its device number. Two readings
    /// of one volume agree; a figure recorded under another id is another volume's.
    std::uint64_t id = 0;
    /// Free space for important use: `availableBytes` and what the system frees on demand by
    /// discarding purgeable files (macOS). Empty where the system has no such notion.
    std::optional<std::int64_t> importantAvailableBytes{};
    bool operator==(const VolumeSpace&) const = default;
};

/// The volume holding `path`, or its nearest existing ancestor when `path` is gone (as it is after
/// a clean). Links in `path` are followed, as the disk holds what they name. Empty when no folder on
/// the way can be read.
std::optional<VolumeSpace> volumeSpace(const std::filesystem::path& path);

/// What the volumes gained: the sum of freeAfter - freeBefore (negative when they lost space).
std::int64_t diskChange(const std::vector<VolumeChange>& volumes);

/// One line on why the disk's change and the report's freed figure differ, when they differ by
/// more than a tenth of the freed figure, led by what stayed on the disk because files or
/// snapshots share it (the snapshots named with how to remove them); empty when there is nothing
/// to say, and for a dry run or a report without volumes.
std::optional<std::string> diskChangeNote(const CleanReport& report);

/// The part of diskChangeNote on the difference alone.
std::optional<std::string> diskChangeGap(const CleanReport& report);

}  // namespace ostrel
