#pragma once
// What the desktop is told about the disk and about cleans that ran unattended, in the words both
// front ends send, and how often: a warning of each kind goes out at most once a day, whichever of
// the app and the scheduled clean sends it. When each last went out is kept beside the history.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/Records.h"
#include "ostrel/Volumes.h"
#include "quillmere/History.h"
#include "quillmere/Trend.h"

namespace quillmere::store {

struct Notice {
    /// "lowSpace" and "filling" (warnings, at most one of each a day) or "cleaned".
    std::string kind;
    std::string title;
    std::string body;
    bool operator==(const Notice&) const = default;
};

/// The forecast warns when the disk fills within this many days.
inline constexpr int kFillWarningDays = 7;

/// The warnings the home folder's volume calls for: less than `lowSpacePercent` of it free (none
/// for 0 or without a reading), and a forecast that fills it within kFillWarningDays days.
std::vector<Notice> spaceWarnings(const std::optional<ostrel::VolumeSpace>& volume, std::int64_t lowSpacePercent,
                                  const DiskForecast& forecast);

/// "Cleaned 3.2 GB at 03:00" (with what went to the Trash and what failed) after a clean of a
/// schedule or a threshold that did something, `when` in local time; nothing for any other clean,
/// a dry run or a clean that removed, moved and failed nothing.
std::optional<Notice> cleanNotice(const ostrel::CleanReport& report, const std::string& origin,
                                  std::chrono::system_clock::time_point when);

/// When each kind of warning last went out: "notices.json" beside the history, changed under the
/// history's lock.
class NoticeLog {
public:
    explicit NoticeLog(const History& history);
    const std::filesystem::path& file() const { return file_; }

    /// The notices of `notices` that may go out at `now`, recorded as gone: every "cleaned" one,
    /// and each warning whose kind did not go out in the day before. A record that cannot be read
    /// (or written) holds every warning back and is never written over; `problem` says why.
    std::vector<Notice> due(const std::vector<Notice>& notices, std::chrono::system_clock::time_point now,
                            std::optional<std::string>* problem = nullptr) const;

private:
    std::filesystem::path file_;
    std::filesystem::path lockFile_;
};

}  // namespace quillmere::store
