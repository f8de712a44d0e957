/*
 * Keeps the history as a text file of one JSON object per line, where a line records either a
 * clean or a put-back and the key "putBackOf" tells the two apart. Writing goes from an entry
 * through historyLine to appendLine, which adds the line under a lock file beside the history.
 * Reading goes through readLast, which loads the whole file or only blocks from its end, and hands
 * the text to parseLines. A damaged line becomes a warning and does not stop the lines after it
 * from being read. The line writers and parsers must change together, and fields added over time
 * stay optional so that older lines still parse.
 */
#include "quillmere/History.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <nlohmann/json.hpp>

#include "LockFile.h"
#include "StateFile.h"
#include "StoredJson.h"
#include "ostrel/System.h"
#include "ostrel/SystemCalls.h"
#include "ostrel/Translatable.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace quillmere::store {
namespace {

// Whether the file's last byte is a line feed (true for an empty file too).
bool endsWithLineFeed(int fd, off_t size) {
    // An empty file has no unfinished line, so the first entry gets no line feed before it.
    if (size == 0) return true;
    char last = 0;
    // A read that fails counts as a missing line feed. The cost is at most a blank line in the
    // history, which parseLines skips.
    return ::pread(fd, &last, 1, size - 1) == 1 && last == '\n';
}

}  // namespace


namespace {

using detail::readPath;
using detail::storedPath;
using detail::unsignedNumber;
using detail::wholeNumber;

// An empty trashInfo and a missing birthTime are written as null, which parseTrashed reads back as
// not set. Each other field is always written, because parseTrashed refuses an item that lacks
// one.
json trashedJson(const ostrel::TrashedItem& item) {
    return {{"path", storedPath(item.url)},
            {"bytes", item.bytes},
            {"trashedAs", storedPath(item.trashedAs)},
            {"place", storedPath(item.place)},
            {"trashInfo", item.trashInfo.empty() ? json(nullptr) : storedPath(item.trashInfo)},
            {"device", item.device},
            {"inode", item.inode},
            {"birthTime", item.birthTime ? json(*item.birthTime) : json(nullptr)}};
}

// Gives back a complete item or nothing. Only trashInfo and birthTime may be absent or null; a
// value of the wrong kind in either still refuses the item, and parseClean then refuses the whole
// line.
std::optional<ostrel::TrashedItem> parseTrashed(const json& value) {
    if (!value.is_object()) return std::nullopt;
    ostrel::TrashedItem item;
    // Writes to `into` only after a successful read, and gives the same false for a missing key as
    // for an unreadable path.
    const auto path = [&](const char* key, fs::path& into) {
        const auto it = value.find(key);
        const auto read = it == value.end() ? std::nullopt : readPath(*it);
        if (read) into = *read;
        return read.has_value();
    };
    if (!path("path", item.url) || !path("trashedAs", item.trashedAs) || !path("place", item.place)) return std::nullopt;
    const auto info = value.find("trashInfo");
    if (info != value.end() && !info->is_null() && !path("trashInfo", item.trashInfo)) return std::nullopt;
    const auto bytes = value.find("bytes");
    const auto device = value.find("device");
    const auto inode = value.find("inode");
    if (bytes == value.end() || device == value.end() || inode == value.end()) return std::nullopt;
    const auto b = wholeNumber(*bytes);
    const auto d = unsignedNumber(*device);
    const auto i = unsignedNumber(*inode);
    if (!b || !d || !i) return std::nullopt;
    item.bytes = *b;
    item.device = *d;
    item.inode = *i;
    // Lines written before birth times were recorded have none: such an item is never taken as
    // already put back on its device and inode alone.
    if (const auto born = value.find("birthTime"); born != value.end() && !born->is_null()) {
        const auto t = wholeNumber(*born);
        if (!t) return std::nullopt;
        item.birthTime = *t;
    }
    return item;
}

}  // namespace

// Checks a date against the calendar, leap years included: 2024-02-29 passes, 2023-02-29 does not.
bool validDate(int year, int month, int day) {
    using namespace std::chrono;
    // Must come before the conversions below: chrono's month and day keep only small values
    // reliably, so an int far out of range could turn into a valid one.
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                          std::chrono::day{static_cast<unsigned>(day)}}
        .ok();
}

