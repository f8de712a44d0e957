/*
 * Pins down the plain values that scanning and cleaning hand around: item equality and hashing,
 * summed sizes, the empty report, error texts and the table of application names. The tests build
 * their values in memory, and none depends on another. A small builder supplies items whose
 * optional parts are absent unless a test names them.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "ostrel/Records.h"

using namespace ostrel;

namespace {

CleanItem item(std::string url, std::int64_t bytes, std::optional<TimePoint> modified = std::nullopt,
               std::optional<std::string> runtimeID = std::nullopt) {
    return CleanItem{std::move(url), bytes, modified, std::move(runtimeID)};
}

}  // namespace

TEST(Records, RuleScanBytesSumsItemsAndIdIsTheRules) {
    CleanRule rule;
    rule.id = "xcode.derived";
    RuleScan empty{rule, {}, std::nullopt};
    EXPECT_EQ(empty.bytes(), 0);
    // A blocked scan still counts its items: the reason in the third field does not zero the sum,
    // so 3 + 5 gives 8.
    RuleScan blocked{rule, {item("/a", 3), item("/b", 5)}, "Xcode is open"};
    EXPECT_EQ(blocked.bytes(), 8);
    EXPECT_EQ(blocked.id(), "xcode.derived");
}

TEST(Records, CleanItemEqualityAndHash) {
    const TimePoint t{std::chrono::seconds(1000)};
    // The identity leaves out the size, while equality below takes in size, date and runtime id.
    EXPECT_EQ(item("/a", 1).id(), item("/a", 2).id());
    EXPECT_NE(item("/a", 1), item("/a", 2));
    EXPECT_NE(item("/a", 1), item("/a", 1, t));
    EXPECT_NE(item("/a", 1, std::nullopt, "X"), item("/a", 1));
    EXPECT_EQ(item("/a", 1), item("/a", 1));
    EXPECT_EQ(std::hash<CleanItem>{}(item("/a", 1, t, "R")), std::hash<CleanItem>{}(item("/a", 1, t, "R")));
    // The repeated item collapses, but the one with another size stays, so three insertions leave
    // two.
    std::unordered_set<CleanItem> set{item("/a", 1), item("/a", 1), item("/a", 2)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Records, EmptyReport) {
    const CleanReport report;
    EXPECT_EQ(report.freedBytes, 0);
    EXPECT_TRUE(report.removed.empty());
    EXPECT_TRUE(report.failures.empty());
    EXPECT_FALSE(report.wasDryRun);
}

TEST(Records, ErrorTexts) {
    const auto unsafe = CleanerError::unsafePath("/Users/u/Library");
    EXPECT_STREQ(unsafe.what(), "Refused to delete unsafe path: /Users/u/Library");
    EXPECT_EQ(unsafe.url(), "/Users/u/Library");
    EXPECT_STREQ(CleanerError::commandFailed("simctl runtime delete X").what(), "Command failed: simctl runtime delete X");
}

TEST(Records, BundleNamesHoldExactlyTheirCaseSensitiveEntries) {
    const auto& names = BundleID::names();
    // Seven entries are checked by name below; with the exact total, an added entry fails here
    // too.
    EXPECT_EQ(names.size(), 12u);
    EXPECT_EQ(names.at("com.apple.iphonesimulator"), "Simulator");
    EXPECT_EQ(names.at("com.apple.dt.Xcode"), "Xcode");
    EXPECT_EQ(names.at("com.unity3d.UnityEditor5.x"), "Unity");
    EXPECT_EQ(names.at("com.google.android.studio"), "Android Studio");
    EXPECT_EQ(names.at("com.unity3d.unityhub"), "Unity Hub");
    EXPECT_EQ(names.at("org.gradle.daemon"), "A Gradle daemon");
    EXPECT_EQ(names.at("org.gradle.client"), "A Gradle build");
    for (auto id : BundleID::jetBrains) EXPECT_EQ(names.at(std::string(id)), "A JetBrains IDE");
    EXPECT_FALSE(names.contains("com.jetbrains.webstorm"));
}
