#include "quillmere/Timeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "LockFile.h"
#include "StateFile.h"
#include "StoredJson.h"
#include "ostrel/Rules.h"
#include "ostrel/Saturating.h"
#include "ostrel/SystemCalls.h"
#include "ostrel/Volumes.h"
#include "ostrel/Translatable.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace quillmere::store {
namespace {

using Clock = std::chrono::system_clock;

std::int64_t hourOf(Clock::time_point time) {
    return std::chrono::floor<std::chrono::hours>(time).time_since_epoch().count();
}

// The figure of `key`: absent or null is nothing, anything but a whole number from 0 up is damage.
bool figure(const json& object, const char* key, std::optional<std::int64_t>& out, std::string& why) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    const auto n = detail::wholeNumber(*it);
    if (!n || *n < 0) {
        why = std::string("\"") + key + "\" is not a whole number from 0 up";
        return false;
    }
    out = n;
    return true;
}

// Parses `text` into `result`, skipping and reporting the damaged lines.
void parseLines(std::string_view text, bool fromStart, const fs::path& file, TimelineRead& result) {
    std::size_t start = 0;
    // A read that began inside the file starts inside a line: that part is not a point.
    if (!fromStart) start = std::min(text.size(), text.find('\n') == std::string_view::npos ? text.size() : text.find('\n') + 1);
    for (std::size_t number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        std::string why;
        if (auto point = parseTimelineLine(line, &why))
            result.points.push_back(std::move(*point));
        else
            result.warnings.push_back((fromStart ? "line " + std::to_string(number) + " of the timeline in "
                                                 : "a line of the timeline in ") +
                                      file.string() + " was skipped (" + why + ")");
    }
}

// The file's text: whole, or its last `limit` bytes.
std::optional<std::string> readText(int fd, off_t size, std::size_t limit, bool& fromStart, std::string& why) {
    const off_t from = size > static_cast<off_t>(limit) ? size - static_cast<off_t>(limit) : 0;
    fromStart = from == 0;
    std::string text(static_cast<std::size_t>(size - from), '\0');
    if (!detail::readAt(fd, text.data(), text.size(), from)) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    return text;
}


// The existing points, read under the lock; a timeline that cannot be read (or is not a plain
// file of its own) is a problem, and a missing one is empty.
TimelineRead readLocked(const fs::path& file, std::size_t maxBytes, bool forWriting) {
    TimelineRead result;
    const auto fail = [&](const std::string& why) {
        result.problem = ostrel::words("Timeline", OSTREL_TRANSLATABLE("Timeline", "the timeline in %1 could not be read (%2)"),
                                       {file.string(), why});
        result.points.clear();
        return result;
    };
    struct stat there {};
    if (::lstat(file.c_str(), &there) != 0) return errno == ENOENT ? result : fail(std::strerror(errno));
    struct stat st {};
    std::string why;
    const int fd = detail::openRegular(file, O_RDONLY, st, why);
    if (fd < 0) return fail(why);
    const detail::Close close{fd};
    // Another name of the file may be one the user never meant to be replaced.
    if (forWriting && st.st_nlink > 1)
        return fail("it has " + std::to_string(st.st_nlink) + " hard links; remove the other ones");
    bool fromStart = true;
    const auto text = readText(fd, st.st_size, 2 * maxBytes, fromStart, why);
    if (!text) return fail(why);
    parseLines(*text, fromStart, file, result);
    return result;
}

// Where the kept span ends: the newest point at or before `now` (points after it stay: they may
// be right and this clock wrong, and the figures only ever use points up to their own present),
// but no further than kSettle past the newest point that is at least kSettle older than that. A
// clock set ahead for a scan or two moves the end by at most kSettle; only a week of points that
// agree with it moves it all the way. `points` is sorted by time.
Clock::time_point pruningBaseline(const std::vector<TimelinePoint>& points, Clock::time_point now) {
    const auto after = [](Clock::time_point t, const TimelinePoint& p) { return t < p.time; };
    const auto upTo = std::upper_bound(points.begin(), points.end(), now, after);
    if (upTo == points.begin()) return now;
    const Clock::time_point newest = std::prev(upTo)->time;
    const auto settled = std::upper_bound(points.begin(), upTo, newest - Timeline::kSettle, after);
    if (settled == points.begin()) return newest;
    return std::min(newest, std::prev(settled)->time + Timeline::kSettle);
}

}  // namespace

