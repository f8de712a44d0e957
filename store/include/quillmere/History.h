#pragma once
// The history of cleans: one JSON line per clean (by the app, the command line or a schedule) in
// a file of the user's state folder. Several processes append at once, so every append holds an
// exclusive flock on a file beside it and writes whole lines only; a line that cannot be read
// back is skipped and reported, never fatal.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/Records.h"

namespace quillmere::store {

/// One clean as the history keeps it.
/// A tool's own clean command as the history keeps it.
struct HistoryCommand {
    std::string rule;
    std::string command;
    std::int32_t status = 0;
    bool timedOut = false;
    std::int64_t freedBytes = 0;  ///< measured change of its cache folder
    std::string output;           ///< the end of what it printed, at most 2 KiB
    bool operator==(const HistoryCommand&) const = default;
};

struct HistoryEntry {
    std::chrono::system_clock::time_point time;
    /// "app", "cli", "schedule", or "threshold" for a scheduled clean that ran because the disk's
    /// free space or its forecast called for it. Any other text (a later origin) is kept as it is.
    std::string origin;
    bool dryRun = false;
    std::int64_t freedBytes = 0;  ///< what was (or, in a dry run, would have been) freed
    std::int64_t items = 0;       ///< items removed (or counted)
    std::int64_t failures = 0;    ///< items that could not be removed
    std::int64_t trashedItems = 0;  ///< items moved to the Trash (or, in a dry run, that would be)
    std::int64_t trashedBytes = 0;  ///< their scanned size; not part of `freedBytes`
    /// Free bytes of the home folder's volume before and after the clean; absent when unreadable.
    std::optional<std::int64_t> freeBefore;
    std::optional<std::int64_t> freeAfter;
    /// The volume both were read on (ostrel::VolumeSpace::id); absent on lines written before it
    /// was recorded, and when the two readings were of different volumes.
    std::optional<std::uint64_t> volumeID = std::nullopt;
    /// The clean's own name (see newCleanID); empty on lines written before cleans had one.
    std::string id;
    /// What went to the Trash, each with its place there and its identity, for putting it back.
    /// Items that went inside another one are not listed: they come back with it.
    std::vector<ostrel::TrashedItem> trashed;
    /// The tools' own clean commands that ran; absent on lines written before they existed.
    std::vector<HistoryCommand> commands{};
    bool operator==(const HistoryEntry&) const = default;
};

/// A put-back of items a clean had moved to the Trash, as the history keeps it.
struct PutBackEntry {
    std::chrono::system_clock::time_point time;
    std::string origin;   ///< "app" or "cli"
    std::string cleanID;  ///< the clean whose items came back
    /// The original paths of the items that came back.
    std::vector<std::filesystem::path> paths;
    bool operator==(const PutBackEntry&) const = default;
};

/// A fresh clean id: the UTC time to the second and a random part, "20261216-150405-3f9a1c".
std::string newCleanID(std::chrono::system_clock::time_point time);
/// Whether `id` has the form of a clean id: 1 to 64 ASCII letters, digits, "-" and "_".
bool validCleanID(std::string_view id);

/// The entry as one line of JSON without the line feed. Times are UTC with milliseconds; paths
/// that are not UTF-8 are stored escaped (see ostrel/StoredString.h).
std::string historyLine(const HistoryEntry& entry);
std::string historyLine(const PutBackEntry& entry);

/// UTC to the millisecond, as the history writes its times: "2026-12-16T15:04:05.123Z".
std::string utcTimeText(std::chrono::system_clock::time_point time);
/// The time of a text that utcTimeText wrote (milliseconds, "Z"), or nothing for any other text.
std::optional<std::chrono::system_clock::time_point> parseUtcTime(const std::string& text);
/// Whether the day exists in the calendar (2026-02-30 does not).
bool validDate(int year, int month, int day);
/// The entry of one line, or nothing with `*why` saying what is wrong with it.
std::optional<HistoryEntry> parseHistoryLine(std::string_view line, std::string* why);

/// What a read of the history found.
struct HistoryRead {
    std::vector<HistoryEntry> entries;  ///< in file order (oldest first)
    std::vector<PutBackEntry> putBacks;  ///< in file order, each of its own line
    /// One sentence per damaged line (file, line number, reason); those lines were skipped.
    std::vector<std::string> warnings;
    /// Set when the file exists but cannot be read; `entries` is then empty.
    std::optional<std::string> problem;
};

class History {
public:
    /// The user's own history: $XDG_STATE_HOME/quillmere/history.jsonl on Linux (an absolute
    /// XDG_STATE_HOME, else ~/.local/state), ~/Library/Application Support/Quillmere/history.jsonl
    /// on macOS.
    static std::filesystem::path defaultFile();

    explicit History(std::filesystem::path file = defaultFile());

    const std::filesystem::path& file() const { return file_; }
    /// The file whose exclusive flock every writer of the history, and of the state kept beside it,
    /// holds while it writes: the history's name followed by ".lock".
    std::filesystem::path lockFile() const;

    /// Appends one line under the lock, creating the file (0600) and its folders as needed. A line
    /// left unfinished by an earlier writer is closed first, so that the new one stays whole; a
    /// write that fails part-way is taken back. A history that is not a regular file, is a symbolic
    /// link or has a second hard link is not appended to. Returns the error sentence (naming the
    /// file) when nothing could be appended.
    std::optional<std::string> append(const HistoryEntry& entry) const;
    /// The same for a put-back.
    std::optional<std::string> append(const PutBackEntry& entry) const;

    /// Every readable entry. A missing file is an empty history; anything but a regular file (a
    /// FIFO, a link, a folder) is a `problem`, found without waiting on it.
    HistoryRead read() const;
    /// The same for the last `count` readable entries only (all of them when none is given),
    /// reading the file from its end no further back than they need.
    HistoryRead readLast(std::optional<std::size_t> count) const;

    /// The last `count` readable entries, newest first (see readLast).
    std::vector<HistoryEntry> latest(std::size_t count) const;

private:
    std::optional<std::string> appendLine(const std::string& line) const;

    std::filesystem::path file_;
};

}  // namespace quillmere::store
