#pragma once
// What the command prints: the JSON documents for scripts and the plain text for people.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/Cleaner.h"
#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"
#include "quillmere/History.h"
#include "quillmere/Wording.h"

namespace quillmere {

/// "2026-12-16T15:04:05.123Z": UTC, milliseconds, earlier times rounded toward the past.
std::string isoTime(ostrel::TimePoint time);

/// The document, indented, with every invalid UTF-8 byte written as U+FFFD, and a final line feed.
std::string dumpJson(const nlohmann::ordered_json& document);

/// Writes `text` to standard output and flushes it. On failure, says so on standard error (with
/// the system's reason) and returns false.
bool writeOut(const std::string& text);

/// Each rule says whether it is `available` on the environment's platform.
nlohmann::ordered_json scanJson(const std::vector<ostrel::RuleScan>& scans, const ostrel::CleanerSettings& settings,
                                const ostrel::CleanerEnvironment& env, ostrel::TimePoint scannedAt);
/// What a clean adds to its report.
struct CleanOutcome {
    /// The stored total after the clean; absent when it could not be read.
    std::optional<std::int64_t> lifetimeSaved;
    /// Why nothing was scanned: "free space 84.2 GB is above 20 GB".
    std::optional<std::string> skippedBecause;
    /// Why a clean until some free space stopped before its last item.
    std::optional<std::string> stoppedBecause;
    /// Items a clean until some free space left because they lie on another volume than the one
    /// it measures.
    std::vector<std::filesystem::path> otherVolume = {};
    /// The history id of the clean, once recorded: what `restore --clean` names.
    std::string cleanID = {};
};

nlohmann::ordered_json cleanJson(const ostrel::CleanReport& report, const CleanOutcome& outcome);
/// `out` with a "roots" array: how the scan judged each root and mount ({role, path, trusted, reason}).
nlohmann::ordered_json withRoots(nlohmann::ordered_json out, const std::vector<ostrel::RootStatus>& roots);
nlohmann::ordered_json rulesJson(const std::vector<ostrel::CleanRule>& rules, const ostrel::CleanerSettings& settings,
                                 const ostrel::CleanerEnvironment& env);

/// Byte counts as people read them, with the number separators of the user's locale.
struct TextStyle {
    std::string decimalPoint = ".";
    std::string groupSeparator = ",";

    /// The separators of the current C locale (call setlocale first).
    static TextStyle fromLocale();
    std::string bytes(std::int64_t count) const;
    /// A change of size with its sign: "+3.29 GB", "-12 MB", "+0 MB".
    std::string signedBytes(std::int64_t change) const;
};

// Worded once for both front ends.
using store::itemCount;

/// The rule's title, or the id itself for a rule the catalogue does not hold.
const std::string& titleOf(const std::string& ruleID);
/// `text` padded with spaces to `width` bytes, after it or before it.
std::string padRight(std::string text, std::size_t width);
std::string padLeft(const std::string& text, std::size_t width);

/// One line per scan: on/off mark, title, size, item count and the blocked reason, or "[-]", the
/// title and unavailableText for a rule not available here; then the total and the selected size.
/// A scan with items taken only when chosen shows what a clean takes of it: "293.6 MB of
/// 796.9 MB  2 of 3 items".
std::string scanText(const std::vector<ostrel::RuleScan>& scans, const ostrel::CleanerSettings& settings,
                     const ostrel::CleanerEnvironment& env, const TextStyle& style);

/// What a clean of these scans would remove (or, `toTrash`, move to the Trash), rule by rule, and
/// which rules it leaves out.
std::string cleanPreviewText(const std::vector<ostrel::RuleScan>& scans, const TextStyle& style, bool toTrash = false);

/// One rule's part of a clean as it finishes: "Removed JetBrains Cache: 2 items, 1.2 MB".
std::string cleanProgressLine(const ostrel::RuleScan& scan, const ostrel::CleanReport& part, const TextStyle& style);

/// Freed size, removed count, what went to the Trash and the change of the disk's free space on
/// one line (with the reason on the next when the two figures differ), whether it was interrupted
/// or stopped early, rules and excluded items left out, every failure with its message and the
/// stored total (left out when it could not be read); for a skipped clean only why it was skipped
/// and the total.
std::string cleanText(const ostrel::CleanReport& report, const CleanOutcome& outcome, const TextStyle& style);

/// The history entries as stored, oldest first.
nlohmann::ordered_json historyJson(const std::vector<store::HistoryEntry>& entries);
/// One line per clean in local time: "2026-12-16 15:04  schedule  freed 1.2 GB, 3 items; free
/// 10 GB -> 11.2 GB", with what went to the Trash ("moved 2 items (3.19 GB) to the Trash") and then
/// the clean's id in brackets.
std::string historyText(const std::vector<store::HistoryEntry>& entries, const TextStyle& style);

/// One line per rule: on/off mark ("[-]" and unavailableText when not available here), id,
/// title and the applications that block it.
std::string rulesText(const std::vector<ostrel::CleanRule>& rules, const ostrel::CleanerSettings& settings,
                      const ostrel::CleanerEnvironment& env);

}  // namespace quillmere