std::string timelineLine(const TimelinePoint& point) {
    json rules = json::object();
    for (const auto& [id, figures] : point.rules) rules[id] = {{"bytes", figures.bytes}, {"items", figures.items}};
    const auto optional = [](const std::optional<std::int64_t>& n) { return n ? json(*n) : json(nullptr); };
    json line = {{"time", utcTimeText(point.time)},
                 {"free", optional(point.freeBytes)},
                 {"volume", optional(point.volumeBytes)}};
    if (point.volumeID) line["volumeId"] = *point.volumeID;
    line["rules"] = std::move(rules);
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<TimelinePoint> parseTimelineLine(std::string_view line, std::string* why) {
    std::string reason;
    const auto fail = [&](const std::string& text) -> std::optional<TimelinePoint> {
        if (why) *why = text;
        return std::nullopt;
    };
    const auto timed = detail::parseTimedLine(line, reason);
    if (!timed) return fail(reason);
    const json& value = timed->value;
    TimelinePoint point;
    point.time = timed->time;
    if (!figure(value, "free", point.freeBytes, reason) || !figure(value, "volume", point.volumeBytes, reason))
        return fail(reason);
    if (point.freeBytes && point.volumeBytes && *point.freeBytes > *point.volumeBytes)
        return fail("\"free\" is larger than the volume");
    if (const auto id = value.find("volumeId"); id != value.end() && !id->is_null()) {
        point.volumeID = detail::unsignedNumber(*id);
        if (!point.volumeID) return fail("\"volumeId\" is not a whole number from 0 up");
    }
    const auto rules = value.find("rules");
    if (rules == value.end() || !rules->is_object()) return fail("\"rules\" is not an object");
    for (const auto& [id, figures] : rules->items()) {
        // Rule ids are words of letters, digits, dots, dashes and underscores; anything else (a
        // control character that would reach a terminal) is damage.
        const bool word = !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        });
        if (!word) return fail("a rule id is not a word of letters, digits, dots, dashes and underscores");
        if (!figures.is_object()) return fail("the figures of \"" + id + "\" are not an object");
        std::optional<std::int64_t> bytes, items;
        if (!figure(figures, "bytes", bytes, reason) || !figure(figures, "items", items, reason))
            return fail("\"" + id + "\": " + reason);
        if (!bytes || !items) return fail("\"" + id + "\" lacks its bytes or items");
        if (point.volumeBytes && *bytes > *point.volumeBytes) return fail("\"" + id + "\" is larger than the volume");
        point.rules[id] = {*bytes, *items};
    }
    return point;
}

Timeline::Timeline(const History& history)
    : Timeline(history.file().parent_path() / "timeline.jsonl", history.lockFile()) {}

Timeline::Timeline(fs::path file, fs::path lockFile, std::size_t maxBytes)
    : file_(std::move(file)), lockFile_(std::move(lockFile)), maxBytes_(maxBytes) {}

