/*
 * Turns the results of scans, cleans, the history and the rules into what the commands print, and
 * writes it to standard output. Each kind of result has a JSON form, with plain byte counts, and a
 * text form, with sizes written in the style of the user's locale. The builders only return a
 * value: a command passes a JSON document through dumpJson, or takes the text as it is, and hands
 * it to writeOut, whose answer goes into the exit status. The ordered JSON type keeps keys in the
 * order they are written here, so moving a line in a builder changes the output. The JSON and text
 * forms of a scan add up their totals by the same rules and have to be changed together.
 */
#include "output/Output.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>
#include <utility>

#include "ostrel/FormatBytes.h"
#include "ostrel/Rules.h"
#include "ostrel/Saturating.h"
#include "ostrel/Volumes.h"
#include "quillmere/CleanSession.h"

using json = nlohmann::ordered_json;

namespace quillmere {
namespace {

// A missing text becomes null and the key stays, so a reader of the JSON finds the same keys in
// each run and need not test for their presence.
json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Failure messages of the file system already start with the path they concern.
std::string failureLine(const ostrel::CleanFailure& failure) {
    // For the path /a/b, the message "/a/b: denied" is printed as it is, while "denied" becomes
    // "/a/b: denied". Without the comparison the first one would show its path twice.
    const std::string path = failure.url.string();
    if (failure.message.compare(0, path.size(), path) == 0) return "  " + failure.message + "\n";
    return "  " + path + ": " + failure.message + "\n";
}

}  // namespace

// For an id that is not among the rules, such as one from an older record, the id itself is
// returned. It is then a reference to the argument, so the result must not be kept longer than the
// string that was passed in.
const std::string& titleOf(const std::string& ruleID) {
    const auto* rule = ostrel::Rules::byID(ruleID);
    return rule ? rule->title : ruleID;
}

// Widths are counted in bytes, like the size() calls from which the tables take their column
// widths. A text already as wide as the column or wider comes back whole; nothing is cut.
std::string padRight(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Puts the blanks in front, so that the figures of a column end at the same place.
std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string isoTime(ostrel::TimePoint time) { return store::utcTimeText(time); }

std::string dumpJson(const json& document) {
    // Characters outside ASCII are written as they are and not as escapes. File names can hold
    // bytes that are not valid UTF-8, for which dump would throw by default; with replace such a
    // byte becomes the replacement character and the rest of the document is still printed.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Returns false when any part of the text did not get out, after saying so on standard error.
// Callers have to use the answer: a script reading a cut-off document must be able to see it from
// the exit status.
bool writeOut(const std::string& text) {
    // Cleared so that a code left by some earlier call is not reported as the reason of this
    // failure.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // fwrite may do no more than fill a buffer, so a full disk or a closed pipe can show up at the
    // flush. The flush comes first in the condition and thus runs even after a short write; ferror
    // also catches an error left from earlier output.
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout)) return true;
    // Saved before anything is written to std::cerr, because that output can change errno. When it
    // is still 0 the message goes without a reason.
    const int error = errno;
    std::cerr << "quillmere: could not write to standard output"
              << (error ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return false;
}



namespace {

// Items left because a running process uses them, each with the process and the reason's words.
json inUseJson(const std::vector<ostrel::ItemInUse>& inUse) {
    // Started as an array so that an empty list prints as [] and not as null. The other lists in
    // these builders begin in the same way.
    json out = json::array();
    for (const auto& item : inUse)
        out.push_back({{"path", item.url.string()},
                       {"bytes", item.bytes},
                       {"process", item.process.name},
                       {"pid", item.process.pid},
                       {"reason", ostrel::inUseReason(item.process)}});
    return out;
}

}  // namespace

// totalBytes counts everything found, also in rules that are switched off or blocked.
// selectedBytes counts just the rules in the selection, without the items that are taken only when
// chosen. A selected rule with 796.9 MB, of which 293.6 MB are taken without being chosen, adds
// the first figure to the total and the second to the selection.
json scanJson(const std::vector<ostrel::RuleScan>& scans, const ostrel::CleanerSettings& settings,
              const ostrel::CleanerEnvironment& env, ostrel::TimePoint scannedAt) {
    std::int64_t total = 0;
    std::int64_t selected = 0;
    json rules = json::array();
    for (const auto& scan : scans) {
        json items = json::array();
        for (const auto& item : scan.items) {
            items.push_back({{"path", item.url.string()},
                             {"bytes", item.bytes},
                             {"modified", item.modified ? json(isoTime(*item.modified)) : json(nullptr)},
                             {"runtimeID", optionalText(item.runtimeID)},
                             {"deviceID", optionalText(item.deviceID)},
                             {"note", item.note.empty() ? json(nullptr) : json(item.note)},
                             {"optIn", item.optIn},
                             {"byBudget", item.byBudget},
                             {"sharedBytes", item.sharedBytes}});
        }
        const std::int64_t bytes = scan.bytes();
        // Saturating, because plain signed addition past the limit of the type is undefined
        // behaviour. scan.bytes() is kept in a variable since the rule's own entry below prints
        // the same figure.
        total = ostrel::saturatingAdd(total, bytes);
        if (store::inSelection(scan, settings, env))
            selected = ostrel::saturatingAdd(selected, scan.withoutOptIn().bytes());
        // The budget is printed just for a rule that takes one. One stored for another rule has no
        // effect and shows as null, as it does in rulesJson.
        rules.push_back({{"id", scan.id()},
                         {"title", scan.rule.title},
                         {"enabled", settings.isEnabled(scan.rule)},
                         {"available", ostrel::Rules::available(scan.rule, env)},
                         {"blockedReason", optionalText(scan.blockedReason)},
                         {"bytes", bytes},
                         {"budget", settings.budgetFor(scan.id()) && scan.rule.takesBudget
                                        ? json(*settings.budgetFor(scan.id())) : json(nullptr)},
                         {"sharedBytes", scan.sharedBytes()},
                         {"kept", scan.kept},
                         {"inUse", inUseJson(scan.inUse)},
                         {"items", std::move(items)}});
    }
    // Stays null when the space of the home volume cannot be read, so the scan is still reported.
    // When the system gives no separate figure for important use, the ordinary free space stands
    // in for it.
    json volume = nullptr;
    if (const auto space = ostrel::volumeSpace(env.home))
        volume = {{"mount", space->mount.string()},
                  {"freeBytes", space->availableBytes},
                  {"freeForImportantUseBytes", space->importantAvailableBytes.value_or(space->availableBytes)},
                  {"totalBytes", space->totalBytes}};
    return {{"scannedAt", isoTime(scannedAt)},
            {"totalBytes", total},
            {"selectedBytes", selected},
            {"homeVolume", std::move(volume)},
            {"rules", std::move(rules)}};
}

// Lists are empty and single values null where there is nothing to tell, so each report has the
// same keys. "skipped" names single rules that were passed over, while "skippedBecause" says why
// the whole clean did not run and "stoppedBecause" why it ended early.
json cleanJson(const ostrel::CleanReport& report, const CleanOutcome& outcome) {
    json removed = json::array();
    for (const auto& path : report.removed) removed.push_back(path.string());
    json failures = json::array();
    for (const auto& failure : report.failures)
        failures.push_back({{"path", failure.url.string()}, {"message", failure.message}});
    json skipped = json::array();
    for (const auto& skip : report.skipped) skipped.push_back({{"id", skip.ruleID}, {"reason", skip.reason}});
    // An item without a known place in the Trash gets null for trashedAs, so that an empty string
    // cannot be taken for a path.
    json trashed = json::array();
    for (const auto& item : report.trashed)
        trashed.push_back({{"path", item.url.string()},
                           {"bytes", item.bytes},
                           {"trashedAs", item.trashedAs.empty() ? json(nullptr) : json(item.trashedAs.string())}});
    json excluded = json::array();
    for (const auto& path : report.excluded) excluded.push_back(path.string());
    json otherVolume = json::array();
    for (const auto& path : outcome.otherVolume) otherVolume.push_back(path.string());
    json volumes = json::array();
    for (const auto& volume : report.volumes)
        volumes.push_back({{"mount", volume.mount.string()},
                           {"freeBefore", volume.freeBefore},
                           {"freeAfter", volume.freeAfter},
                           {"sharedBytes", volume.sharedBytes},
                           {"snapshots", volume.snapshots}});
    // The figures of a command that a rule ran. timedOut stands beside status because a command
    // ended at its time bound has no meaningful result of its own; cleanText shows one or the
    // other.
    json commands = json::array();
    for (const auto& run : report.commands)
        commands.push_back({{"id", run.ruleID},
                            {"path", run.url.string()},
                            {"command", run.command},
                            {"executable", run.executable.string()},
                            {"status", run.status},
                            {"timedOut", run.timedOut},
                            {"freedBytes", run.freedBytes},
                            {"output", run.output}});
    // The arrays are moved in, since the library's initializer lists accept moved values; a long
    // list of removed paths is not copied once more.
    return {{"cleanID", outcome.cleanID.empty() ? json(nullptr) : json(outcome.cleanID)},
            {"dryRun", report.wasDryRun},
            {"freedBytes", report.freedBytes},
            {"sharedBytes", report.sharedBytes},
            {"removed", std::move(removed)},
            {"trashedBytes", report.trashedBytes},
            {"trashed", std::move(trashed)},
            {"failures", std::move(failures)},
            {"skipped", std::move(skipped)},
            {"excluded", std::move(excluded)},
            {"inUse", inUseJson(report.inUse)},
            {"otherVolume", std::move(otherVolume)},
            {"interrupted", report.interrupted},
            {"volumes", std::move(volumes)},
            {"commands", std::move(commands)},
            {"diskChangeNote", optionalText(ostrel::diskChangeNote(report))},
            {"skippedBecause", optionalText(outcome.skippedBecause)},
            {"stoppedBecause", optionalText(outcome.stoppedBecause)},
            {"lifetimeSaved", outcome.lifetimeSaved ? json(*outcome.lifetimeSaved) : json(nullptr)}};
}

// Takes the document by value, adds the list and returns it, so a call can be wrapped around one
// of the builders. The document has to be an object: the library throws when an array is indexed
// by a key, so the array from rulesJson cannot be passed in directly.
json withRoots(json out, const std::vector<ostrel::RootStatus>& roots) {
    json list = json::array();
    for (const auto& root : roots)
        list.push_back({{"role", root.role},
                        {"path", root.path.string()},
                        {"trusted", root.trusted},
                        {"reason", root.trusted ? json(nullptr) : json(root.reason)}});
    // A new key goes to the end of the document, and a "roots" already there would be replaced.
    out["roots"] = std::move(list);
    return out;
}

// Describes the rules with the settings applied, without any scan. "enabled" is the setting in
// force and "onByDefault" the rule's own default, so a reader can tell what the user has changed.
json rulesJson(const std::vector<ostrel::CleanRule>& rules, const ostrel::CleanerSettings& settings,
               const ostrel::CleanerEnvironment& env) {
    json out = json::array();
    for (const auto& rule : rules) {
        // Two names are known here, and whatever is not Linux prints as "macos". A third system
        // would need its own case.
        json systems = json::array();
        for (const auto system : rule.systems)
            systems.push_back(system == ostrel::OperatingSystem::Linux ? "linux" : "macos");
        // null for a rule without an age limit. Otherwise "days" is the value in force and
        // "defaultDays" the one that holds when nothing is stored.
        json threshold = nullptr;
        if (rule.threshold)
            threshold = {{"setting", rule.threshold->setting},
                         {"days", settings.days(*rule.threshold)},
                         {"defaultDays", rule.threshold->defaultDays},
                         {"label", rule.threshold->label}};
        // blockedBy lists the raw ids, which are stable for scripts; rulesText shows the names of
        // the applications instead.
        out.push_back({{"id", rule.id},
                       {"title", rule.title},
                       {"subtitle", rule.subtitle},
                       {"enabled", settings.isEnabled(rule)},
                       {"onByDefault", rule.onByDefault},
                       {"available", ostrel::Rules::available(rule, env)},
                       {"blockedBy", rule.blockedBy},
                       {"threshold", std::move(threshold)},
                       {"systems", std::move(systems)},
                       {"judgement", std::string(ostrel::judgementName(rule.judgement))},
                       {"takesBudget", rule.takesBudget},
                       {"budget", rule.takesBudget && settings.budgetFor(rule.id) ? json(*settings.budgetFor(rule.id))
                                                                                   : json(nullptr)}});
    }
    return out;
}

// Reads the locale of the process, which is the user's own just because main calls setlocale at
// its start. Call it after that.
TextStyle TextStyle::fromLocale() {
    TextStyle style;
    if (const std::lconv* conv = std::localeconv()) {
        // The two fields treat an empty string differently. A number needs some decimal sign, so
        // an empty one leaves the default of TextStyle in place. An empty group separator is a
        // proper answer, meaning that digits are not grouped, and is taken over.
        if (conv->decimal_point && *conv->decimal_point) style.decimalPoint = conv->decimal_point;
        style.groupSeparator = conv->thousands_sep ? conv->thousands_sep : "";
    }
    return style;
}

std::string TextStyle::bytes(std::int64_t count) const { return ostrel::formatBytes(count, decimalPoint, groupSeparator); }

std::string TextStyle::signedBytes(std::int64_t change) const {
    if (change < 0) return "-" + bytes(change == std::numeric_limits<std::int64_t>::min() ? change + 1 : -change);
    // Zero gets the plus sign too.
    return "+" + bytes(change);
}


namespace {

// What a clean of the scan takes, as the app shows it: "293.6 MB of 796.9 MB" and "2 of 3 items"
// when items that are only taken when chosen stay behind, otherwise the whole.
std::pair<std::string, std::string> takenText(const ostrel::RuleScan& scan, const TextStyle& style) {
    // Returns the text for the size column and the one for the count column.
    const ostrel::RuleScan taken = scan.withoutOptIn();
    // Compares the number of items and not the bytes: an item of zero bytes that has to be chosen
    // would leave the sizes equal, and the line would then claim that all items are taken.
    if (taken.items.size() == scan.items.size()) return {style.bytes(scan.bytes()), itemCount(scan.items.size())};
    return {style.bytes(taken.bytes()) + " of " + style.bytes(scan.bytes()),
            store::itemCountOf(static_cast<std::int64_t>(taken.items.size()), static_cast<std::int64_t>(scan.items.size()))};
}

}  // namespace

// Goes over the scans twice, first to find the column widths and then to write the lines. Both
// passes take their texts from takenText; if one of them built its text in another way, the
// columns would no longer line up.
std::string scanText(const std::vector<ostrel::RuleScan>& scans, const ostrel::CleanerSettings& settings,
                     const ostrel::CleanerEnvironment& env, const TextStyle& style) {
    std::size_t titleWidth = 0;
    std::size_t sizeWidth = 0;
    std::size_t countWidth = 0;
    for (const auto& scan : scans) {
        titleWidth = std::max(titleWidth, scan.rule.title.size());
        const auto [size, count] = takenText(scan, style);
        sizeWidth = std::max(sizeWidth, size.size());
        countWidth = std::max(countWidth, count.size());
    }
    std::string out;
    std::int64_t total = 0;
    std::int64_t selected = 0;
    for (const auto& scan : scans) {
        const std::int64_t bytes = scan.bytes();
        total = ostrel::saturatingAdd(total, bytes);
        // The same test and the same figure as in scanJson, so that the text and the JSON of one
        // scan show the same selection.
        if (store::inSelection(scan, settings, env))
            selected = ostrel::saturatingAdd(selected, scan.withoutOptIn().bytes());
        // Comes after the sums, so whatever such a scan holds is still in the total. The line
        // gives the reason in place of size and count, and the budget and kept lines are left out.
        if (!ostrel::Rules::available(scan.rule, env)) {
            out += "[-] " + padRight(scan.rule.title, titleWidth) + "  " + store::unavailableText(env.platform) + "\n";
            continue;
        }
        const auto [size, count] = takenText(scan, style);
        // The mark shows the setting alone. A rule that is enabled but blocked keeps its [x], and
        // the reason follows at the end of the line.
        std::string line = settings.isEnabled(scan.rule) ? "[x] " : "[ ] ";
        line += padRight(scan.rule.title, titleWidth) + "  " + padLeft(size, sizeWidth) + "  ";
        // The count is padded just when a reason follows it, which keeps blanks off the end of the
        // other lines.
        line += scan.blockedReason ? padRight(count, countWidth) + "  blocked: " + *scan.blockedReason : count;
        out += line + "\n";
        // Works on what a clean would take, not on all that was found. An empty answer means that
        // there is nothing to say about shared blocks, and no line is printed.
        if (const auto shared = ostrel::sharedBlocksText(scan.withoutOptIn().bytes(), scan.withoutOptIn().sharedBytes(),
                                                         style.decimalPoint, style.groupSeparator);
            !shared.empty())
            out += "      " + shared + "\n";
        // Ask the rule before the settings: a budget stored for a rule that takes none must not be
        // shown as if it held.
        if (const auto budget = scan.rule.takesBudget ? settings.budgetFor(scan.id()) : std::nullopt) {
            // Counts the items that are offered because of the budget and not for the rule's usual
            // reasons. It can be 0 when the rule already fits, and the line is printed all the
            // same to show the limit.
            const auto taken = std::count_if(scan.items.begin(), scan.items.end(), [](const ostrel::CleanItem& i) { return i.byBudget; });
            out += "      budget: keeps at most " + style.bytes(*budget) + "; " + itemCount(static_cast<std::size_t>(taken)) +
                   " least recently used offered for it\n";
        }
        for (const auto& kept : scan.kept) out += "      " + kept + "\n";
    }
    out += "\nTotal " + style.bytes(total) + ", selected " + style.bytes(selected) + "\n";
    return out;
}

// Counts each item of the scans it is given, also those taken only when chosen. The caller
// therefore has to pass scans already narrowed down to what the clean will take, or the question
// put to the user names too large a figure.
std::string cleanPreviewText(const std::vector<ostrel::RuleScan>& scans, const TextStyle& style, bool toTrash) {
    std::size_t titleWidth = 0;
    for (const auto& scan : scans) titleWidth = std::max(titleWidth, scan.rule.title.size());
    std::string out;
    // Gathers the lines about what stays, so that they come after the lines about what goes,
    // whatever the order of the rules.
    std::string leftOut;
    std::int64_t bytes = 0;
    std::size_t items = 0;
    for (const auto& scan : scans) {
        // Nothing of a blocked rule is taken, so its items are kept out of both sums even when the
        // scan found some.
        if (scan.blockedReason) {
            leftOut += "  " + padRight(scan.rule.title, titleWidth) + "  skipped: " + *scan.blockedReason + "\n";
            continue;
        }
        // Stands before the test for an empty scan: when all items of a rule are in use, the rule
        // has nothing to remove but its lines should still appear.
        for (const auto& item : scan.inUse)
            leftOut += "  " + padRight(scan.rule.title, titleWidth) + "  left, " + ostrel::inUseReason(item.process) +
                       ": " + item.url.string() + "\n";
        if (scan.items.empty()) continue;
        bytes = ostrel::saturatingAdd(bytes, scan.bytes());
        items += scan.items.size();
        out += "  " + padRight(scan.rule.title, titleWidth) + "  " + style.bytes(scan.bytes()) + ", " +
               itemCount(scan.items.size()) + "\n";
    }
    // For the Trash the sentence speaks of moving and not of freeing, because moved items take up
    // their space until the Trash is emptied.
    const std::string what = toTrash ? "This moves " + itemCount(items) + " (" + style.bytes(bytes) + ") to the Trash"
                                     : "This removes " + itemCount(items) + " and frees " + style.bytes(bytes);
    return what + ":\n" + out + leftOut;
}

// Reports one rule's part of a clean, which can hold removed and trashed items side by side. With
// 3 removed and 2 trashed it reads "Removed T: 3 items, ...; to the Trash: 2 items, ...".
std::string cleanProgressLine(const ostrel::RuleScan& scan, const ostrel::CleanReport& part, const TextStyle& style) {
    std::string line;
    // Left out just when all that was done went to the Trash. When nothing was done at all this
    // clause still runs and says 0, so the line is never blank.
    if (!part.removed.empty() || part.trashed.empty())
        line = (part.wasDryRun ? "Would remove " : "Removed ") + scan.rule.title + ": " +
               itemCount(part.removed.size()) + ", " + style.bytes(part.freedBytes);
    // Starts the sentence when the clause above was left out and otherwise continues it, which is
    // why the wording depends on whether line is empty.
    if (!part.trashed.empty())
        line += (line.empty() ? (part.wasDryRun ? "Would move " : "Moved ") + scan.rule.title + " to the Trash: "
                              : std::string("; to the Trash: ")) +
                itemCount(part.trashed.size()) + ", " + style.bytes(part.trashedBytes);
    if (!part.failures.empty()) line += "; " + std::to_string(part.failures.size()) + " could not be removed";
    return line + "\n";
}

// The first sentence has three forms: the clean did not run, it was a dry run, or it was real. The
// lines after that are shared by all three and each appears just when its list or value has
// something in it.
std::string cleanText(const ostrel::CleanReport& report, const CleanOutcome& outcome, const TextStyle& style) {
    std::string out;
    const auto& lifetimeSaved = outcome.lifetimeSaved;
    const bool trashed = !report.trashed.empty();
    const std::string toTrash = itemCount(report.trashed.size()) + " (" + style.bytes(report.trashedBytes) + ")";
    if (outcome.skippedBecause) {
        out += "Nothing to clean: " + *outcome.skippedBecause + ".\n";
    } else if (report.wasDryRun) {
        out += "Dry run: ";
        // As in cleanProgressLine, the removed items are mentioned unless everything went to the
        // Trash, and a run that did nothing says 0.
        if (!report.removed.empty() || !trashed)
            out += itemCount(report.removed.size()) + " (" + style.bytes(report.freedBytes) + ") would be removed" +
                   (trashed ? ", " : "");
        if (trashed) out += toTrash + " would be moved to the Trash";
        out += "; nothing was changed.\n";
    } else {
        // Builds one sentence from up to two halves: "Removed 3 items, freed X; moved 2 items (Y)
        // to the Trash", or "Moved 2 items (Y) to the Trash" when nothing was deleted.
        if (!report.removed.empty() || !trashed)
            out += "Removed " + itemCount(report.removed.size()) + ", freed " + style.bytes(report.freedBytes) +
                   (trashed ? "; moved " : "");
        else
            out += "Moved ";
        if (trashed) out += toTrash + " to the Trash";
        // Without measured volumes the change is left out, since a figure of +0 would look like a
        // measurement.
        if (!report.volumes.empty()) out += ". Disk free space: " + style.signedBytes(ostrel::diskChange(report.volumes));
        out += ".\n";
        // The hint needs an id, because the command it prints would be useless without one. It
        // belongs to the real run alone: a dry run has moved nothing that could be put back.
        if (trashed && !outcome.cleanID.empty())
            out += "`quillmere restore --clean " + outcome.cleanID + "` puts them back.\n";
        if (const auto note = ostrel::diskChangeNote(report)) out += *note + "\n";
    }
    if (report.interrupted) out += store::startOfLine(store::cleanInterrupted()) + "\n";
    if (outcome.stoppedBecause) out += "Stopped: " + *outcome.stoppedBecause + "; the remaining items were left.\n";
    for (const auto& skip : report.skipped) out += "Skipped " + titleOf(skip.ruleID) + ": " + skip.reason + "\n";
    // What a tool's own command did: its figure is what left its folder, not what it said.
    for (const auto& run : report.commands)
        out += "Ran " + run.command + (run.timedOut ? ": ended at the time bound" : ": exit status " + std::to_string(run.status)) +
               ", freed " + style.bytes(run.freedBytes) + "\n";
    for (const auto& path : report.excluded) out += "Left alone, excluded: " + path.string() + "\n";
    for (const auto& item : report.inUse)
        out += store::startOfLine(store::leftInUse(ostrel::inUseReason(item.process), item.url.string())) + "\n";
    for (const auto& path : outcome.otherVolume)
        out += "Left alone, on another volume than the one measured: " + path.string() + "\n";
    if (!report.failures.empty()) {
        // Items that were tried are those removed, trashed or failed: 3, 1 and 2 make 2 failures
        // out of 6. Excluded items, items in use and skipped rules were not tried and have lines
        // of their own.
        const auto attempted = report.removed.size() + report.trashed.size() + report.failures.size();
        out += store::startOfLine(store::notRemoved(static_cast<std::int64_t>(report.failures.size()),
                                                    static_cast<std::int64_t>(attempted))) +
               ":\n";
        for (const auto& failure : report.failures) out += failureLine(failure);
    }
    // Missing when the run has no lifetime total to show; a 0 would wrongly say that nothing was
    // ever saved.
    if (lifetimeSaved) out += "Saved so far: " + style.bytes(*lifetimeSaved) + "\n";
    return out;
}

// Parses the line that the history itself writes for an entry, so that this output has the same
// fields as the stored form and there is one place that defines them. The line has to be valid
// JSON, otherwise parse throws and the command fails as a whole.
json historyJson(const std::vector<store::HistoryEntry>& entries) {
    json out = json::array();
    for (const auto& entry : entries) out.push_back(json::parse(store::historyLine(entry)));
    return out;
}

std::string historyText(const std::vector<store::HistoryEntry>& entries, const TextStyle& style) {
    std::string out;
    for (const auto& entry : entries) {
        // The text shows the time to the minute and in the local zone, as people read it, whereas
        // the other JSON builders give times through isoTime.
        const std::time_t whole = std::chrono::system_clock::to_time_t(entry.time);
        std::tm local{};
        ::localtime_r(&whole, &local);
        // The format needs 16 characters and the closing zero for a year of four digits, which
        // leaves room to spare.
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
        std::string line = std::string(when) + "  " + padRight(entry.origin, 8) + "  ";
        line += store::cleanSummary(entry, [&style](std::int64_t bytes) { return style.bytes(bytes); });
        const bool trashed = entry.trashedItems > 0;
        // Needs both figures, since one of them alone shows no change.
        if (entry.freeBefore && entry.freeAfter)
            line += "; free " + style.bytes(*entry.freeBefore) + " -> " + style.bytes(*entry.freeAfter);
        // What `restore --clean` names.
        if (trashed && !entry.dryRun && !entry.id.empty()) line += "  [" + entry.id + "]";
        out += line + "\n";
    }
    return out;
}

// Lists rules without scanning, so it can say which applications would block a rule but not
// whether one is open now.
std::string rulesText(const std::vector<ostrel::CleanRule>& rules, const ostrel::CleanerSettings& settings,
                      const ostrel::CleanerEnvironment& env) {
    std::size_t idWidth = 0;
    std::size_t titleWidth = 0;
    for (const auto& rule : rules) {
        idWidth = std::max(idWidth, rule.id.size());
        titleWidth = std::max(titleWidth, rule.title.size());
    }
    // Maps the ids of applications to the names people know them by. An id that is not in the map
    // is shown as it is.
    const auto& names = ostrel::BundleID::names();
    std::string out;
    for (const auto& rule : rules) {
        std::vector<std::string> blockers;
        for (const auto& id : rule.blockedBy) {
            const auto it = names.find(id);
            const std::string name = it != names.end() ? it->second : id;
            // Several ids can stand for one name, for example two editions of an application, and
            // the name should appear once. The search keeps the order of the rule's own list,
            // which a set would not.
            if (std::find(blockers.begin(), blockers.end(), name) == blockers.end()) blockers.push_back(name);
        }
        const bool available = ostrel::Rules::available(rule, env);
        // Being unavailable is tested first, so such a rule shows [-] even when the settings
        // enable it.
        std::string line = !available ? "[-] " : settings.isEnabled(rule) ? "[x] " : "[ ] ";
        line += padRight(rule.id, idWidth) + "  " + padRight(rule.title, titleWidth);
        if (!available) {
            line += "  " + store::unavailableText(env.platform);
        } else if (!blockers.empty()) {
            line += "  blocked while open: ";
            for (std::size_t i = 0; i < blockers.size(); ++i) line += (i ? ", " : "") + blockers[i];
        }
        // The separator depends on what stands before it: two blanks start a new column after the
        // title, and a semicolon continues the list of blocking applications. An unavailable rule
        // gets no budget text, as it cannot be cleaned here.
        if (available && rule.takesBudget) {
            const auto budget = settings.budgetFor(rule.id);
            line += blockers.empty() ? "  " : "; ";
            line += budget ? "budget: at most " + ostrel::formatBytes(*budget) : "takes a budget (--budget)";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace quillmere
