#include "quillmere/Wording.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "quillmere/Trend.h"

namespace quillmere::store {

std::string itemCount(std::int64_t count) {
    count = std::max<std::int64_t>(count, 0);
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

std::string itemCountOf(std::int64_t part, std::int64_t total) {
    return std::to_string(std::max<std::int64_t>(part, 0)) + " of " + itemCount(total);
}

std::string unavailableText(ostrel::OperatingSystem platform) {
    if (platform == ostrel::OperatingSystem::Linux) return "Not available on Linux";
    // The macOS layout has every rule's folders; what it can lack is the simulator tool, which a
    // home copied from a Mac does not bring to this machine.
    return "Not available: the simulator tool is not installed here";
}

std::string fullAtThisRate(double daysUntilFull) {
    const int whole = wholeDays(daysUntilFull);
    if (whole == 0) return "full within a day at this rate";
    if (whole > 3650) return "full in more than ten years at this rate";
    return "full in about " + std::to_string(whole) + (whole == 1 ? " day" : " days") + " at this rate";
}

std::string cleanSummary(const HistoryEntry& entry, const BytesText& bytes) {
    std::string line;
    // Items moved to the Trash freed nothing yet; a clean that only moved some says just that.
    const bool trashed = entry.trashedItems > 0;
    if (entry.items > 0 || !trashed)
        line += (entry.dryRun ? "dry run, would free " : "freed ") + bytes(entry.freedBytes) + ", " + itemCount(entry.items) +
                (trashed ? "; " : "");
    else if (entry.dryRun)
        line += "dry run, ";
    if (trashed)
        line += (entry.dryRun ? "would move " : "moved ") + itemCount(entry.trashedItems) + " (" + bytes(entry.trashedBytes) +
                ") to the Trash";
    if (entry.failures > 0) line += ", " + std::to_string(entry.failures) + " could not be removed";
    return line;
}

std::string refusalReason(Refusal refusal, const std::string& reason) {
    switch (refusal) {
    case Refusal::busy: return "another clean is running";
    case Refusal::scanOutdated: return "the settings changed since the scan";
    case Refusal::trashWithGoal: return "a clean until some space is free cannot move items to the Trash, which frees none";
    case Refusal::freeSpaceUnreadable: return "the free space of the home folder's volume could not be read";
    case Refusal::settingsUnreadable:
    case Refusal::lockFailed: return reason;
    case Refusal::none:
    case Refusal::declined: break;
    }
    return {};
}

std::string putBackSummary(const PutBackReport& report, const std::string& from) {
    using Outcome = PutBackItem::Outcome;
    const auto back = static_cast<std::int64_t>(report.count(Outcome::cameBack));
    const auto already = static_cast<std::int64_t>(report.count(Outcome::alreadyBack));
    const auto refused = static_cast<std::int64_t>(report.count(Outcome::refused));
    const auto all = static_cast<std::int64_t>(report.items.size());
    std::string out = (report.dryRun ? "would put back " : "put back ") + (back == all ? itemCount(all) : itemCountOf(back, all));
    if (!from.empty()) out += " from " + from;
    if (already > 0) out += "; " + std::to_string(already) + " already put back before";
    if (refused > 0)
        out += "; " + std::to_string(refused) + " could not " + (report.dryRun ? "be" : "come back") + " and " +
               (refused == 1 ? "stays" : "stay") + " where " + (refused == 1 ? "it is" : "they are");
    return out;
}

// ---------------------------------------------------------------------------------------------
// Whole sentences with numbered placeholders.

namespace {

// `pattern` with %1, %2, ... replaced by `args` in one pass, so that an argument that holds "%2"
// (a file name) stays as it is; %n is the count `n`.
std::string fill(std::string_view pattern, std::initializer_list<std::string> args, std::int64_t n = 0) {
    const std::vector<std::string> values(args);
    std::string out;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char next = at + 1 < pattern.size() ? pattern[at + 1] : '\0';
        if (pattern[at] == '%' && next == 'n') {
            out += std::to_string(n);
            ++at;
        } else if (pattern[at] == '%' && next >= '1' && next <= '9' && static_cast<std::size_t>(next - '1') < values.size()) {
            out += values[static_cast<std::size_t>(next - '1')];
            ++at;
        } else {
            out += pattern[at];
        }
    }
    return out;
}

}  // namespace

std::string startOfLine(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string cleanRefused(Refusal refusal, const std::string& reason) {
    switch (refusal) {
    case Refusal::busy: return "another clean is running; nothing was removed.";
    case Refusal::scanOutdated: return "the settings changed since the scan; nothing was removed.";
    case Refusal::none:
    case Refusal::declined: return "nothing was removed.";
    default: break;
    }
    const std::string why = refusalReason(refusal, reason);
    return why.empty() ? "nothing was removed." : fill("%1; nothing was removed.", {why});
}

std::string putBackRefused(PutBackRefusal refusal, const std::string& reason) {
    if (refusal == PutBackRefusal::busy) return "a clean is running; nothing was put back.";
    return reason.empty() ? "nothing was put back." : fill("%1; nothing was put back.", {reason});
}

std::string cleanInterrupted() { return "interrupted: the remaining items were left untouched."; }

std::string usingDefaults(const std::string& problem) { return fill("%1; using the defaults.", {problem}); }

std::string planWritten(std::int64_t items, const std::string& bytes, const std::string& file) {
    const std::string pattern = items == 1
                                    ? "wrote the plan of %n item (%1) to %2; quillmere clean --apply %2 removes exactly these items."
                                    : "wrote the plan of %n items (%1) to %2; quillmere clean --apply %2 removes exactly these items.";
    return fill(pattern, {bytes, file}, std::max<std::int64_t>(items, 0));
}

std::string notRemoved(std::int64_t failed, std::int64_t attempted) {
    failed = std::max<std::int64_t>(failed, 0);
    attempted = std::max(attempted, failed);
    return fill(attempted == 1 ? "%1 of %n item could not be removed" : "%1 of %n items could not be removed",
                {std::to_string(failed)}, attempted);
}

std::string leftInUse(const std::string& reason, const std::string& path) {
    return fill("left alone, %1: %2", {reason, path});
}

}  // namespace quillmere::store
