/*
 * Decides which notices are worth sending and keeps warnings from repeating within a day.
 * spaceWarnings and cleanNotice turn measurements and clean reports into Notice values, and
 * NoticeLog::due then filters a list of them. Notices of kind "cleaned" pass straight through it,
 * while the others are checked against a small JSON record that holds the last time per kind. That
 * record is read, changed and replaced under one lock, and a warning goes out only once its new
 * time has been written.
 */
#include "quillmere/Notices.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>

#include "LockFile.h"
#include "StateFile.h"
#include "ostrel/BoundedJson.h"
#include "ostrel/FormatBytes.h"
#include "ostrel/Translatable.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace quillmere::store {
namespace {

constexpr auto kDay = std::chrono::hours(24);
// A record of two times; anything larger is not one this program wrote.
constexpr std::size_t kMaxRecordBytes = 4096;

std::string localClock(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // "%H:%M" needs five characters and the closing NUL, so eight bytes are enough.
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

std::string items(std::int64_t count) { return std::to_string(count) + (count == 1 ? " item" : " items"); }

// The record as read under the lock: the times by kind, or why it cannot be trusted.
struct Record {
    std::map<std::string, std::chrono::system_clock::time_point> sent;
    std::optional<std::string> problem;
};

// A missing file is an empty record, as before the first warning. Any other failure sets
// `problem`, and due then sends no warning at all.
Record readRecord(const fs::path& file) {
    Record record;
    struct stat st {};
    std::string why;
    const int fd = detail::openRegular(file, O_RDONLY, st, why);
    if (fd < 0) {
        if (errno != ENOENT) record.problem = why;
        return record;
    }
    const detail::Close close{fd};
    if (st.st_nlink > 1) return {{}, "it has a second hard link"};
    // Checked before the string is allocated, so the file's size cannot dictate how much memory is
    // taken.
    if (static_cast<std::size_t>(st.st_size) > kMaxRecordBytes) return {{}, "it is too large"};
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (!detail::readAt(fd, text.data(), text.size(), 0)) return {{}, std::strerror(errno)};
    std::string parseProblem;
    const auto value = ostrel::parseBoundedJson<json>(text, {kMaxRecordBytes, 2}, &parseProblem);
    if (!value) return {{}, parseProblem};
    if (!value->is_object()) return {{}, "it is not a JSON object"};
    // One unreadable time rejects the whole record, and the times read so far are dropped with it.
    for (const auto& [kind, time] : value->items()) {
        const auto parsed = time.is_string() ? parseUtcTime(time.get<std::string>()) : std::nullopt;
        if (!parsed) return {{}, "the time of \"" + kind + "\" cannot be read"};
        record.sent[kind] = *parsed;
    }
    return record;
}

}  // namespace

// The two warnings are judged independently, so both, one or none may come back. Their kinds,
// "lowSpace" and "filling", are the keys under which due records them.
std::vector<Notice> spaceWarnings(const std::optional<ostrel::VolumeSpace>& volume, std::int64_t lowSpacePercent,
                                  const DiskForecast& forecast) {
    std::vector<Notice> out;
    // The product is formed in floating point, so a large volume cannot overflow it. The limit
    // itself does not warn: at 10 percent of 500 GB, 49 GB free warns and 50 GB does not. A
    // percentage of 0 switches the warning off.
    if (volume && lowSpacePercent > 0 && volume->totalBytes > 0 &&
        static_cast<double>(volume->availableBytes) < static_cast<double>(volume->totalBytes) * static_cast<double>(lowSpacePercent) / 100.0) {
        // The cast cuts the fraction off: 49 GB of 500 GB is 9.8 percent and is shown as 9.
        const auto percent = static_cast<int>(100.0 * static_cast<double>(volume->availableBytes) / static_cast<double>(volume->totalBytes));
        out.push_back({"lowSpace", ostrel::words("Notices", OSTREL_TRANSLATABLE("Notices", "Disk space is low")),
                       ostrel::words("Notices",
                                     OSTREL_TRANSLATABLE("Notices", "Only %1 (%2%) free on %3. Open Quillmere to see what can be cleaned."),
                                     {ostrel::formatDisplayBytes(volume->availableBytes), std::to_string(percent), volume->mount.string()})});
    }
    if (forecast.state == Filling::filling && forecast.daysUntilFull < kFillWarningDays) {
        const int days = wholeDays(forecast.daysUntilFull);
        out.push_back(
            {"filling", ostrel::words("Notices", OSTREL_TRANSLATABLE("Notices", "Disk filling up")),
             days == 0 ? ostrel::words("Notices", OSTREL_TRANSLATABLE("Notices", "At the rate of the last weeks the disk is full within a day."))
                       : ostrel::counted("Notices",
                                         OSTREL_TRANSLATABLE_COUNTED("Notices", "At the rate of the last weeks the disk is full in about %n day(s)."),
                                         days, "At the rate of the last weeks the disk is full in about %n day.",
                                         "At the rate of the last weeks the disk is full in about %n days.")});
    }
    return out;
}

std::optional<Notice> cleanNotice(const ostrel::CleanReport& report, const std::string& origin,
                                  std::chrono::system_clock::time_point when) {
    if ((origin != "schedule" && origin != "threshold") || report.wasDryRun) return std::nullopt;
    const auto moved = static_cast<std::int64_t>(report.trashed.size());
    const auto failed = static_cast<std::int64_t>(report.failures.size());
    // A clean that found nothing to do stays silent, but one that only failed is still reported.
    if (report.removed.empty() && moved == 0 && failed == 0) return std::nullopt;
    std::string body;
    // With both kinds of removal the text reads "Cleaned X, moved Y to the Trash"; with only
    // trashed items it starts at "Moved". When nothing was moved the "Cleaned" part is always
    // there, so a clean with failures alone still gets a full sentence.
    if (!report.removed.empty() || moved == 0) body = "Cleaned " + ostrel::formatBytes(report.freedBytes);
    if (moved > 0)
        body += (body.empty() ? "Moved " : ", moved ") + ostrel::formatBytes(report.trashedBytes) + " to the Trash";
    body += " at " + localClock(when);
    if (failed > 0) body += "; " + items(failed) + " could not be removed";
    return Notice{"cleaned", origin == "threshold" ? "Low-space clean" : "Scheduled clean", body};
}

// The record lies beside the history and shares its lock file. A caller that already holds this
// lock through another descriptor would wait for itself in due.
NoticeLog::NoticeLog(const History& history)
    : file_(history.file().parent_path() / "notices.json"), lockFile_(history.lockFile()) {}

std::vector<Notice> NoticeLog::due(const std::vector<Notice>& notices, std::chrono::system_clock::time_point now,
                                   std::optional<std::string>* problem) const {
    std::vector<Notice> out;
    std::vector<const Notice*> warnings;
    for (const auto& notice : notices) {
        if (notice.kind == "cleaned")
            out.push_back(notice);
        else
            warnings.push_back(&notice);
    }
    // Without a warning neither the lock nor the record is needed, so a damaged record cannot hold
    // up the report of a clean.
    if (warnings.empty()) return out;
    // Returns `out` as it stands at the call. At each use it holds only "cleaned" notices, so a
    // warning that could not be recorded is not sent.
    const auto fail = [&](const std::string& why) {
        if (problem) *problem = "the record of notifications in " + file_.string() + " could not be used (" + why + ")";
        return out;
    };
    std::string lockError;
    const int lock = detail::lockFile(lockFile_, true, nullptr, &lockError);
    if (lock < 0) return fail(lockError);
    // Held until due returns, across both the read and the replacement. Otherwise two runs could
    // each find the same warning due and send it twice.
    const detail::Close unlock{lock};
    Record record = readRecord(file_);
    if (record.problem) return fail(*record.problem);
    bool changed = false;
    for (const Notice* warning : warnings) {
        // A warning sent at 09:00 is held back at 08:59 the next day and goes out again at 09:00,
        // when the full 24 hours have passed.
        const auto last = record.sent.find(warning->kind);
        // A time ahead of now (a clock set back) holds nothing back.
        if (last != record.sent.end() && last->second <= now && now - last->second < kDay) continue;
        // Entered at once, so a second warning of the same kind in this list finds an age of zero
        // and is skipped.
        record.sent[warning->kind] = now;
        out.push_back(*warning);
        changed = true;
    }
    if (!changed) return out;
    // The whole map is written, not only the new times, because the file is replaced and the times
    // of other kinds would be lost.
    json value = json::object();
    for (const auto& [kind, time] : record.sent) value[kind] = utcTimeText(time);
    if (const auto failed = detail::replaceWith(file_, value.dump() + "\n")) {
        // Not recorded: sent now, they would go again on every run.
        std::erase_if(out, [](const Notice& notice) { return notice.kind != "cleaned"; });
        return fail(*failed);
    }
    return out;
}

}  // namespace quillmere::store
