#pragma once
// The words both front ends use for the same facts: item counts, a clean in the history, the
// forecast of the home volume, a rule that cannot run here. Each front end writes bytes its own
// way (the locale's separators, a terminal's) and joins and cases these parts itself; the parts
// are worded here once, so that the app and the command line never say one fact two ways. Parts
// start in lower case unless they start a line on their own.

#include <cstdint>
#include <functional>
#include <string>

#include "ostrel/Records.h"
#include "quillmere/CleanSession.h"
#include "quillmere/History.h"
#include "quillmere/Restore.h"

namespace quillmere::store {

/// A byte count as the front end writes it ("1.2 GB").
using BytesText = std::function<std::string(std::int64_t)>;

/// "1 item", "3 items"; a count below 0 counts as 0.
std::string itemCount(std::int64_t count);
/// "2 of 3 items", "0 of 1 item": the part of a rule's items that a clean takes.
std::string itemCountOf(std::int64_t part, std::int64_t total);

/// Why a rule whose tools this platform lacks has no items: "Not available on Linux"; on macOS
/// what it can lack is the simulator tool.
std::string unavailableText(ostrel::OperatingSystem platform);

/// When the home volume is full at the rate it fills: "full in about 9 days at this rate", "full
/// within a day at this rate", "full in more than ten years at this rate".
std::string fullAtThisRate(double daysUntilFull);

/// What a clean in the history did, without its time and origin: "freed 1.2 GB, 3 items",
/// "dry run, would free 6 MB, 2 items", "moved 2 items (1 GB) to the Trash", each with ", 1 could
/// not be removed" when items failed.
std::string cleanSummary(const HistoryEntry& entry, const BytesText& bytes);

/// Why a clean removed nothing at all, as the fact both front ends start from: "another clean is
/// running", "the settings changed since the scan", or the store's or the lock's own sentence.
/// Each front end adds what its user can do about it. Empty for Refusal::none and declined.
std::string refusalReason(Refusal refusal, const std::string& reason);

/// What a put-back did, counted: "put back 3 items", "would put back 2 of 3 items" in a dry run,
/// then `from` when given (" from the clean of 15:04"), "; 1 already put back before" and "; 1
/// could not come back and stays where it is". Nothing of a put-back that was refused as a whole.
std::string putBackSummary(const PutBackReport& report, const std::string& from = {});

}  // namespace quillmere::store
