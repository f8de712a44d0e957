/*
 * Turns the results of cleans, put-backs and plans into text for people. The functions share no
 * state: each builds its string from its arguments alone, through words for fixed sentences and
 * counted for those whose form depends on a number. Larger texts are assembled from smaller ones,
 * as when cleanSummary and putBackSummary join clauses around an item count, or cleanRefused wraps
 * what refusalReason gives. Some results are fragments without a final stop and others are
 * finished sentences, so a caller has to know which kind it is joining.
 */
#include "quillmere/Wording.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "ostrel/Translatable.h"
#include "quillmere/Trend.h"

namespace quillmere::store {

namespace {

// Every text here is marked in the context "Wording"; its English is the marked source itself.
std::string words(const char* source, std::initializer_list<std::string_view> args = {}) {
    return ostrel::words("Wording", source, args);
}

// The count picks between `one` and `other` and stands for %n, while `args` fill %1, %2 and so on.
// The arguments are views: a temporary string written inside the braces lives until the call's
// full expression ends, which is long enough here because the result is a string of its own.
std::string counted(const char* source, std::int64_t count, std::string_view one, std::string_view other,
                    std::initializer_list<std::string_view> args = {}) {
    return ostrel::counted("Wording", source, count, one, other, args);
}

}  // namespace

// A negative count is shown as 0.
std::string itemCount(std::int64_t count) {
    count = std::max<std::int64_t>(count, 0);
    return counted(OSTREL_TRANSLATABLE_COUNTED("Wording", "%n item(s)"), count, "%n item", "%n items");
}

// The total, not the part, decides between singular and plural: 1 of 3 gives "1 of 3 items", and 1
// of 1 gives "1 of 1 item". Both numbers are raised to at least 0, but the part is not held to the
// total.
std::string itemCountOf(std::int64_t part, std::int64_t total) {
    total = std::max<std::int64_t>(total, 0);
    return counted(OSTREL_TRANSLATABLE_COUNTED("Wording", "%1 of %n item(s)"), total, "%1 of %n item", "%1 of %n items",
                   {std::to_string(std::max<std::int64_t>(part, 0))});
}

std::string unavailableText(ostrel::OperatingSystem platform) {
    if (platform == ostrel::OperatingSystem::Linux) return words(OSTREL_TRANSLATABLE("Wording", "Not available on Linux"));
    // The macOS layout has every rule's folders; what it can lack is the simulator tool, which a
    // home copied from a Mac does not bring to this machine.
    return words(OSTREL_TRANSLATABLE("Wording", "Not available: the simulator tool is not installed here"));
}

// The choice is made on the rounded number, so 0.4 days reads "within a day" while 0.5 rounds up
// to "about 1 day". wholeDays also turns a negative or NaN value into 0 and caps huge ones at the
// largest int, so the comparisons below see an ordinary number.
std::string fullAtThisRate(double daysUntilFull) {
    const int whole = wholeDays(daysUntilFull);
    if (whole == 0) return words(OSTREL_TRANSLATABLE("Wording", "full within a day at this rate"));
    // Exactly 3650 days is still given in days; the vaguer text starts at 3651.
    if (whole > 3650) return words(OSTREL_TRANSLATABLE("Wording", "full in more than ten years at this rate"));
    return counted(OSTREL_TRANSLATABLE_COUNTED("Wording", "full in about %n day(s) at this rate"), whole,
                   "full in about %n day at this rate", "full in about %n days at this rate");
}

// Joins up to three clauses: what was freed, what went to the Trash, and what failed. With 3 items
// freed, 2 trashed and 1 failure it reads "freed …, 3 items; moved 2 items (…) to the Trash, 1
// could not be removed".
std::string cleanSummary(const HistoryEntry& entry, const BytesText& bytes) {
    std::string line;
    // Items moved to the Trash freed nothing yet; a clean that only moved some says just that.
    const bool trashed = entry.trashedItems > 0;
    // A clean that did nothing at all also comes here, so the line reads "freed …, 0 items"
    // instead of being empty.
    if (entry.items > 0 || !trashed) {
        const std::string freed = bytes(entry.freedBytes);
        const std::string items = itemCount(entry.items);
        line += entry.dryRun ? words(OSTREL_TRANSLATABLE("Wording", "dry run, would free %1, %2"), {freed, items})
                             : words(OSTREL_TRANSLATABLE("Wording", "freed %1, %2"), {freed, items});
        if (trashed) line += "; ";
    } else if (entry.dryRun) {
        // The freed clause carries the "dry run" mark itself; when it is left out, the mark has to
        // be put before the Trash clause. Either way it appears once.
        line += words(OSTREL_TRANSLATABLE("Wording", "dry run, "));
    }
    if (trashed) {
        const std::string items = itemCount(entry.trashedItems);
        const std::string moved = bytes(entry.trashedBytes);
        line += entry.dryRun ? words(OSTREL_TRANSLATABLE("Wording", "would move %1 (%2) to the Trash"), {items, moved})
                             : words(OSTREL_TRANSLATABLE("Wording", "moved %1 (%2) to the Trash"), {items, moved});
    }
    // The separating comma is part of the translated text, so this clause has to follow another
    // one. One of the two above has always been written by now.
    if (entry.failures > 0)
        line += counted(OSTREL_TRANSLATABLE_COUNTED("Wording", ", %n could not be removed"), entry.failures,
                        ", %n could not be removed", ", %n could not be removed");
    return line;
}

// Gives a bare reason, without a final stop, that can be set into a longer sentence. The result is
// empty for `none` and `declined`, and also when a passed-through `reason` is empty, so callers
// have to allow for that.
std::string refusalReason(Refusal refusal, const std::string& reason) {
    switch (refusal) {
    case Refusal::busy: return words(OSTREL_TRANSLATABLE("Wording", "another clean is running"));
    case Refusal::scanOutdated: return words(OSTREL_TRANSLATABLE("Wording", "the settings changed since the scan"));
    case Refusal::trashWithGoal:
        return words(OSTREL_TRANSLATABLE("Wording",
                                         "a clean until some space is free cannot move items to the Trash, which frees none"));
    case Refusal::freeSpaceUnreadable:
        return words(OSTREL_TRANSLATABLE("Wording", "the free space of the home folder's volume could not be read"));
    case Refusal::settingsUnreadable:
    case Refusal::lockFailed: return reason;
    case Refusal::none:
    case Refusal::declined: break;
    }
    return {};
}

// With 5 items, of which 3 came back, 1 was back already and 1 was refused, this gives "put back 3
// of 5 items; 1 already put back before; 1 could not come back and stays where it is".
std::string putBackSummary(const PutBackReport& report, const std::string& from) {
    using Outcome = PutBackItem::Outcome;
    const auto back = static_cast<std::int64_t>(report.count(Outcome::cameBack));
    const auto already = static_cast<std::int64_t>(report.count(Outcome::alreadyBack));
    const auto refused = static_cast<std::int64_t>(report.count(Outcome::refused));
    const auto all = static_cast<std::int64_t>(report.items.size());
    // "of" is used only when some items did not come back; an empty report has 0 equal to 0 and
    // reads "0 items".
    const std::string items = back == all ? itemCount(all) : itemCountOf(back, all);
    std::string out = report.dryRun ? words(OSTREL_TRANSLATABLE("Wording", "would put back %1"), {items})
                                    : words(OSTREL_TRANSLATABLE("Wording", "put back %1"), {items});
    if (!from.empty()) out += words(OSTREL_TRANSLATABLE("Wording", " from %1"), {from});
    if (already > 0)
        out += counted(OSTREL_TRANSLATABLE_COUNTED("Wording", "; %n already put back before"), already,
                       "; %n already put back before", "; %n already put back before");
    if (refused > 0)
        out += report.dryRun ? counted(OSTREL_TRANSLATABLE_COUNTED("Wording", "; %n could not be put back and stay(s) where it is"),
                                       refused, "; %n could not be and stays where it is",
                                       "; %n could not be and stay where they are")
                             : counted(OSTREL_TRANSLATABLE_COUNTED("Wording", "; %n could not come back and stay(s) where it is"),
                                       refused, "; %n could not come back and stays where it is",
                                       "; %n could not come back and stay where they are");
    return out;
}

// ---------------------------------------------------------------------------------------------
// Whole sentences with numbered placeholders, filled in one pass (ostrel::fillIn), so that an
// argument that holds "%2" (a file name) stays as it is.

std::string startOfLine(std::string text) {
    // Only the ASCII letters a to z are raised, without asking the locale. A text that begins with
    // a digit or with a multibyte UTF-8 letter is returned unchanged, so no character is cut
    // apart.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string cleanRefused(Refusal refusal, const std::string& reason) {
    switch (refusal) {
    case Refusal::busy: return words(OSTREL_TRANSLATABLE("Wording", "another clean is running; nothing was removed."));
    case Refusal::scanOutdated: return words(OSTREL_TRANSLATABLE("Wording", "the settings changed since the scan; nothing was removed."));
    case Refusal::none:
    case Refusal::declined: return words(OSTREL_TRANSLATABLE("Wording", "nothing was removed."));
    default: break;
    }
    // The refusals without a sentence of their own get here. An empty reason falls back to the
    // plain sentence, which would otherwise begin with a stray semicolon.
    const std::string why = refusalReason(refusal, reason);
    return why.empty() ? words(OSTREL_TRANSLATABLE("Wording", "nothing was removed."))
                       : words(OSTREL_TRANSLATABLE("Wording", "%1; nothing was removed."), {why});
}

std::string putBackRefused(PutBackRefusal refusal, const std::string& reason) {
    if (refusal == PutBackRefusal::busy) return words(OSTREL_TRANSLATABLE("Wording", "a clean is running; nothing was put back."));
    return reason.empty() ? words(OSTREL_TRANSLATABLE("Wording", "nothing was put back."))
                          : words(OSTREL_TRANSLATABLE("Wording", "%1; nothing was put back."), {reason});
}

// Covers just the refusals that concern a particular clean or its record; for others the result is
// empty and the caller needs another text, such as that of putBackRefused. An empty `askedID`
// means that no particular clean was named, which changes what "not found" has to say.
std::string putBackRefusedFrom(const PutBackReport& report, const std::string& from, const std::string& askedID) {
    switch (report.refusal) {
    case PutBackRefusal::noSuchClean:
        return askedID.empty() ? words(OSTREL_TRANSLATABLE("Wording", "no clean in the history moved items to the Trash"))
                               : words(OSTREL_TRANSLATABLE("Wording", "no clean with the id %1 is in the history"), {askedID});
    case PutBackRefusal::nothingRecorded:
        return words(OSTREL_TRANSLATABLE("Wording", "nothing to put back from %1: %2"), {from, report.reason});
    case PutBackRefusal::damagedLine:
        return words(OSTREL_TRANSLATABLE("Wording", "nothing was put back from %1: %2"), {from, report.reason});
    default:
        return {};
    }
}

std::string cleanInterrupted() {
    return words(OSTREL_TRANSLATABLE("Wording", "interrupted: the remaining items were left untouched."));
}

// `problem` should come without a final stop, since a semicolon follows it.
std::string usingDefaults(const std::string& problem) {
    return words(OSTREL_TRANSLATABLE("Wording", "%1; using the defaults."), {problem});
}

// %2 stands twice in the text, so the one `file` argument fills both the place written to and the
// command to run.
std::string planWritten(std::int64_t items, const std::string& bytes, const std::string& file) {
    return counted(OSTREL_TRANSLATABLE_COUNTED("Wording", "wrote the plan of %n item(s) (%1) to %2; quillmere clean --apply %2 "
                                                          "removes exactly these items."),
                   std::max<std::int64_t>(items, 0),
                   "wrote the plan of %n item (%1) to %2; quillmere clean --apply %2 removes exactly these items.",
                   "wrote the plan of %n items (%1) to %2; quillmere clean --apply %2 removes exactly these items.", {bytes, file});
}

std::string notRemoved(std::int64_t failed, std::int64_t attempted) {
    failed = std::max<std::int64_t>(failed, 0);
    // Done after `failed` is raised to 0, so the total is neither negative nor smaller than the
    // failures: 3 failed of 2 attempted reads "3 of 3 items".
    attempted = std::max(attempted, failed);
    return counted(OSTREL_TRANSLATABLE_COUNTED("Wording", "%1 of %n item(s) could not be removed"), attempted,
                   "%1 of %n item could not be removed", "%1 of %n items could not be removed", {std::to_string(failed)});
}

std::string leftInUse(const std::string& reason, const std::string& path) {
    return words(OSTREL_TRANSLATABLE("Wording", "left alone, %1: %2"), {reason, path});
}

}  // namespace quillmere::store
