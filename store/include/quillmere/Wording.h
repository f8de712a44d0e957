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

// ---------------------------------------------------------------------------------------------
// Whole sentences both front ends say of the same fact. Each is one literal with numbered
// placeholders (%1, %2; a count as %n), filled here, so that a translation can take the whole
// sentence. Like the parts above they start in lower case; a front end capitalises a sentence
// that starts a line, and adds after it, as a sentence of its own, what its user can do.

/// `text` as the start of a line: its first letter in upper case (an ASCII one; others stay).
std::string startOfLine(std::string text);

/// A clean that removed nothing at all: "another clean is running; nothing was removed.", "the
/// settings changed since the scan; nothing was removed.", or the store's or the lock's own
/// sentence before "; nothing was removed."; "nothing was removed." when declined or without a reason.
std::string cleanRefused(Refusal refusal, const std::string& reason);

/// A put-back that brought nothing back: "a clean is running; nothing was put back.", or `reason`
/// before "; nothing was put back."; "nothing was put back." without one.
std::string putBackRefused(PutBackRefusal refusal, const std::string& reason);

/// Why nothing came back from one clean, when it is about that clean, without a closing stop:
/// "no clean with the id 3f2a is in the history" (`askedID`; without one "no clean in the history
/// moved items to the Trash"), "nothing to put back from `from`: it was a dry run: …", "nothing was
/// put back from `from`: its history line is damaged …". Empty for the other refusals.
std::string putBackRefusedFrom(const PutBackReport& report, const std::string& from, const std::string& askedID);

/// A clean that stopped before its end (Cancel, an interrupt): "interrupted: the remaining items
/// were left untouched."
std::string cleanInterrupted();

/// Stored settings that could not be read: `problem` before "; using the defaults.".
std::string usingDefaults(const std::string& problem);

/// A plan written to `file`: "wrote the plan of 3 items (1.2 GB) to /tmp/p.json; quillmere clean
/// --apply /tmp/p.json removes exactly these items."
std::string planWritten(std::int64_t items, const std::string& bytes, const std::string& file);

/// A clean's failures as the part of what it tried: "2 of 5 items could not be removed", "1 of 1
/// item could not be removed". `attempted` below `failed` counts as `failed`.
std::string notRemoved(std::int64_t failed, std::int64_t attempted);

/// An item a clean left because a running program holds it: "left alone, in use by sleep (pid
/// 42): ~/x", with `reason` as ostrel::inUseReason words it and `path` as the front end writes it.
std::string leftInUse(const std::string& reason, const std::string& path);

}  // namespace quillmere::store