// Gives UTC with exactly three digits of milliseconds, the form in which both kinds of history
// line store their time and which newCleanID cuts apart by position.
std::string utcTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Rounds down, not towards zero, so that the milliseconds are never negative. One millisecond
    // before 1970 becomes second -1 plus 999 ms, written 1969-12-31T23:59:59.999Z.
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

// The id is the UTC second followed by six random hex digits, so that ids sort by time and two
// cleans in the same second still differ in all likelihood. The time in the comment below gives
// "20261216-150405-" and the digits, 22 characters that validCleanID accepts. The fixed offsets
// rely on a four-digit year.
std::string newCleanID(std::chrono::system_clock::time_point time) {
    const std::string utc = utcTimeText(time);  // 2026-12-16T15:04:05.123Z
    std::string id = utc.substr(0, 4) + utc.substr(5, 2) + utc.substr(8, 2) + "-" + utc.substr(11, 2) +
                     utc.substr(14, 2) + utc.substr(17, 2) + "-";
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device random;
    const unsigned bits = random();
    // Uses the low 24 bits, lowest digit first: bits of 0xab12cd append "dc21ba".
    for (int i = 0; i < 6; ++i) id += hex[(bits >> (4 * i)) & 0xF];
    return id;
}

// Accepts 1 to 64 ASCII letters, digits, "-" and "_". The ranges are spelled out so that the
// locale has no say, and an id can hold no space, quote, dot or path separator.
bool validCleanID(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Optional parts follow two conventions: free space that is not known is written as null, while an
// empty id, volume, command list or Trash list is left out. parseClean relies on both. Keys keep
// the order in which they are added here, because the JSON type is the ordered one.
std::string historyLine(const HistoryEntry& entry) {
    const auto optional = [](const std::optional<std::int64_t>& n) { return n ? json(*n) : json(nullptr); };
    json line = {{"time", utcTimeText(entry.time)}};
    // An empty id must be left out: parseClean refuses "" as an id and would drop the whole line
    // with it.
    if (!entry.id.empty()) line["id"] = entry.id;
    line.update(json{{"origin", entry.origin},
                       {"dryRun", entry.dryRun},
                       {"freedBytes", entry.freedBytes},
                       {"items", entry.items},
                       {"failures", entry.failures},
                       {"trashedItems", entry.trashedItems},
                       {"trashedBytes", entry.trashedBytes},
                       {"freeBefore", optional(entry.freeBefore)},
                       {"freeAfter", optional(entry.freeAfter)}});
    if (entry.volumeID) line["volumeId"] = *entry.volumeID;
    if (!entry.commands.empty()) {
        json commands = json::array();
        for (const auto& run : entry.commands)
            commands.push_back({{"rule", run.rule}, {"command", run.command}, {"status", run.status},
                                {"timedOut", run.timedOut}, {"freedBytes", run.freedBytes}, {"output", run.output}});
        line["commands"] = std::move(commands);
    }
    if (!entry.trashed.empty()) {
        json trashed = json::array();
        for (const auto& item : entry.trashed) trashed.push_back(trashedJson(item));
        line["trashed"] = std::move(trashed);
    }
    // The indent of -1 keeps the object on one line, and line feeds inside strings are escaped, so
    // one entry is one line of the file. Bytes that are not valid UTF-8, which a tool's output may
    // hold, are replaced; the default handler would throw instead.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The key "putBackOf" is what makes this line a put-back to the reader, so a clean's line must
// never carry it.
std::string historyLine(const PutBackEntry& entry) {
    json paths = json::array();
    for (const auto& path : entry.paths) paths.push_back(storedPath(path));
    const json line = {{"time", utcTimeText(entry.time)},
                       {"origin", entry.origin},
                       {"putBackOf", entry.cleanID},
                       {"putBack", std::move(paths)}};
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// The time and origin every line has; false with `why` set when either is damaged.
bool parseCommon(const json& value, std::chrono::system_clock::time_point& when, std::string& from, std::string* why) {
    // `why` may be null when the caller only wants to know whether the line is valid; the same
    // holds for the other parsers here.
    const auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    const auto time = value.find("time");
    if (time == value.end() || !time->is_string()) return fail("\"time\" is missing");
    const auto parsed = parseUtcTime(time->get<std::string>());
    if (!parsed) return fail("\"time\" is not a UTC time");
    when = *parsed;
    const auto origin = value.find("origin");
    if (origin == value.end() || !origin->is_string()) return fail("\"origin\" is missing");
    from = origin->get<std::string>();
    return true;
}

// The caller must have found "putBackOf" in the object already, since `of` is used below without a
// check for a missing key. parseLines does so before it calls this.
std::optional<PutBackEntry> parsePutBack(const json& value, std::string* why) {
    const auto fail = [&](const std::string& reason) -> std::optional<PutBackEntry> {
        if (why) *why = reason;
        return std::nullopt;
    };
    PutBackEntry entry;
    if (!parseCommon(value, entry.time, entry.origin, why)) return std::nullopt;
    const auto of = value.find("putBackOf");
    if (!of->is_string() || !validCleanID(of->get<std::string>())) return fail("\"putBackOf\" is not a clean id");
    entry.cleanID = of->get<std::string>();
    const auto paths = value.find("putBack");
    if (paths == value.end() || !paths->is_array()) return fail("\"putBack\" is not a list of paths");
    for (const auto& path : *paths) {
        // One unreadable path refuses the whole entry, so a put-back is never reported with only
        // part of its paths.
        auto read = readPath(path);
        if (!read) return fail("\"putBack\" is not a list of paths");
        entry.paths.push_back(std::move(*read));
    }
    return entry;
}

// Fields that older lines lack may be absent, but a field that is present with the wrong kind of
// value refuses the line. "time", "origin", "dryRun", "freedBytes", "items" and "failures" are
// required; unknown keys are ignored.
std::optional<HistoryEntry> parseClean(const json& value, std::string* why) {
    const auto fail = [&](const std::string& reason) -> std::optional<HistoryEntry> {
        if (why) *why = reason;
        return std::nullopt;
    };
    HistoryEntry entry;
    if (!parseCommon(value, entry.time, entry.origin, why)) return std::nullopt;
    // Lines written before cleans had an id have none.
    if (const auto id = value.find("id"); id != value.end()) {
        if (!id->is_string() || !validCleanID(id->get<std::string>())) return fail("\"id\" is not a clean id");
        entry.id = id->get<std::string>();
    }
    if (const auto trashed = value.find("trashed"); trashed != value.end()) {
        if (!trashed->is_array()) return fail("\"trashed\" is not a list");
        for (const auto& item : *trashed) {
            auto read = parseTrashed(item);
            if (!read) return fail("an item of \"trashed\" is damaged");
            entry.trashed.push_back(std::move(*read));
        }
    }
    if (const auto commands = value.find("commands"); commands != value.end()) {
        if (!commands->is_array()) return fail("\"commands\" is not a list");
        for (const auto& run : *commands) {
            // A null pointer stands for a run that is no object, a missing key or a value that is
            // no string, so that one condition below can refuse all three.
            const auto text = [&](const char* key) -> const json* {
                const auto it = run.is_object() ? run.find(key) : run.end();
                return it != run.end() && it->is_string() ? &*it : nullptr;
            };
            const auto* rule = text("rule");
            const auto* command = text("command");
            const auto* output = text("output");
            const auto number = [&](const char* key) -> std::optional<std::int64_t> {
                const auto it = run.is_object() ? run.find(key) : run.end();
                return it != run.end() ? detail::wholeNumber(*it) : std::nullopt;
            };
            // A missing or unreadable status becomes 2147483648, one above the 32-bit range, and
            // so fails the same range check as a stored number that is too large. The sum is made
            // in 64 bits and cannot overflow.
            const std::int64_t status = number("status").value_or(std::int64_t{INT32_MAX} + 1);
            const auto freed = number("freedBytes");
            const auto timed = run.is_object() ? run.find("timedOut") : run.end();
            if (!rule || !command || !output || status < INT32_MIN || status > INT32_MAX || !freed ||
                timed == run.end() || !timed->is_boolean())
                return fail("an item of \"commands\" is damaged");
            entry.commands.push_back({rule->get<std::string>(), command->get<std::string>(),
                                      static_cast<std::int32_t>(status), timed->get<bool>(), *freed,
                                      output->get<std::string>()});
        }
    }
    const auto dryRun = value.find("dryRun");
    if (dryRun == value.end() || !dryRun->is_boolean()) return fail("\"dryRun\" is not true or false");
    entry.dryRun = dryRun->get<bool>();
    // Pairs each key with the field it fills, so that the reason for a refusal can name the key.
    // These three are required, unlike the two loops that follow.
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
    // Absent and null both leave the field unset, which means that the free space is not known; it
    // must not turn into 0.
    for (auto [key, field] : {std::pair{"freeBefore", &entry.freeBefore}, std::pair{"freeAfter", &entry.freeAfter}}) {
        const auto it = value.find(key);
        if (it == value.end() || it->is_null()) continue;
        const auto n = detail::wholeNumber(*it);
        if (!n) return fail(std::string("\"") + key + "\" is not a whole number");
        *field = *n;
    }
    if (const auto id = value.find("volumeId"); id != value.end() && !id->is_null()) {
        entry.volumeID = detail::unsignedNumber(*id);
        if (!entry.volumeID) return fail("\"volumeId\" is not a whole number from 0 up");
    }
    return entry;
}

// Either kind of line, parsed once.
std::optional<json> parseObject(std::string_view line, std::string* why) {
    // Text that does not parse leaves its reason in `why`. The object check after it covers valid
    // JSON such as 42 or [], in which the callers could not look up keys.
    auto value = ostrel::parseBoundedJson<json>(line, detail::kDocumentBounds, why);
    if (value && !value->is_object()) {
        if (why) *why = "it is not a JSON object";
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Parses a single line that must be a clean. A put-back is turned away by its key first, so that
// the reason says what the line is and not which field of a clean it lacks.
std::optional<HistoryEntry> parseHistoryLine(std::string_view line, std::string* why) {
    const auto value = parseObject(line, why);
    if (!value) return std::nullopt;
    if (value->contains("putBackOf")) {
        if (why) *why = "it records a put-back, not a clean";
        return std::nullopt;
    }
    return parseClean(*value, why);
}

fs::path History::defaultFile() { return ostrel::platform::stateFolder() / "history.jsonl"; }

History::History(fs::path file) : file_(std::move(file)) {}

// Beside the history rather than on it, so that the file itself can be replaced or removed by hand
// without confusing a waiting writer.
fs::path History::lockFile() const { return file_.string() + ".lock"; }

// Both overloads return the problem as a sentence, or nothing when the line was written.
std::optional<std::string> History::append(const HistoryEntry& entry) const { return appendLine(historyLine(entry)); }

std::optional<std::string> History::append(const PutBackEntry& entry) const { return appendLine(historyLine(entry)); }

// The order matters: take the lock, open the file and learn its size, check its links, write, then
// close. On a failed write the file is cut back to the size learned at the start.
std::optional<std::string> History::appendLine(const std::string& line) const {
    const auto problem = [&](const std::string& why) {
        return "the clean could not be added to the history in " + file_.string() + " (" + why + ")";
    };
    std::string lockError;
    const int lock = detail::lockFile(lockFile(), true, nullptr, &lockError);
    if (lock < 0) return problem(lockError);
    // Holds the lock until the function returns. Other writers that take it cannot move the end of
    // the file meanwhile, so st.st_size is both the place to look for the last line feed and the
    // length to cut back to.
    const detail::Close unlock{lock};

    struct stat st {};
    std::string why;
    // Opened for reading as well because endsWithLineFeed looks at the last byte. O_APPEND puts
    // the text at the end, and O_CREAT starts a history that does not exist yet.
    const int fd = detail::openRegular(file_, O_RDWR | O_APPEND | O_CREAT, st, why);
    if (fd < 0) return problem(why);
    // Another name of the same file may be one the user never meant to be written (a hard link
    // someone else made in a folder they can write); appending would change that file too.
    if (st.st_nlink > 1) {
        ::close(fd);
        return problem("it has " + std::to_string(st.st_nlink) + " hard links; remove the other ones");
    }
    std::string text = line + "\n";
    // A last line without its line feed, left by an interrupted write or an edit by hand, is ended
    // first. Otherwise the new entry would be joined to it and both would be lost as one damaged
    // line.
    if (!endsWithLineFeed(fd, st.st_size)) text.insert(0, "\n");
    if (!detail::writeAll(fd, text)) {
        // Saved at once, because ftruncate and close may change errno before the message is made.
        const int cause = errno;
        // A half-written line would damage the next one appended after it.
        if (ostrel::sys::ftruncate(fd, st.st_size) != 0) { /* the reader skips the damaged line */ }
        ::close(fd);
        return problem(std::strerror(cause));
    }
    // Some file systems report a failed write only at close, so its result decides whether the
    // entry counts as recorded.
    if (::close(fd) != 0) return problem(std::strerror(errno));
    return std::nullopt;
}

namespace {

// Parses the lines of `text` (which starts at line `firstNumber`) into `result`, skipping and
// reporting the damaged ones.
void parseLines(std::string_view text, std::size_t firstNumber, const fs::path& file, HistoryRead& result) {
    // A `firstNumber` of 1 means that `text` starts at the top of the file, so warnings can give
    // line numbers. Any other value means that the start is not known, and the warnings then name
    // no number.
    std::size_t start = 0;
    for (std::size_t number = firstNumber; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its line feed; it is parsed like the others, and `start` then
        // passes the end and stops the loop.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Blank lines give no warning but are still counted, so the numbers match what an editor
        // shows.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        std::string why;
        const auto value = parseObject(line, &why);
        std::optional<PutBackEntry> putBack;
        std::optional<HistoryEntry> entry;
        // The key decides the kind before any field is read, so a damaged put-back is reported as
        // such and never tried as a clean.
        if (value && value->contains("putBackOf"))
            putBack = parsePutBack(*value, &why);
        else if (value)
            entry = parseClean(*value, &why);
        if (putBack)
            result.putBacks.push_back(std::move(*putBack));
        else if (entry)
            result.entries.push_back(std::move(*entry));
        else
            result.warnings.push_back((firstNumber == 1 ? "line " + std::to_string(number) + " of the history in "
                                                        : "a line of the history in ") +
                                      file.string() + " was skipped (" + why + ")");
    }
}


}  // namespace

// Gives the last `count` cleans in file order, oldest first, or all of them without a count.
// Put-backs and damaged lines do not count towards it, so more lines than `count` may have to be
// read.
HistoryRead History::readLast(std::optional<std::size_t> count) const {
    HistoryRead result;
    const auto fail = [&](const std::string& why) {
        result.problem = ostrel::words("History", OSTREL_TRANSLATABLE("History", "the history in %1 could not be read (%2)"),
                                       {file_.string(), why});
        result.entries.clear();
        return result;
    };
    struct stat there {};
    // A history that does not exist is an empty one, not a problem. lstat looks at the name
    // itself, so a symbolic link to nothing is not taken for a missing history.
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
        // Without a count the first round takes the whole file. With one, a file of 150000 bytes
        // is read from 84464, then from 18928, then from 0, as far as needed.
        const off_t from = count ? std::max<off_t>(0, start - kBlock) : 0;
        std::string block(static_cast<std::size_t>(start - from), '\0');
        if (!detail::readAt(fd, block.data(), block.size(), from)) return fail(std::strerror(errno));
        // Blocks arrive from the end of the file backwards, so each goes in front to keep `text`
        // one unbroken stretch up to the end.
        text.insert(0, block);
        start = from;
        // Counting line feeds is a cheap test before the parse. For a count of 3 it takes at least
        // five: the first ends the line that may be cut, and four whole lines remain.
        if (count && static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) > *count + 1) {
            // Enough lines, even if some of them are damaged and skipped? Read on only as needed.
            HistoryRead probe;
            const auto cut = text.find('\n');
            // Parses without the line that may be cut, only to count the cleans. The probe's
            // warnings are dropped with it; the final parse below makes them again, so none is
            // reported twice.
            parseLines(std::string_view(text).substr(cut + 1), 2, file_, probe);
            if (probe.entries.size() >= *count) break;
        }
    }
    std::string_view lines = text;
    // A start above 0 means that the loop stopped early, so the first line may be cut and is
    // dropped. A line feed is sure to be there, since the loop stops early only after counting
    // some.
    if (start > 0) lines.remove_prefix(text.find('\n') + 1);
    parseLines(lines, start == 0 ? 1 : 2, file_, result);
    // A block usually holds more cleans than were asked for, so the oldest are cut off. Put-backs
    // and warnings stay for all the lines that were parsed.
    if (count && result.entries.size() > *count)
        result.entries.erase(result.entries.begin(), result.entries.end() - static_cast<std::ptrdiff_t>(*count));
    return result;
}

HistoryRead History::read() const { return readLast(std::nullopt); }

// Newest first, by place in the file and not by time. The problem and the warnings are not passed
// on, so an empty list can also mean a history that could not be read.
std::vector<HistoryEntry> History::latest(std::size_t count) const {
    auto entries = readLast(count).entries;
    std::reverse(entries.begin(), entries.end());
    return entries;
}

}  // namespace quillmere::store
