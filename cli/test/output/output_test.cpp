// The command's output functions on values no synthetic tree can produce.

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "output/Output.h"
#include "ostrel/Rules.h"

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Runtime sizes come from the simulator tool and are clamped to the 64-bit range; sums of them
// stay at its end instead of wrapping into negative totals.
TEST(Output, TotalsOfHugeScansSaturate) {
    std::vector<ostrel::RuleScan> scans;
    for (const char* id : {"jetbrains.cache", "logs", "montage"}) {
        ostrel::RuleScan scan;
        scan.rule = *ostrel::Rules::byID(id);
        ostrel::CleanItem item;
        item.url = std::string("/home/ann/") + id;
        item.bytes = kMax;
        scan.items.push_back(item);
        scans.push_back(scan);
    }
    const ostrel::CleanerSettings settings;  // montage is switched off by default
    const ostrel::CleanerEnvironment env;
    const auto json = quillmere::scanJson(scans, settings, env, ostrel::TimePoint{});
    EXPECT_EQ(json["totalBytes"].get<std::int64_t>(), kMax);
    EXPECT_EQ(json["selectedBytes"].get<std::int64_t>(), kMax);

    const quillmere::TextStyle style;
    const std::string huge = style.bytes(kMax);
    EXPECT_NE(quillmere::scanText(scans, settings, env, style).find("Total " + huge + ", selected " + huge),
              std::string::npos);
    EXPECT_NE(quillmere::cleanPreviewText(scans, style).find("This removes 3 items and frees " + huge),
              std::string::npos);
}

// On a volume that shares blocks an item's size is what removing it frees; what it shares with
// files elsewhere is said beside it, in the text and per item and rule in JSON, and left out of
// the totals.
TEST(Output, ARuleThatSharesBlocksSaysWhatItFreesAndWhatIsShared) {
    ostrel::RuleScan scan;
    scan.rule = *ostrel::Rules::byID("jetbrains.cache");
    ostrel::CleanItem item;
    item.url = "/home/ann/.cache/JetBrains/Idea2024";
    item.bytes = 3100 * 1000 * 1000LL;
    item.sharedBytes = 1200 * 1000 * 1000LL;
    scan.items.push_back(item);
    const ostrel::CleanerEnvironment env;
    const quillmere::TextStyle style;
    const std::string text = quillmere::scanText({scan}, ostrel::CleanerSettings{}, env, style);
    EXPECT_NE(text.find("\n      frees about 3.1 GB; 1.2 GB is shared with files elsewhere\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Total 3.1 GB, selected 3.1 GB"), std::string::npos) << text;
    const auto json = quillmere::scanJson({scan}, ostrel::CleanerSettings{}, env, ostrel::TimePoint{});
    EXPECT_EQ(json["rules"][0]["sharedBytes"], item.sharedBytes);
    EXPECT_EQ(json["rules"][0]["items"][0]["sharedBytes"], item.sharedBytes);
    EXPECT_EQ(json["selectedBytes"], item.bytes);
    item.sharedBytes = 0;
    scan.items = {item};
    EXPECT_EQ(quillmere::scanText({scan}, ostrel::CleanerSettings{}, env, style).find("shared"), std::string::npos);
}

// An item taken only when chosen stays behind in a clean: the line says what the clean takes of
// the rule, as the app's row does, and the total says what the scan found.
TEST(Output, AScanWithItemsTakenOnlyWhenChosenShowsWhatTheCleanTakes) {
    ostrel::RuleScan gradle;
    gradle.rule = *ostrel::Rules::byID("gradle.caches");
    for (const auto& [name, mib, optIn] : {std::tuple{"modules-2", 503, true}, {"8.1", 200, false}, {"7.6", 93, false}}) {
        ostrel::CleanItem item;
        item.url = std::string("/home/ann/.gradle/caches/") + name;
        item.bytes = std::int64_t{mib} * 1000 * 1000 + 600 * 1000;
        item.optIn = optIn;
        gradle.items.push_back(item);
    }
    ostrel::RuleScan logs;
    logs.rule = *ostrel::Rules::byID("logs");
    ostrel::CleanItem log;
    log.url = "/home/ann/.cache/a.log";
    log.bytes = 2 * 1000 * 1000;
    logs.items.push_back(log);
    const ostrel::CleanerEnvironment env;
    const quillmere::TextStyle style;
    const std::string text = quillmere::scanText({gradle, logs}, ostrel::CleanerSettings{}, env, style);
    EXPECT_NE(text.find("[x] Gradle Version Caches  294.2 MB of 797.8 MB  2 of 3 items\n"), std::string::npos) << text;
    const auto logsLine = text.substr(text.find("[x] Old Logs"), text.find('\n', text.find("[x] Old Logs")) - text.find("[x] Old Logs"));
    EXPECT_TRUE(logsLine.ends_with(" 2 MB  1 item")) << logsLine;
    EXPECT_NE(text.find("Total 799.8 MB, selected 296.2 MB"), std::string::npos) << text;
}

TEST(Output, TheSummaryLineShowsTheDiskChangeAndWhatWentToTheTrash) {
    const quillmere::TextStyle style;
    struct Row {
        ostrel::CleanReport report;
        const char* text;
    };
    ostrel::CleanReport removed;
    removed.removed = {"/home/ann/a", "/home/ann/b"};
    removed.freedBytes = 3'300'000'000;
    removed.volumes = {{"/", 1'000'000'000, 4'290'000'000}};
    ostrel::CleanReport both = removed;
    both.trashed = {{"/home/ann/c", 120'000'000, "/home/ann/.local/share/Trash/files/c"}};
    both.trashedBytes = 120'000'000;
    ostrel::CleanReport trashedOnly;
    trashedOnly.trashed = both.trashed;
    trashedOnly.trashedBytes = both.trashedBytes;
    ostrel::CleanReport shrank = removed;
    shrank.volumes = {{"/", 4'000'000'000, 3'000'000'000}};
    ostrel::CleanReport dry = both;
    dry.wasDryRun = true;
    dry.volumes.clear();
    const Row rows[] = {
        {removed, "Removed 2 items, freed 3.3 GB. Disk free space: +3.29 GB.\nSaved so far"},
        {both, "Removed 2 items, freed 3.3 GB; moved 1 item (120 MB) to the Trash. Disk free space: +3.29 GB.\n"},
        {trashedOnly, "Moved 1 item (120 MB) to the Trash.\nSaved so far"},
        {shrank, "Disk free space: -1 GB.\nThe disk gained less than was freed: hard links"},
        {dry, "Dry run: 2 items (3.3 GB) would be removed, 1 item (120 MB) would be moved to the Trash; nothing"},
    };
    for (const auto& row : rows) {
        const std::string text = quillmere::cleanText(row.report, quillmere::CleanOutcome{1, {}, {}}, style);
        EXPECT_NE(text.find(row.text), std::string::npos) << text;
    }
}

}  // namespace
