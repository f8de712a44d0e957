#pragma once
// Where the space is going: what every scan (the app's, the command line's, a schedule's) found per
// rule, and the free space of the home folder's volume at that time, kept in a bounded file beside
// the history of cleans. Each change rewrites the file whole into a temporary file that replaces
// it, under the history's lock, so that an interrupted write leaves the timeline as it was.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/Records.h"
#include "quillmere/History.h"

namespace quillmere::store {

/// One rule's figures in one scan.
struct RuleFigures {
    std::int64_t bytes = 0;
    std::int64_t items = 0;
    bool operator==(const RuleFigures&) const = default;
};

/// What one scan found.
struct TimelinePoint {
    std::chrono::system_clock::time_point time;
    /// The home folder's volume: available bytes and size; absent when they could not be read.
    std::optional<std::int64_t> freeBytes;
    std::optional<std::int64_t> volumeBytes;
    std::map<std::string, RuleFigures> rules;  ///< by rule id
    /// Which volume the free space was measured on (ostrel::VolumeSpace::id); absent in points
    /// written before it was recorded.
    std::optional<std::uint64_t> volumeID = std::nullopt;
    bool operator==(const TimelinePoint&) const = default;
};

/// The point as one line of JSON without the line feed.
std::string timelineLine(const TimelinePoint& point);
/// The point of one line, or nothing with `*why` saying what is wrong with it. A line whose free
/// space, or one of whose rules, is larger than the volume it names is damaged: no disk holds it.
std::optional<TimelinePoint> parseTimelineLine(std::string_view line, std::string* why);

struct TimelineRead {
    std::vector<TimelinePoint> points;  ///< oldest first
    /// One sentence per damaged line; those lines were skipped (and a rewrite leaves them out).
    std::vector<std::string> warnings;
    /// Set when the file exists but cannot be read; `points` is then empty.
    std::optional<std::string> problem;
};

class Timeline {
public:
    /// Points older than this, counted back from the newest point added, are dropped; but the
    /// count never starts further than kSettle past the newest point that is kSettle old, so that
    /// a clock set far ahead drops nothing of what came before until a week of scans agrees with it.
    static constexpr std::chrono::hours kKept{400 * 24};
    static constexpr std::chrono::hours kSettle{7 * 24};
    /// The file never grows past this; the oldest points go first. Hourly scans for the whole
    /// kept span take about half of it.
    static constexpr std::size_t kMaxBytes = 16u << 20;

    /// The timeline in "timeline.jsonl" beside `history`, written under the history's lock.
    explicit Timeline(const History& history);
    /// A timeline in `file` whose writers hold `lockFile`, bound to `maxBytes`.
    Timeline(std::filesystem::path file, std::filesystem::path lockFile, std::size_t maxBytes = kMaxBytes);

    const std::filesystem::path& file() const { return file_; }

    /// Adds `point`. At most one point per rule per clock hour (UTC) is kept: the newer figures of a
    /// rule replace the older ones of the same hour, and the newer free space replaces the older,
    /// except that figures taken before `lastClean` (the newest clean that removed something, when
    /// it lies between them) stay and the newer ones of that hour are dropped: what grew up to the
    /// clean is what the growth figures need, and they leave the clean's own drop out. Points older than kKept before
    /// `point` are dropped, as kSettle bounds it (later ones stay: this clock may be the wrong
    /// one), then the oldest
    /// until the file fits in its bound. A timeline that is not a regular file, is a symbolic link,
    /// has a second hard link or cannot be read is left as it is. Returns the error sentence
    /// (naming the file) when nothing was written.
    std::optional<std::string> add(const TimelinePoint& point,
                                   std::optional<std::chrono::system_clock::time_point> lastClean = std::nullopt) const;

    /// Every readable point, oldest first. A missing file is an empty timeline. Of a file that grew
    /// past twice its bound by other hands, only that much from its end is read.
    TimelineRead read() const;

private:
    std::filesystem::path file_;
    std::filesystem::path lockFile_;
    std::size_t maxBytes_;
};

/// The point of a finished scan at `time`: each rule available on the environment's platform with
/// its bytes and items, and the free space of the volume that holds the environment's home.
TimelinePoint timelinePointOf(const std::vector<ostrel::RuleScan>& scans, const ostrel::CleanerEnvironment& env,
                              std::chrono::system_clock::time_point time);

/// Records a finished scan in the timeline beside `history`: the one call after every scan of the
/// app, the command line and a schedule. Returns the error sentence when it could not be recorded.
std::optional<std::string> recordScan(const History& history, const std::vector<ostrel::RuleScan>& scans,
                                      const ostrel::CleanerEnvironment& env);

}  // namespace quillmere::store
