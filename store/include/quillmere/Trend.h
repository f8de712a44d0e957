#pragma once
// What the timeline and the history say about where the space is going: how much each rule grew
// over a week and over a longer span, and when the home folder's volume fills at the rate its free
// space has been falling. Pure: figures from points, so that every case is a row of a table.
//
// Cleans are taken out of the figures. A rule that shrank across a real clean (one that removed or
// moved items) shrank because of it, so that step counts as no change: "+6 GB this week" is how
// fast the cache grows back. Likewise the free space a clean gave back (its freeBefore to freeAfter,
// or a rise across it) is no sign that the disk stopped filling.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/Volumes.h"
#include "quillmere/History.h"
#include "quillmere/Timeline.h"

namespace quillmere::store {

/// A change over the part of a span the points cover.
struct Change {
    std::int64_t bytes = 0;  ///< growth; negative when it shrank
    double days = 0;         ///< how much of the span the points cover (at most the span)
    bool operator==(const Change&) const = default;
};

/// One value of a series at a time: a rule's bytes, or the volume's free bytes.
struct Sample {
    std::chrono::system_clock::time_point time;
    std::int64_t value = 0;
    bool operator==(const Sample&) const = default;
};

struct RuleTrend {
    std::string rule;
    std::int64_t bytes = 0;  ///< at the newest point that holds the rule
    std::optional<Change> week;  ///< over the last 7 days; absent with fewer than two points in it
    std::optional<Change> span;  ///< over the last `days` days
    /// The rule's points in the last 30 days, oldest first: what a sparkline draws.
    std::vector<Sample> recent;
};

enum class Filling {
    unknown,     ///< too little free-space history in the span (under a day) to tell
    notFilling,  ///< the free space held or grew, cleans aside
    filling,
};

struct DiskForecast {
    Filling state = Filling::unknown;
    std::optional<std::int64_t> freeBytes;  ///< the newest free space known
    std::optional<std::chrono::system_clock::time_point> freeTime;  ///< when it was measured
    double bytesPerDay = 0;    ///< how fast the free space falls (negative: it grows), cleans aside
    double coveredDays = 0;    ///< the part of the span the free-space figures cover
    double daysUntilFull = 0;  ///< from `now`, when filling; 0 when it should be full already
    int figures = 0;           ///< how many free-space figures the rate rests on
};

struct Trend {
    std::vector<RuleTrend> rules;  ///< every rule the timeline holds, by id
    DiskForecast disk;
};

/// The figures at `now` over the last 7 and `days` days (1 to 400), from the timeline's points and
/// the history's cleans (free space before and after each). Points after `now` are left out. So
/// is every figure no disk could hold: a free space above its volume's size, or above the size of
/// `volume`, a rule larger than either. Given `volume` (the home folder's volume as measured now),
/// free-space figures count only when they were measured on it: a point of the same id and about
/// the same size (one written before points named their volume: of exactly its size), a clean of
/// the same id. Without it, every sound figure counts.
Trend trendOf(const std::vector<TimelinePoint>& points, const std::vector<HistoryEntry>& cleans,
              std::chrono::system_clock::time_point now, int days = 30,
              const std::optional<ostrel::VolumeSpace>& volume = std::nullopt);

/// The change of `series` (oldest first) from `from` to `to`. The point before `from`, when there
/// is one, stands for the span up to the first point after it, in proportion (the value is taken to
/// move evenly between points). The step into sample i counts as none when `afterClean[i]` is set
/// and it goes the way a clean moves the value (`cleaningLowers`: down, as a rule's bytes; else
/// up, as free space). Absent unless the points cover some time of the span.
std::optional<Change> changeOver(const std::vector<Sample>& series, const std::vector<bool>& afterClean,
                                 std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to,
                                 bool cleaningLowers);

/// What the timeline and the history beside `history` say now, with `volume` (the home folder's
/// volume just measured, when it could be) as the newest free-space figure.
struct TrendRead {
    Trend trend;
    std::vector<std::string> warnings;  ///< damaged lines of either file, skipped
    std::optional<std::string> problem;  ///< a file that could not be read; its figures are missing
    std::size_t damagedTimelineLines = 0;  ///< of `warnings`, those about the timeline
};
TrendRead readTrend(const History& history, const std::optional<ostrel::VolumeSpace>& volume, int days = 30);

/// `daysUntilFull` rounded to whole days, for "full in about N days"; 0 for less than half a day.
int wholeDays(double days);

}  // namespace quillmere::store
