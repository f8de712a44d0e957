// The command's output functions on values no synthetic tree can produce.

#include <gtest/gtest.h>

#include <limits>

#include "Output.h"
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

}  // namespace
