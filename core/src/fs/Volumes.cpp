#include "ostrel/Volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "fs/Fd.h"
#include "ostrel/FormatBytes.h"
#include "ostrel/Saturating.h"
#include "ostrel/Translatable.h"
#include "platform/Platform.h"

namespace ostrel {
namespace {

using detail::Fd;
using platform::MountKey;
using platform::mountOf;

Fd openFolder(const std::filesystem::path& path) {
    return Fd{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
}

std::int64_t bytes(fsblkcnt_t blocks, unsigned long unit) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(blocks), static_cast<std::uint64_t>(unit), &product) ||
        product > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(product);
}

}  // namespace

std::optional<VolumeSpace> volumeSpace(const std::filesystem::path& path) {
    std::error_code error;
    auto here = std::filesystem::absolute(path, error).lexically_normal();
    if (error) return std::nullopt;
    if (here.has_relative_path() && !here.has_filename()) here = here.parent_path();

    Fd fd;
    while (!(fd = openFolder(here))) {
        if (here == here.root_path() || !here.has_relative_path()) return std::nullopt;
        here = here.parent_path();
    }
    // statvfs and the mount's identity come from the one folder held open, so a rename on the
    // way cannot make them describe two different volumes.
    struct statvfs vfs {};
    if (::fstatvfs(fd.get(), &vfs) != 0) return std::nullopt;
    const auto key = mountOf(fd.get());
    if (!key) return std::nullopt;

    auto mount = std::filesystem::canonical(here, error);
    if (error) mount = here;
    while (mount.has_relative_path()) {
        const Fd parent = openFolder(mount.parent_path());
        if (!parent || mountOf(parent.get()) != key) break;
        mount = mount.parent_path();
    }

    // Some file systems report no id of their own; the device of the folder held open stands in.
    std::uint64_t id = static_cast<std::uint64_t>(vfs.f_fsid);
    struct stat st {};
    if (id == 0 && ::fstat(fd.get(), &st) == 0) id = static_cast<std::uint64_t>(st.st_dev);

    const unsigned long unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    const std::int64_t available = bytes(vfs.f_bavail, unit);
    auto important = platform::importantAvailableBytes(mount);
    if (important) important = std::max(*important, available);
    return VolumeSpace{mount, available, bytes(vfs.f_blocks, unit), id, important};
}

std::int64_t diskChange(const std::vector<VolumeChange>& volumes) {
    std::int64_t sum = 0;
    // Both readings lie within 0..max, so each difference fits.
    for (const auto& v : volumes) sum = saturatingAdd(sum, v.freeAfter - v.freeBefore);
    return sum;
}

namespace {

// Why removed blocks stayed on the disk, when files or snapshots share them: "2 snapshots of this
// volume still hold 1.8 GB of what was removed; ...". Empty when nothing removed was shared.
std::string sharedNote(const CleanReport& report) {
    std::string out;
    std::int64_t withoutSnapshots = 0;
    std::int64_t perhapsSnapshots = 0;
    for (const auto& v : report.volumes) {
        if (v.sharedBytes <= 0) continue;
        if (v.snapshots.empty()) {
            auto& sum = v.snapshotsUnknown ? perhapsSnapshots : withoutSnapshots;
            sum = saturatingAdd(sum, v.sharedBytes);
            continue;
        }
        const auto count = static_cast<std::int64_t>(v.snapshots.size());
        const std::string held = formatDisplayBytes(v.sharedBytes);
        out += (out.empty() ? "" : " ") +
               (report.volumes.size() == 1
                    ? counted("Volumes",
                              OSTREL_TRANSLATABLE_COUNTED("Volumes", "%n snapshot(s) of this volume still hold(s) %1 of what was removed"),
                              count, "%n snapshot of this volume still holds %1 of what was removed; it goes when the snapshot is deleted",
                              "%n snapshots of this volume still hold %1 of what was removed; they go when the snapshots are deleted",
                              {held})
                    : counted("Volumes",
                              OSTREL_TRANSLATABLE_COUNTED("Volumes", "%n snapshot(s) of %2 still hold(s) %1 of what was removed"), count,
                              "%n snapshot of %2 still holds %1 of what was removed; it goes when the snapshot is deleted",
                              "%n snapshots of %2 still hold %1 of what was removed; they go when the snapshots are deleted",
                              {held, v.mount.string()})) +
               (v.snapshotRemoval.empty() ? "" : " (" + v.snapshotRemoval + ")") + ".";
    }
    if (withoutSnapshots > 0)
        out += (out.empty() ? "" : " ") +
               words("Volumes",
                     OSTREL_TRANSLATABLE("Volumes", "%1 of what was removed is shared with files elsewhere and stays on the disk while they do."),
                     {formatDisplayBytes(withoutSnapshots)});
    if (perhapsSnapshots > 0)
        out += (out.empty() ? "" : " ") +
               words("Volumes",
                     OSTREL_TRANSLATABLE("Volumes", "%1 of what was removed is shared with files elsewhere or kept by snapshots of the "
                                                    "volume, and stays on the disk while they are there."),
                     {formatDisplayBytes(perhapsSnapshots)});
    return out;
}

}  // namespace

