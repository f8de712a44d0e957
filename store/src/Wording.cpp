#include "quillmere/Wording.h"

#include <algorithm>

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

}  // namespace quillmere::store
