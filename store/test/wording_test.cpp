// The words both front ends use: counts, a clean in the history, the forecast, a rule that cannot
// run here.

#include <gtest/gtest.h>

#include "quillmere/Wording.h"

namespace quillmere::store {
namespace {

// Pins user-facing text word for word: each test calls functions from Wording.h with small fixed
// inputs and compares the result with a literal, so changing a single character of the wording
// fails here. Longer cases sit in tables of named rows that one loop checks, and the tests share
// no state. Sizes are formatted by the caller: this helper is handed to cleanSummary, so 6000
// bytes becomes "6 kB" by integer division, whatever format a front end uses.
std::string kilobytes(std::int64_t bytes) { return std::to_string(bytes / 1000) + " kB"; }

// Only a count of exactly 1 takes the singular. With two numbers the noun follows the total, so 0
// of 1 still says "item".
TEST(Wording, CountsSayItemOrItems) {
    EXPECT_EQ(itemCount(1), "1 item");
    EXPECT_EQ(itemCount(0), "0 items");
    EXPECT_EQ(itemCount(3), "3 items");
    // A negative count is shown as zero, not with a minus sign.
    EXPECT_EQ(itemCount(-2), "0 items");
    EXPECT_EQ(itemCountOf(2, 3), "2 of 3 items");
    EXPECT_EQ(itemCountOf(0, 1), "0 of 1 item");
}

TEST(Wording, ACleanInTheHistory) {
    struct Row {
        const char* name;
        HistoryEntry entry;
        const char* expected;
    };
    // Five adjacent arguments share one type, so a swapped pair compiles silently. Keep the order:
    // freed bytes, items, trashed items, trashed bytes, failures.
    const auto entry = [](bool dryRun, std::int64_t freed, std::int64_t items, std::int64_t trashed, std::int64_t trashedBytes,
                          std::int64_t failures) {
        HistoryEntry e;
        e.dryRun = dryRun;
        e.freedBytes = freed;
        e.items = items;
        e.trashedItems = trashed;
        e.trashedBytes = trashedBytes;
        e.failures = failures;
        return e;
    };
    // The removal and Trash parts are independent. The removal part is dropped when only the Trash
    // part has something to say, but kept as "freed 0 kB, 0 items" when both are empty. When both
    // appear, removal comes first, joined by a semicolon.
    const Row rows[] = {
        {"removed", entry(false, 6000, 2, 0, 0, 0), "freed 6 kB, 2 items"},
        {"nothing found", entry(false, 0, 0, 0, 0, 0), "freed 0 kB, 0 items"},
        {"a dry run", entry(true, 6000, 1, 0, 0, 0), "dry run, would free 6 kB, 1 item"},
        {"only to the Trash", entry(false, 0, 0, 2, 9000, 0), "moved 2 items (9 kB) to the Trash"},
        {"both", entry(false, 6000, 1, 1, 9000, 0), "freed 6 kB, 1 item; moved 1 item (9 kB) to the Trash"},
        {"a dry run to the Trash", entry(true, 0, 0, 1, 9000, 0), "dry run, would move 1 item (9 kB) to the Trash"},
        {"with failures", entry(false, 6000, 1, 0, 0, 2), "freed 6 kB, 1 item, 2 could not be removed"},
    };
    // The streamed name tells which row failed, and EXPECT_EQ lets the remaining rows run.
    for (const auto& row : rows) EXPECT_EQ(cleanSummary(row.entry, kilobytes), row.expected) << row.name;
}

TEST(Wording, TheForecastAndWhatCannotRunHere) {
    // Days are shown whole: 8.6 reads as 9, not cut down to 8.
    EXPECT_EQ(fullAtThisRate(8.6), "full in about 9 days at this rate");
    EXPECT_EQ(fullAtThisRate(1), "full in about 1 day at this rate");
    EXPECT_EQ(fullAtThisRate(0.2), "full within a day at this rate");
    // 5000 days is about 13.7 years, past the point where a day count is given.
    EXPECT_EQ(fullAtThisRate(5000), "full in more than ten years at this rate");
    EXPECT_EQ(unavailableText(ostrel::OperatingSystem::Linux), "Not available on Linux");
    EXPECT_EQ(unavailableText(ostrel::OperatingSystem::macOS), "Not available: the simulator tool is not installed here");
}

// The detail text is used only for lockFailed, where it is passed through unchanged. The busy
// reason ignores it, and none gives an empty string even when a detail is supplied.
TEST(Wording, WhyNothingWasRemoved) {
    EXPECT_EQ(refusalReason(Refusal::busy, "ignored"), "another clean is running");
    EXPECT_EQ(refusalReason(Refusal::scanOutdated, {}), "the settings changed since the scan");
    EXPECT_EQ(refusalReason(Refusal::lockFailed, "the lock file could not be opened"), "the lock file could not be opened");
    EXPECT_EQ(refusalReason(Refusal::none, "x"), "");
}

TEST(Wording, APutBack) {
    using Outcome = PutBackItem::Outcome;
    // Every item gets the same paths and size, so only the outcomes and the dry-run flag can
    // change the summary. The braces fill PutBackItem by position, so reordering its fields
    // affects this line.
    const auto report = [](std::initializer_list<Outcome> outcomes, bool dryRun) {
        PutBackReport r;
        r.dryRun = dryRun;
        for (const Outcome outcome : outcomes) r.items.push_back({"/h/x", "/h/.Trash/x", 10, outcome, {}});
        return r;
    };
    EXPECT_EQ(putBackSummary(report({Outcome::cameBack}, false)), "put back 1 item");
    EXPECT_EQ(putBackSummary(report({Outcome::cameBack, Outcome::cameBack}, true), "the clean of 15:04"),
              "would put back 2 items from the clean of 15:04");
    // The total appears only when some items did not come back: here 1 of 3, with the other two
    // explained separately.
    EXPECT_EQ(putBackSummary(report({Outcome::cameBack, Outcome::alreadyBack, Outcome::refused}, false)),
              "put back 1 of 3 items; 1 already put back before; 1 could not come back and stays where it is");
    EXPECT_EQ(putBackSummary(report({Outcome::refused, Outcome::refused}, true)), "would put back 0 of 2 items; 2 could not be and stay where they are");
}

// The whole sentences both front ends print: each refusal, the interrupted clean, unreadable
// settings, a written plan, failures and items left in use.
TEST(Wording, WholeSentences) {
    // The functions take different arguments, so each row stores the finished sentence; every call
    // has run before the first check.
    struct Row {
        const char* name;
        std::string said;
        const char* expected;
    };
    // An empty reason also drops its semicolon, leaving just the closing words. notRemoved(3, 1)
    // raises the total to 3 so that failures never exceed it. The path containing %2 and %1 guards
    // against filling placeholders one after another, which would rewrite markers inside text
    // already inserted.
    const Row rows[] = {
        {"busy", cleanRefused(Refusal::busy, "ignored"), "another clean is running; nothing was removed."},
        {"outdated", cleanRefused(Refusal::scanOutdated, {}), "the settings changed since the scan; nothing was removed."},
        {"lock", cleanRefused(Refusal::lockFailed, "could not lock /l: EIO"), "could not lock /l: EIO; nothing was removed."},
        {"lock without a reason", cleanRefused(Refusal::lockFailed, {}), "nothing was removed."},
        {"declined", cleanRefused(Refusal::declined, "x"), "nothing was removed."},
        {"put back while busy", putBackRefused(PutBackRefusal::busy, {}), "a clean is running; nothing was put back."},
        {"put back refused", putBackRefused(PutBackRefusal::historyUnreadable, "the history is damaged"),
         "the history is damaged; nothing was put back."},
        {"put back, no reason", putBackRefused(PutBackRefusal::noSuchClean, {}), "nothing was put back."},
        {"interrupted", cleanInterrupted(), "interrupted: the remaining items were left untouched."},
        {"defaults", usingDefaults("stored settings in /s are damaged"), "stored settings in /s are damaged; using the defaults."},
        {"one item", planWritten(1, "4 kB", "/p.json"),
         "wrote the plan of 1 item (4 kB) to /p.json; quillmere clean --apply /p.json removes exactly these items."},
        // A file name that looks like a placeholder is written as it is.
        {"a name with %2 and %n", planWritten(3, "9 kB", "/p %2 %n %1.json"),
         "wrote the plan of 3 items (9 kB) to /p %2 %n %1.json; quillmere clean --apply /p %2 %n %1.json removes exactly these items."},
        {"failures", notRemoved(2, 5), "2 of 5 items could not be removed"},
        {"the only item failed", notRemoved(1, 1), "1 of 1 item could not be removed"},
        {"more failed than tried", notRemoved(3, 1), "3 of 3 items could not be removed"},
        {"in use", leftInUse("in use by sleep (pid 42)", "~/x"), "left alone, in use by sleep (pid 42): ~/x"},
        {"start of a line", startOfLine("nothing was removed."), "Nothing was removed."},
        {"start of a line, not a letter", startOfLine("~/x"), "~/x"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.said, row.expected) << row.name;
}

}  // namespace
}  // namespace quillmere::store