std::optional<std::string> Timeline::add(const TimelinePoint& given,
                                         std::optional<std::chrono::system_clock::time_point> lastClean) const {
    TimelinePoint point = given;
    const auto problem = [&](const std::string& why) {
        return "the scan could not be added to the timeline in " + file_.string() + " (" + why + ")";
    };
    std::string lockError;
    const int lock = detail::lockFile(lockFile_, true, nullptr, &lockError);
    if (lock < 0) return problem(lockError);
    const detail::Close unlock{lock};

    TimelineRead read = readLocked(file_, maxBytes_, true);
    // What cannot be read is never written over.
    if (read.problem) return problem(*read.problem);

    // The newer figures of the same hour win, rule by rule.
    const std::int64_t hour = hourOf(point.time);
    std::vector<TimelinePoint>& points = read.points;
    for (auto& old : points) {
        if (hourOf(old.time) != hour) continue;
        if (lastClean && old.time < *lastClean && *lastClean <= point.time) {
            for (const auto& [id, figures] : old.rules) point.rules.erase(id);
            if (old.freeBytes) {
                point.freeBytes.reset();
                point.volumeBytes.reset();
                point.volumeID.reset();
            }
            continue;
        }
        for (const auto& [id, figures] : point.rules) old.rules.erase(id);
        if (point.freeBytes) {
            old.freeBytes.reset();
            old.volumeBytes.reset();
            old.volumeID.reset();
        }
    }
    std::erase_if(points, [&](const TimelinePoint& old) { return old.rules.empty() && !old.freeBytes; });
    if (!point.rules.empty() || point.freeBytes) points.push_back(point);
    std::stable_sort(points.begin(), points.end(),
                     [](const TimelinePoint& a, const TimelinePoint& b) { return a.time < b.time; });
    const auto oldest = pruningBaseline(points, point.time) - kKept;
    std::erase_if(points, [&](const TimelinePoint& old) { return old.time < oldest; });

    std::vector<std::string> lines;
    lines.reserve(points.size());
    std::size_t size = 0;
    for (const auto& kept : points) {
        lines.push_back(timelineLine(kept) + "\n");
        size += lines.back().size();
    }
    // The oldest go until the rest fits; the newest point always stays.
    std::size_t first = 0;
    while (size > maxBytes_ && first + 1 < lines.size()) size -= lines[first++].size();
    std::string text;
    text.reserve(size);
    for (std::size_t i = first; i < lines.size(); ++i) text += lines[i];

    if (const auto failed = detail::replaceWith(file_, text)) return problem(*failed);
    return std::nullopt;
}

TimelineRead Timeline::read() const {
    // A reader takes the lock when it can, so that it never reads the file while it is replaced;
    // the rename keeps that safe anyway, and a timeline it may only read is read without it.
    const int lock = detail::lockFile(lockFile_, true, nullptr, nullptr);
    const detail::Close unlock{lock};
    return readLocked(file_, maxBytes_, false);
}

TimelinePoint timelinePointOf(const std::vector<ostrel::RuleScan>& scans, const ostrel::CleanerEnvironment& env,
                              std::chrono::system_clock::time_point time) {
    TimelinePoint point;
    point.time = time;
    if (const auto volume = ostrel::volumeSpace(env.home)) {
        point.freeBytes = volume->availableBytes;
        point.volumeBytes = volume->totalBytes;
        point.volumeID = volume->id;
    }
    for (const auto& scan : scans) {
        // A rule whose tools the platform lacks has nothing to show over time.
        if (!ostrel::Rules::available(scan.rule, env)) continue;
        // A scan made only to remove what it finds leaves sizes to the removal: no figure to keep.
        if (std::any_of(scan.items.begin(), scan.items.end(), [](const auto& item) { return !item.measured; })) continue;
        auto& figures = point.rules[scan.id()];
        figures.bytes = ostrel::saturatingAdd(figures.bytes, scan.bytes());
        figures.items = ostrel::saturatingAdd(figures.items, static_cast<std::int64_t>(scan.items.size()));
    }
    return point;
}

std::optional<std::string> recordScan(const History& history, const std::vector<ostrel::RuleScan>& scans,
                                      const ostrel::CleanerEnvironment& env) {
    std::optional<std::chrono::system_clock::time_point> lastClean;
    for (const auto& entry : history.latest(20))
        if (!entry.dryRun && (entry.items > 0 || entry.trashedItems > 0)) {
            lastClean = entry.time;
            break;
        }
    return Timeline(history).add(timelinePointOf(scans, env, std::chrono::system_clock::now()), lastClean);
}

}  // namespace quillmere::store