std::optional<std::string> diskChangeNote(const CleanReport& report) {
    if (report.wasDryRun || report.volumes.empty()) return std::nullopt;
    if (const auto shared = sharedNote(report); !shared.empty()) {
        const auto rest = diskChangeGap(report);
        return rest ? shared + " " + *rest : shared;
    }
    return diskChangeGap(report);
}

std::optional<std::string> diskChangeGap(const CleanReport& report) {
    const auto differ = [](long double change, long double freed) { return std::abs(change - freed) * 10 > freed; };
    const long double freed = static_cast<long double>(report.freedBytes);
    const long double change = static_cast<long double>(diskChange(report.volumes));
    if (!differ(change, freed)) return std::nullopt;
    if (change < freed) {
        // What the clean itself knows of comes first; the guesses only for a gap it leaves.
        std::string known;
        if (report.freedByTool > 0)
            known = words("Volumes", OSTREL_TRANSLATABLE("Volumes", "the simulator tool deleted its runtimes or devices itself, "
                                                                    "which frees their space on its own volume and in its own time"));
        if (report.freedUnmeasured > 0)
            known += std::string(known.empty() ? "" : "; ") +
                     words("Volumes", OSTREL_TRANSLATABLE("Volumes", "some items lay on volumes whose free space could not be read"));
        const long double rest = freed - static_cast<long double>(report.freedByTool) -
                                 static_cast<long double>(report.freedUnmeasured);
        const char* const less = OSTREL_TRANSLATABLE("Volumes", "The disk gained less than was freed: %1.");
        if (!known.empty() && !differ(change, rest)) return words("Volumes", less, {known});
        const std::string guesses =
            words("Volumes", OSTREL_TRANSLATABLE("Volumes", "hard links or files still held open elsewhere keep their space, "
                                                            "snapshots keep removed files, or other programs wrote meanwhile"));
        if (!known.empty())
            return words("Volumes", OSTREL_TRANSLATABLE("Volumes", "The disk gained less than was freed: %1; beyond that, %2."),
                         {known, guesses});
        return words("Volumes", less, {guesses});
    }
    if (report.sharedBytes > 0)
        return words("Volumes", OSTREL_TRANSLATABLE("Volumes", "The disk gained more than was freed: blocks that removed files "
                                                               "shared with one another came back with the last of them, or "
                                                               "other programs freed space meanwhile."));
    if (!report.failures.empty())
        return words("Volumes", OSTREL_TRANSLATABLE("Volumes", "The disk gained more than was freed: items that could not be "
                                                               "removed whole freed part of their space, or other programs "
                                                               "freed space meanwhile."));
    return words("Volumes", OSTREL_TRANSLATABLE("Volumes", "The disk gained more than was freed: other programs freed space meanwhile."));
}

}  // namespace ostrel
