#include "quillmere/History.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "LockFile.h"
#include "StateFile.h"
#include "ostrel/System.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace quillmere::store {
namespace {

// Whether the file's last byte is a line feed (true for an empty file too).
bool endsWithLineFeed(int fd, off_t size) {
    if (size == 0) return true;
    char last = 0;
    return ::pread(fd, &last, 1, size - 1) == 1 && last == '\n';
}

}  // namespace

bool validDate(int year, int month, int day) {
    using namespace std::chrono;
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                          std::chrono::day{static_cast<unsigned>(day)}}
        .ok();
}

std::string utcTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto millis = floor<milliseconds>(time);
    const auto secs = floor<seconds>(millis);
    const std::time_t whole = static_cast<std::time_t>(secs.time_since_epoch().count());
    std::tm utc{};
    ::gmtime_r(&whole, &utc);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>((millis - secs).count()));
    return text;
}

std::string historyLine(const HistoryEntry& entry) {
    const auto optional = [](const std::optional<std::int64_t>& n) { return n ? json(*n) : json(nullptr); };
    const json line = {{"time", utcTimeText(entry.time)},
                       {"origin", entry.origin},
                       {"dryRun", entry.dryRun},
                       {"freedBytes", entry.freedBytes},
                       {"items", entry.items},
                       {"failures", entry.failures},
                       {"trashedItems", entry.trashedItems},
                       {"trashedBytes", entry.trashedBytes},
                       {"freeBefore", optional(entry.freeBefore)},
                       {"freeAfter", optional(entry.freeAfter)}};
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<HistoryEntry> parseHistoryLine(std::string_view line, std::string* why) {
    const auto fail = [&](const std::string& reason) -> std::optional<HistoryEntry> {
        if (why) *why = reason;
        return std::nullopt;
    };
    std::string reason;
    const auto timed = detail::parseTimedLine(line, reason);
    if (!timed) return fail(reason);
    const json& value = timed->value;
    HistoryEntry entry;
    entry.time = timed->time;
    const auto origin = value.find("origin");
    if (origin == value.end() || !origin->is_string()) return fail("\"origin\" is missing");
    entry.origin = origin->get<std::string>();
    const auto dryRun = value.find("dryRun");
    if (dryRun == value.end() || !dryRun->is_boolean()) return fail("\"dryRun\" is not true or false");
    entry.dryRun = dryRun->get<bool>();
    for (auto [key, field] : {std::pair{"freedBytes", &entry.freedBytes}, std::pair{"items", &entry.items},
                              std::pair{"failures", &entry.failures}}) {
        const auto it = value.find(key);
        const auto n = it == value.end() ? std::nullopt : detail::wholeNumber(*it);
        if (!n) return fail(std::string("\"") + key + "\" is not a whole number");
        *field = *n;
    }
    // Lines written before the Trash was recorded have no Trash fields: nothing went there.
    for (auto [key, field] : {std::pair{"trashedItems", &entry.trashedItems}, std::pair{"trashedBytes", &entry.trashedBytes}}) {
        const auto it = value.find(key);
        if (it == value.end()) continue;
        const auto n = detail::wholeNumber(*it);
        if (!n) return fail(std::string("\"") + key + "\" is not a whole number");
        *field = *n;
    }
    for (auto [key, field] : {std::pair{"freeBefore", &entry.freeBefore}, std::pair{"freeAfter", &entry.freeAfter}}) {
        const auto it = value.find(key);
        if (it == value.end() || it->is_null()) continue;
        const auto n = detail::wholeNumber(*it);
        if (!n) return fail(std::string("\"") + key + "\" is not a whole number");
        *field = *n;
    }
    return entry;
}

fs::path History::defaultFile() { return ostrel::platform::stateFolder() / "history.jsonl"; }

History::History(fs::path file) : file_(std::move(file)) {}

// Beside the history rather than on it, so that the file itself can be replaced or removed by hand
// without confusing a waiting writer.
fs::path History::lockFile() const { return file_.string() + ".lock"; }

std::optional<std::string> History::append(const HistoryEntry& entry) const {
    const auto problem = [&](const std::string& why) {
        return "the clean could not be added to the history in " + file_.string() + " (" + why + ")";
    };
    std::string lockError;
    const int lock = detail::lockFile(lockFile(), true, nullptr, &lockError);
    if (lock < 0) return problem(lockError);
    const detail::Close unlock{lock};

    struct stat st {};
    std::string why;
    const int fd = detail::openRegular(file_, O_RDWR | O_APPEND | O_CREAT, st, why);
    if (fd < 0) return problem(why);
    // Another name of the same file may be one the user never meant to be written (a hard link
    // someone else made in a folder they can write); appending would change that file too.
    if (st.st_nlink > 1) {
        ::close(fd);
        return problem("it has " + std::to_string(st.st_nlink) + " hard links; remove the other ones");
    }
    std::string text = historyLine(entry) + "\n";
    if (!endsWithLineFeed(fd, st.st_size)) text.insert(0, "\n");
    if (!detail::writeAll(fd, text)) {
        const int cause = errno;
        // A half-written line would damage the next one appended after it.
        if (::ftruncate(fd, st.st_size) != 0) { /* the reader skips the damaged line */ }
        ::close(fd);
        return problem(std::strerror(cause));
    }
    if (::close(fd) != 0) return problem(std::strerror(errno));
    return std::nullopt;
}

namespace {

// Parses the lines of `text` (which starts at line `firstNumber`) into `result`, skipping and
// reporting the damaged ones.
void parseLines(std::string_view text, std::size_t firstNumber, const fs::path& file, HistoryRead& result) {
    std::size_t start = 0;
    for (std::size_t number = firstNumber; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        std::string why;
        if (auto entry = parseHistoryLine(line, &why))
            result.entries.push_back(std::move(*entry));
        else
            result.warnings.push_back((firstNumber == 1 ? "line " + std::to_string(number) + " of the history in "
                                                        : "a line of the history in ") +
                                      file.string() + " was skipped (" + why + ")");
    }
}

}  // namespace

HistoryRead History::readLast(std::optional<std::size_t> count) const {
    HistoryRead result;
    const auto fail = [&](const std::string& why) {
        result.problem = "the history in " + file_.string() + " could not be read (" + why + ")";
        result.entries.clear();
        return result;
    };
    struct stat there {};
    if (::lstat(file_.c_str(), &there) != 0) return errno == ENOENT ? result : fail(std::strerror(errno));
    // A reader takes the lock too when it can, so that it never sees a line being written; a
    // history it may only read is read without it.
    const int lock = detail::lockFile(lockFile(), true, nullptr, nullptr);
    const detail::Close unlock{lock};
    struct stat st {};
    std::string why;
    const int fd = detail::openRegular(file_, O_RDONLY, st, why);
    if (fd < 0) return fail(why);
    const detail::Close close{fd};

    // Whole, or from the end back in blocks until the lines asked for are in (one more line feed
    // than entries: the first line of the block may be cut).
    const off_t size = st.st_size;
    off_t start = size;
    std::string text;
    constexpr off_t kBlock = 64 * 1024;
    while (start > 0) {
        const off_t from = count ? std::max<off_t>(0, start - kBlock) : 0;
        std::string block(static_cast<std::size_t>(start - from), '\0');
        if (!detail::readAt(fd, block.data(), block.size(), from)) return fail(std::strerror(errno));
        text.insert(0, block);
        start = from;
        if (count && static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) > *count + 1) {
            // Enough lines, even if some of them are damaged and skipped? Read on only as needed.
            HistoryRead probe;
            const auto cut = text.find('\n');
            parseLines(std::string_view(text).substr(cut + 1), 2, file_, probe);
            if (probe.entries.size() >= *count) break;
        }
    }
    std::string_view lines = text;
    if (start > 0) lines.remove_prefix(text.find('\n') + 1);
    parseLines(lines, start == 0 ? 1 : 2, file_, result);
    if (count && result.entries.size() > *count)
        result.entries.erase(result.entries.begin(), result.entries.end() - static_cast<std::ptrdiff_t>(*count));
    return result;
}

HistoryRead History::read() const { return readLast(std::nullopt); }

std::vector<HistoryEntry> History::latest(std::size_t count) const {
    auto entries = readLast(count).entries;
    std::reverse(entries.begin(), entries.end());
    return entries;
}

}  // namespace quillmere::store
