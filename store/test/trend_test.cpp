// Where the space is going: the figures of synthetic timelines (a table), and the timeline file on
// real folders: the hourly bound, the kept span, damaged lines, refused files, its size bound,
// writes that fail part-way, writers in several processes at once, and the clean session that
// records and judges it.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Faults.h"
#include "TempTree.h"
#include "quillmere/CleanSession.h"
#include "quillmere/Timeline.h"
#include "quillmere/Trend.h"

namespace fs = std::filesystem;
using ostrel::test::dir;
using ostrel::test::file;
using ostrel::test::readFile;
using ostrel::test::TempTree;
using ostrel::test::writeFile;
using namespace quillmere::store;
using Clock = std::chrono::system_clock;

namespace {

// An int64_t, so a product such as 4000 * G is worked out in 64 bits; as an int it would overflow.
constexpr std::int64_t G = 1'000'000'000;
// A fixed "now" on a whole hour, so that hours and days in the rows are exact.
const Clock::time_point kNow = Clock::time_point(std::chrono::hours(495'000));

// Takes fractions and negative figures: 0.4 is 9.6 hours before kNow, and -1 is a day after it.
// Since kNow is fixed, two calls with the same figure give equal times, which the whole-point
// comparisons below rely on.
Clock::time_point daysAgo(double days) {
    return kNow - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::ratio<86400>>(days));
}

// The volume's size is set only together with a free space, so a point made without `free` says
// nothing about the disk and serves to test rule growth alone.
TimelinePoint rulePoint(double ago, std::int64_t bytes, std::optional<std::int64_t> free = std::nullopt) {
    return {daysAgo(ago), free, free ? std::optional<std::int64_t>(1000 * G) : std::nullopt, {{"r", {bytes, 3}}}};
}

// The reverse of rulePoint: disk figures on a 1000 GB volume and no rules.
TimelinePoint freePoint(double ago, std::int64_t free) { return {daysAgo(ago), free, 1000 * G, {}}; }

// Without `before` and `after` the entry tells when a clean ran but not what it gave back; the
// forecast rows below test both kinds.
HistoryEntry clean(double ago, bool dryRun = false, std::optional<std::int64_t> before = std::nullopt,
                   std::optional<std::int64_t> after = std::nullopt) {
    HistoryEntry entry;
    entry.time = daysAgo(ago);
    entry.origin = "cli";
    entry.dryRun = dryRun;
    entry.items = 2;
    entry.freeBefore = before;
    entry.freeAfter = after;
    return entry;
}

// A rule that grows by 1 GB a day, every day for the last `days` days.
std::vector<TimelinePoint> daily(int days, std::int64_t perDay) {
    // Gives days + 1 points, oldest first, counting today. Starting at 50 GB keeps a shrinking
    // rule above zero: 30 days at -1 GB end at 20 GB, and 30 days at +1 GB end at 80 GB.
    std::vector<TimelinePoint> points;
    for (int d = days; d >= 0; --d) points.push_back(rulePoint(d, 50 * G + (days - d) * perDay));
    return points;
}

// One case of rule growth. An empty `week` or `month` means that no change may be told; otherwise
// its days are those the points really cover, which can be fewer than 7 or 30.
struct RuleRow {
    const char* name;
    std::vector<TimelinePoint> points;
    std::vector<HistoryEntry> cleans;
    std::optional<Change> week;
    std::optional<Change> month;
};

TEST(Trend, RuleGrowthOverAWeekAndAMonth) {
    // The "cleaned" row traced: 7 days ago lies between 1 GB (day 10) and 8 GB (day 3), so it is
    // taken as 4 GB. The week then counts 4 to 8 and 1 to 2, together 5 GB, and leaves out the
    // drop from 8 to 1 across the clean. The month counts 7 + 1 = 8 GB over the 10 days there are.
    // With a dry run the drop counts, so the week is 2 - 4 = -2 GB.
    const std::vector<RuleRow> rows{
        {"flat", {rulePoint(30, G), rulePoint(20, G), rulePoint(10, G), rulePoint(0, G)}, {}, Change{0, 7}, Change{0, 30}},
        {"growing", daily(30, G), {}, Change{7 * G, 7}, Change{30 * G, 30}},
        {"shrinking", daily(30, -G), {}, Change{-7 * G, 7}, Change{-30 * G, 30}},
        {"one point", {rulePoint(2, 5 * G)}, {}, std::nullopt, std::nullopt},
        {"nothing in the last month", {rulePoint(40, G), rulePoint(35, 3 * G)}, {}, std::nullopt, std::nullopt},
        // The gap is taken as even growth: 6 of its 39 days fall in the week, 29 in the month.
        {"gap", {rulePoint(40, 0), rulePoint(1, 39 * G), rulePoint(0, 40 * G)}, {}, Change{7 * G, 7}, Change{30 * G, 30}},
        {"two days of points", {rulePoint(2, 0), rulePoint(0, 2 * G)}, {}, Change{2 * G, 2}, Change{2 * G, 2}},
        // 1 GB a day, cleaned down two days ago and growing back: the clean is not the cache's doing.
        {"cleaned", {rulePoint(10, G), rulePoint(3, 8 * G), rulePoint(1, G), rulePoint(0, 2 * G)}, {clean(2)},
         Change{5 * G, 7}, Change{8 * G, 10}},
        {"dry run is no clean", {rulePoint(10, G), rulePoint(3, 8 * G), rulePoint(1, G), rulePoint(0, 2 * G)},
         {clean(2, true)}, Change{-2 * G, 7}, Change{G, 10}},
        {"growth across a clean counts", {rulePoint(3, G), rulePoint(1, 4 * G)}, {clean(2)}, Change{3 * G, 2}, Change{3 * G, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Trend trend = trendOf(row.points, row.cleans, kNow, 30);
        // An assertion that ends the test, because front() on an empty vector is undefined.
        ASSERT_EQ(trend.rules.size(), 1u);
        const RuleTrend& rule = trend.rules.front();
        EXPECT_EQ(rule.rule, "r");
        // The current size comes from the newest point however old it is: in "nothing in the last
        // month" it is still the 3 GB of 35 days ago, although no change is told.
        EXPECT_EQ(rule.bytes, row.points.back().rules.at("r").bytes);
        // Presence is compared first and the figures only when both sides have them, so a mismatch
        // is reported here and no empty optional is read.
        EXPECT_EQ(rule.week.has_value(), row.week.has_value());
        if (rule.week && row.week) {
            // Two bytes of leeway, as a share of a gap between points is a fraction that need not
            // come out as a whole byte.
            EXPECT_NEAR(static_cast<double>(rule.week->bytes), static_cast<double>(row.week->bytes), 2);
            EXPECT_NEAR(rule.week->days, row.week->days, 1e-6);
        }
        EXPECT_EQ(rule.span.has_value(), row.month.has_value());
        if (rule.span && row.month) {
            EXPECT_NEAR(static_cast<double>(rule.span->bytes), static_cast<double>(row.month->bytes), 2);
            EXPECT_NEAR(rule.span->days, row.month->days, 1e-6);
        }
        for (const auto& sample : rule.recent) EXPECT_GE(sample.time, daysAgo(30)) << "the sparkline shows 30 days";
    }
    // The span asked for: the growing rule over 10 days; points after now are not yet.
    auto later = daily(30, G);
    // A point of zero bytes dated tomorrow: if it counted, the current size below would be 0 and
    // not 50 + 30 = 80 GB.
    later.push_back(rulePoint(-1, 0));
    const auto tenDays = trendOf(later, {}, kNow, 10).rules.front();
    EXPECT_EQ(tenDays.span, (Change{10 * G, 10}));
    EXPECT_EQ(tenDays.bytes, 80 * G);
    // The points of days 30 to 0, both ends included. The sparkline keeps its 30 days although the
    // span asked for was 10.
    EXPECT_EQ(tenDays.recent.size(), 31u);
}

// One case of the forecast. In the rows below daysUntilFull is 0 wherever the state is not
// `filling`, so a forecast without a fall must leave it at zero.
struct DiskRow {
    const char* name;
    std::vector<TimelinePoint> points;
    std::vector<HistoryEntry> cleans;
    Filling state;
    double daysUntilFull;
};

TEST(Trend, DaysUntilTheHomeVolumeIsFull) {
    std::vector<TimelinePoint> falling;
    // Runs from 100 GB free 30 days ago down to 70 GB now, so 1 GB a day leaves 70 days.
    for (int d = 30; d >= 0; --d) falling.push_back(freePoint(d, 70 * G + d * G));
    // With the clean's figures the falls are 100 to 90, 90 to 88 and 108 to 100: 20 GB in 10 days,
    // and 100 GB left last 50 days. Without them the rise from 90 to 100 counts as no fall, but
    // its five days still count: 10 GB in 10 days, so 100 days. In "past full" 10 GB at 18 GB a
    // day ran out weeks ago, and the answer stops at 0 instead of going negative.
    const std::vector<DiskRow> rows{
        {"falling 1 GB a day with 70 GB left", falling, {}, Filling::filling, 70},
        {"flat", {freePoint(20, 50 * G), freePoint(0, 50 * G)}, {}, Filling::notFilling, 0},
        {"rising without a clean", {freePoint(10, 100 * G), freePoint(0, 120 * G)}, {}, Filling::notFilling, 0},
        {"under a day of figures", {freePoint(0.4, 80 * G), freePoint(0, 20 * G)}, {}, Filling::unknown, 0},
        {"no figures", {rulePoint(3, G), rulePoint(0, G)}, {}, Filling::unknown, 0},
        // 2 GB a day; the clean four days ago gave 20 GB back, which is no sign of anything.
        {"a clean's own figures are left out",
         {freePoint(10, 100 * G), freePoint(5, 90 * G), freePoint(0, 100 * G)},
         {clean(4, false, 88 * G, 108 * G)},
         Filling::filling,
         50},
        {"a rise across a clean without figures is left out",
         {freePoint(10, 100 * G), freePoint(5, 90 * G), freePoint(0, 100 * G)},
         {clean(4)},
         Filling::filling,
         100},
        // 2 GB a day until 20 days ago, 80 GB left then: 40 days from then, 20 from now.
        {"an old last figure", {freePoint(30, 100 * G), freePoint(20, 80 * G)}, {}, Filling::filling, 20},
        {"past full", {freePoint(30, 100 * G), freePoint(25, 10 * G)}, {}, Filling::filling, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DiskForecast disk = trendOf(row.points, row.cleans, kNow, 30).disk;
        EXPECT_EQ(disk.state, row.state);
        EXPECT_NEAR(disk.daysUntilFull, row.daysUntilFull, 1e-6);
    }
    // Called without a span here, so the default one must see the same fall.
    EXPECT_EQ(trendOf(falling, {}, kNow).disk.freeBytes, 70 * G);
    EXPECT_NEAR(trendOf(falling, {}, kNow).disk.bytesPerDay, static_cast<double>(G), 1e-3);
    // Rounds to the nearest day, and a negative figure becomes 0.
    EXPECT_EQ(wholeDays(8.6), 9);
    EXPECT_EQ(wholeDays(0.4), 0);
    EXPECT_EQ(wholeDays(-3), 0);
}

// The home volume as measured now: 270 GB, with 100 GB free.
const ostrel::VolumeSpace kHome{"/", 100 * G, 270 * G, 7};

// A disk point that names its volume. An empty id stands for points recorded before volumes were
// named, which can be matched by size alone.
TimelinePoint on(double ago, std::int64_t free, std::int64_t total, std::optional<std::uint64_t> id) {
    return {daysAgo(ago), free, total, {}, id};
}

TEST(Trend, OnlySoundFiguresOfTheVolumeMeasuredNowCount) {
    // The home volume's free space fell 1 GB a day for ten days, to 100 GB now.
    std::vector<TimelinePoint> home;
    // From 110 GB ten days ago to 100 GB now: on their own these points give 100 days.
    for (int d = 10; d >= 0; --d) home.push_back(on(d, 100 * G + d * G, 270 * G, 7));
    // Puts the extra points ahead of the home's, so one of half a day ago also breaks the order of
    // time. A row built this way that still expects 100 days shows that the extra point changed
    // nothing.
    const auto with = [&](std::vector<TimelinePoint> extra) {
        extra.insert(extra.end(), home.begin(), home.end());
        return extra;
    };
    struct Row {
        const char* name;
        std::vector<TimelinePoint> points;
        std::vector<HistoryEntry> cleans;
        Filling state;
        double daysUntilFull;
    };
    // The same moment as the clean `here` but on volume 9: its 900 GB given back must not explain
    // a rise on volume 7.
    HistoryEntry elsewhere = clean(5, false, 3000 * G, 3900 * G);
    elsewhere.volumeID = 9;
    HistoryEntry here = clean(5, false, 105 * G, 125 * G);
    here.volumeID = 7;
    // A point counts if its id and its size both match the volume measured now, or its size alone
    // when it has no id. In the row with `here` the falls are 110 to 105 and 125 to 120, 10 GB in
    // 10 days, so 120 GB last 120 days. With `elsewhere` the same two points are a plain rise from
    // 110 to 120, and nothing is filling.
    const std::vector<Row> rows{
        {"the volume's own points", home, {}, Filling::filling, 100},
        {"a free space no disk holds", with({on(0.5, 1'000'000'000'000'000'000, 270 * G, 7)}), {}, Filling::filling, 100},
        {"a free space larger than its volume", with({on(0.5, 300 * G, 270 * G, 7)}), {}, Filling::filling, 100},
        {"a free space without its volume's size", with({{daysAgo(0.5), 5 * G, std::nullopt, {}, 7}}), {}, Filling::filling, 100},
        // A 4 TB volume held the home until eleven days ago: its points are another disk's.
        {"another volume's points before",
         {on(30, 3900 * G, 4000 * G, 9), on(20, 3000 * G, 4000 * G, 9), on(11, 2000 * G, 4000 * G, 9), on(10, 100 * G, 270 * G, 7),
          on(0, 100 * G, 270 * G, 7)},
         {},
         Filling::notFilling,
         0},
        {"the same id on a volume of another size", with({on(12, 3900 * G, 4000 * G, 7)}), {}, Filling::filling, 100},
        {"points of before volumes were named, of exactly this size", {on(10, 110 * G, 270 * G, std::nullopt), on(0, 100 * G, 270 * G, 7)},
         {}, Filling::filling, 100},
        {"points of before volumes were named, of another size",
         {on(20, 3900 * G, 4000 * G, std::nullopt), on(10, 100 * G, 270 * G, 7), on(0, 100 * G, 270 * G, 7)},
         {},
         Filling::notFilling,
         0},
        // 20 GB given back five days ago: a clean's own figures count on its own volume only.
        // 1 GB a day, and a clean five days ago gave 20 GB back.
        {"a clean's figures on this volume", {on(10, 110 * G, 270 * G, 7), on(0, 120 * G, 270 * G, 7)}, {here}, Filling::filling, 120},
        {"a clean's figures on another volume", {on(10, 110 * G, 270 * G, 7), on(0, 120 * G, 270 * G, 7)}, {elsewhere},
         Filling::notFilling, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DiskForecast disk = trendOf(row.points, row.cleans, kNow, 30, kHome).disk;
        EXPECT_EQ(disk.state, row.state);
        EXPECT_NEAR(disk.daysUntilFull, row.daysUntilFull, 1e-6);
        // However odd the points, the rate told may not exceed the whole volume in a day.
        EXPECT_LE(disk.bytesPerDay, static_cast<double>(kHome.totalBytes));
    }
    // A rule's figure larger than the volume is no figure; one within it stays.
    TimelinePoint huge{daysAgo(1), std::nullopt, std::nullopt, {{"r", {INT64_MAX, 1}}, {"s", {G, 1}}}};
    // The points carry no disk figures themselves, so the limit for a rule's bytes must come from
    // kHome. The bad figure costs rule r that one sample; rule s of the same point is kept, hence
    // two rules.
    const Trend trend = trendOf({huge, rulePoint(0, G)}, {}, kNow, 30, kHome);
    ASSERT_EQ(trend.rules.size(), 2u);
    EXPECT_EQ(trend.rules[0].rule, "r");
    EXPECT_EQ(trend.rules[0].bytes, G);
    EXPECT_FALSE(trend.rules[0].week) << "one sound point tells no change";
}

// A fresh folder for each test, with no history and no timeline in it at the start.
class TimelineFile : public ::testing::Test {
protected:
    // Declared first because members are built in this order: the history takes its path from the
    // tree, and the timeline is made from the history.
    TempTree tree{dir("state")};
    const History history{tree / "state/history.jsonl"};
    const Timeline timeline{history};

    // Reads the file anew at each call, so the tests compare what is on disk and not something
    // held in memory. Warnings are not looked at here.
    std::vector<Clock::time_point> times() const {
        std::vector<Clock::time_point> out;
        for (const auto& point : timeline.read().points) out.push_back(point.time);
        return out;
    }
};

TEST_F(TimelineFile, KeepsOnePointPerRuleAndHourTheNewestWins) {
    // A timeline made from a history lies beside it in the same folder.
    EXPECT_EQ(timeline.file(), tree / "state/timeline.jsonl");
    // kNow is a whole hour, so minutes 0 to 59 share an hour and 60 opens the next.
    const auto at = [](int minutes) { return kNow + std::chrono::minutes(minutes); };
    // add() returns a problem or nothing, so false here means that the point was written.
    ASSERT_FALSE(timeline.add({at(5), 10 * G, 100 * G, {{"a", {1, 1}}, {"b", {2, 2}}}}));
    // Later in the same hour, a scan of rule a only: it replaces a and the free space, b stays.
    ASSERT_FALSE(timeline.add({at(40), 9 * G, 100 * G, {{"a", {5, 4}}}}));
    auto points = timeline.read().points;
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (TimelinePoint{at(5), std::nullopt, std::nullopt, {{"b", {2, 2}}}}));
    EXPECT_EQ(points[1], (TimelinePoint{at(40), 9 * G, 100 * G, {{"a", {5, 4}}}}));
    // The whole scan of the same hour replaces both; the next hour adds a point.
    ASSERT_FALSE(timeline.add({at(59), 8 * G, 100 * G, {{"a", {6, 4}}, {"b", {3, 2}}}}));
    ASSERT_FALSE(timeline.add({at(60), 8 * G, 100 * G, {{"a", {7, 4}}, {"b", {3, 2}}}}));
    // The point of minute 40 has lost its rule and its free space to the newer scan, and the point
    // of minute 5 its rule b. A point with nothing left goes from the file altogether.
    EXPECT_EQ(times(), (std::vector<Clock::time_point>{at(59), at(60)}));
    // The rescan after a clean in the same hour: the figures from before the clean stay.
    ASSERT_FALSE(timeline.add({at(75), 2 * G, 100 * G, {{"a", {1, 4}}, {"c", {9, 9}}}}, at(70)));
    // The second argument, minute 70, is when the clean ran. Minute 60 already holds rule a and a
    // free space from before it in this hour, so the rescan's own figures for those are dropped
    // and only c is new.
    points = timeline.read().points;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1], (TimelinePoint{at(60), 8 * G, 100 * G, {{"a", {7, 4}}, {"b", {3, 2}}}}));
    EXPECT_EQ(points[2], (TimelinePoint{at(75), std::nullopt, std::nullopt, {{"c", {9, 9}}}})) << "a rule new in the hour is added";
    // Both figures of this scan, rule a and the free space, are already held from before the
    // clean, so the whole point falls away. That is success and not a problem.
    ASSERT_FALSE(timeline.add({at(80), 3 * G, 100 * G, {{"a", {2, 4}}}}, at(70)));
    EXPECT_EQ(timeline.read().points.size(), 3u) << "nothing left of it to add";
    // The word `struct` is needed because stat is also the name of the function called below.
    struct stat st {};
    ASSERT_EQ(::stat(timeline.file().c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TimelineFile, DropsPointsOlderThan400DaysAndKeepsLaterOnes) {
    // Written straight to the file, so that a point past the limit is there before the first add
    // has a chance to drop it.
    writeFile(timeline.file(), timelineLine(rulePoint(401, G)) + "\n" + timelineLine(rulePoint(399, G)) + "\n" +
                                   timelineLine(rulePoint(7, G)) + "\n" + timelineLine(rulePoint(-2, G)) + "\n");
    // A clock set back (or the later points' clock ahead): neither loses the other's points.
    ASSERT_FALSE(timeline.add(rulePoint(0, 2 * G)));
    EXPECT_EQ(times(), (std::vector<Clock::time_point>{daysAgo(399), daysAgo(7), daysAgo(0), daysAgo(-2)}));
    // A scan dated before points already there is put in its place in time, not appended, and
    // takes nothing newer away.
    ASSERT_FALSE(timeline.add(rulePoint(30, 3 * G)));
    EXPECT_EQ(times(), (std::vector<Clock::time_point>{daysAgo(399), daysAgo(30), daysAgo(7), daysAgo(0), daysAgo(-2)}));
}

TEST_F(TimelineFile, AClockSetAheadDropsNothingBeforeIt) {
    std::vector<Clock::time_point> month;
    std::string text;
    for (int d = 29; d >= 0; --d) {
        text += timelineLine(rulePoint(d, G)) + "\n";
        month.push_back(daysAgo(d));
    }
    writeFile(timeline.file(), text);
    // Two years ahead, for a day of hourly scans: nothing before it goes.
    const auto ahead = kNow + std::chrono::hours(2 * 365 * 24);
    // These lie 730 days after kNow, so the whole month is already more than 400 days older than
    // them. Their 24 hours alone must not be enough to drop it.
    for (int hour = 0; hour < 24; ++hour)
        ASSERT_FALSE(timeline.add({ahead + std::chrono::hours(hour), std::nullopt, std::nullopt, {{"r", {2 * G, 3}}}}));
    auto kept = times();
    ASSERT_EQ(kept.size(), 30u + 24u);
    // The month's 30 points come first and unchanged. The size check above must stay ahead of
    // this, since std::equal reads 30 elements of `kept` without checking its end.
    EXPECT_TRUE(std::equal(month.begin(), month.end(), kept.begin()));
    // The clock put right: its scans keep the month, and the forecast leaves the future out.
    ASSERT_FALSE(timeline.add(rulePoint(-0.1, G)));
    // 2.4 hours after kNow is an hour without a point, so one is added and none replaced.
    EXPECT_EQ(times().size(), 30u + 24u + 1u);
    // With the present set to that scan, the 2 GB points two years on are not yet, and the size is
    // its own 1 GB.
    EXPECT_EQ(trendOf(timeline.read().points, {}, daysAgo(-0.1)).rules.front().bytes, G);
    // A week of scans that agree with the clock ahead is a clock that is right: then the old go.
    for (int day = 1; day <= 8; ++day)
        ASSERT_FALSE(timeline.add({ahead + std::chrono::hours(24 * day), std::nullopt, std::nullopt, {{"r", {2 * G, 3}}}}));
    kept = times();
    // Even 400 days before the first scan ahead is still 330 days after kNow, so the points of the
    // month all fall outside the kept span.
    EXPECT_GT(kept.front(), kNow) << "what is older than 400 days before the settled clock is gone";
}

TEST_F(TimelineFile, FiguresNoDiskHoldsAreDamagedLines) {
    // The id has its highest bit set, so it would turn negative if it were read or written as a
    // signed 64-bit number.
    const TimelinePoint named{daysAgo(1), 100 * G, 270 * G, {{"r", {G, 2}}}, 0xfedcba9876543210u};
    // Three lines of valid JSON whose figures cannot be true: more free space than volume, a rule
    // larger than the volume, and a negative id. The second has no free space, so the volume's
    // size alone must be enough to judge a rule.
    writeFile(timeline.file(),
              R"({"time":"2026-01-01T00:00:00.000Z","free":1000000000000000000,"volume":270000000000,"rules":{}})" "\n"
              R"({"time":"2026-01-01T00:00:00.000Z","free":null,"volume":270000000000,"rules":{"r":{"bytes":9223372036854775807,"items":1}}})" "\n"
              R"({"time":"2026-01-01T00:00:00.000Z","free":5,"volume":270000000000,"volumeId":-1,"rules":{}})" "\n" +
                  timelineLine(named) + "\n");
    const auto read = timeline.read();
    ASSERT_EQ(read.points.size(), 1u);
    EXPECT_EQ(read.points[0], named) << "the volume's id is kept whole, all 64 bits";
    // One warning for each bad line, in the order of the file, so the index tells which line is
    // meant.
    ASSERT_EQ(read.warnings.size(), 3u);
    EXPECT_NE(read.warnings[0].find("\"free\" is larger than the volume"), std::string::npos) << read.warnings[0];
    EXPECT_NE(read.warnings[1].find("\"r\" is larger than the volume"), std::string::npos) << read.warnings[1];
    EXPECT_NE(read.warnings[2].find("\"volumeId\""), std::string::npos) << read.warnings[2];
}

TEST_F(TimelineFile, WritesThatFailPartWayLeaveTheOldTimelineAndHistoryWhole) {
    using ostrel::sys::Call;
    // One injected fault and what must come of it: `written` tells whether the add or append
    // should succeed all the same.
    struct Row {
        const char* name;
        bool timelineFile;  ///< else the history
        Call call;
        int error;
        int after;  ///< calls of the kind that go through first
        int times;
        std::optional<std::size_t> cutTo;
        bool written;
    };
    // The two EACCES rows differ only in `after`: with 0 the open of the old file fails, with 1
    // that open goes through and the open of the new file fails. The EINTR rows expect success,
    // because an interrupted call is to be repeated, also after part of the data has been taken.
    const Row rows[] = {
        {"timeline: ENOSPC at the first write", true, Call::write, ENOSPC, 0, 1, std::nullopt, false},
        {"timeline: a short write, then ENOSPC", true, Call::write, ENOSPC, 0, 1, 40, false},
        {"timeline: EIO at fsync", true, Call::fsync, EIO, 0, 1, std::nullopt, false},
        {"timeline: EACCES at the open of the old file", true, Call::open, EACCES, 0, 1, std::nullopt, false},
        {"timeline: EACCES at the open of the new file", true, Call::open, EACCES, 1, 1, std::nullopt, false},
        {"timeline: EIO at the rename", true, Call::rename, EIO, 0, 1, std::nullopt, false},
        {"timeline: a short write, then EINTR twice", true, Call::write, EINTR, 0, 2, 7, true},
        {"timeline: EINTR at fsync", true, Call::fsync, EINTR, 0, 2, std::nullopt, true},
        {"timeline: EINTR at the rename", true, Call::rename, EINTR, 0, 1, std::nullopt, true},
        {"history: ENOSPC at the first write", false, Call::write, ENOSPC, 0, 1, std::nullopt, false},
        {"history: a short write, then ENOSPC", false, Call::write, ENOSPC, 0, 1, 40, false},
        {"history: a short write, then EINTR", false, Call::write, EINTR, 0, 3, 5, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both files start afresh in each row, whichever one is the target, because the last check
        // of the loop reads both. Removing a file that is not there is no error.
        fs::remove(timeline.file());
        fs::remove(history.file());
        ASSERT_FALSE(timeline.add(rulePoint(2, G)));
        ASSERT_FALSE(history.append(clean(2)));
        const fs::path& target = row.timelineFile ? timeline.file() : history.file();
        const std::string before = readFile(target);

        // Declared outside the braces so that they outlive the faults. The checks below open and
        // read the files themselves and must not run while faults are in force.
        std::optional<std::string> problem;
        int failed = 0;
        {
            const ostrel::test::Faults faults(row.call, row.error, row.after, row.times, row.cutTo);
            problem = row.timelineFile ? timeline.add(rulePoint(1, 2 * G)) : history.append(clean(1));
            failed = faults.failed();
        }
        // Without this a row that expects success would pass even if its fault had never struck.
        ASSERT_GT(failed, 0) << "the fault was never met";
        if (row.written) {
            EXPECT_FALSE(problem) << *problem;
            if (row.timelineFile) {
                // The two points lie a day apart, so neither replaces the other: the old one must
                // survive and the new one be there once.
                EXPECT_EQ(timeline.read().points, (std::vector<TimelinePoint>{rulePoint(2, G), rulePoint(1, 2 * G)}));
            } else {
                EXPECT_EQ(history.read().entries, (std::vector<HistoryEntry>{clean(2), clean(1)}));
            }
        } else {
            ASSERT_TRUE(problem);
            // The message must name the file and give the system's own text for the error, so that
            // the user can tell what failed and where.
            EXPECT_NE(problem->find(target.string()), std::string::npos) << *problem;
            EXPECT_NE(problem->find(std::strerror(row.error)), std::string::npos) << *problem;
            // Compared byte for byte: a failed write may not leave even a harmless change behind.
            EXPECT_EQ(readFile(target), before);
        }
        // No temporary file may stay behind, whether the write succeeded or failed.
        EXPECT_FALSE(fs::exists(timeline.file().string() + ".new"));
        EXPECT_TRUE(history.read().warnings.empty() && timeline.read().warnings.empty());
    }
}

TEST_F(TimelineFile, SkipsDamagedLinesAndARewriteLeavesThemOut) {
    const std::string good = timelineLine(rulePoint(3, G));
    writeFile(timeline.file(), good + "\nnot json\n" +
                                   R"({"time":"2026-01-01T00:00:00.000Z","free":null,"rules":{"r":{"bytes":-5,"items":1}}})"
                                   "\n" R"({"time":"2026-02-30T00:00:00.000Z","rules":{}})" "\n" +
                                   R"({"time":"2026-01-01T00:00:00.000Z","rules":{"\u001b[2Jx":{"bytes":1,"items":1}}})" "\n" +
                                   good.substr(0, 25));
    const auto read = timeline.read();
    // Damaged lines are warnings; `problem` is kept for a timeline that could not be read as a
    // whole.
    EXPECT_FALSE(read.problem);
    ASSERT_EQ(read.points.size(), 1u);
    EXPECT_EQ(read.points[0], rulePoint(3, G));
    ASSERT_EQ(read.warnings.size(), 5u);
    EXPECT_NE(read.warnings[0].find("line 2 of the timeline in " + timeline.file().string()), std::string::npos)
        << read.warnings[0];
    EXPECT_NE(read.warnings[1].find("\"bytes\" is not a whole number from 0 up"), std::string::npos) << read.warnings[1];
    EXPECT_NE(read.warnings[2].find("not a UTC time"), std::string::npos) << read.warnings[2];
    EXPECT_NE(read.warnings[3].find("rule id is not a word"), std::string::npos) << read.warnings[3];

    // This add follows a line without an end. The new point must not be joined to that broken
    // piece, or it would be lost with it.
    ASSERT_FALSE(timeline.add(rulePoint(0, 2 * G)));
    const auto again = timeline.read();
    EXPECT_TRUE(again.warnings.empty());
    EXPECT_EQ(again.points, (std::vector<TimelinePoint>{rulePoint(3, G), rulePoint(0, 2 * G)}));
}

TEST_F(TimelineFile, AFileThatIsNotItsOwnRegularFileIsNeverWritten) {
    // Points a timeline at `place` with a lock file of its own and expects the add to fail with a
    // message that gives both the path and the reason.
    const auto refused = [&](const fs::path& place, const std::string& why) {
        SCOPED_TRACE(place.string());
        const Timeline other(place, tree / "state/other.lock");
        const auto problem = other.add(rulePoint(0, G));
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(place.string()), std::string::npos) << *problem;
        EXPECT_NE(problem->find(why), std::string::npos) << *problem;
    };
    fs::create_directories(tree / "state/folder");
    refused(tree / "state/folder", "not a regular file");
    // Opening a pipe to read normally waits for a writer. None exists here, so an add that did so
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((tree / "state/fifo").c_str(), 0600), 0);
    refused(tree / "state/fifo", "not a regular file");
    ASSERT_FALSE(timeline.add(rulePoint(1, G)));
    const std::string before = readFile(timeline.file());
    // The symbolic link comes before the hard link on purpose: from then on the timeline's own
    // file has two names, and an add through its usual path would be refused as well.
    fs::create_symlink(timeline.file(), tree / "state/link");
    refused(tree / "state/link", "symbolic link");
    fs::create_hard_link(timeline.file(), tree / "state/hard");
    refused(tree / "state/hard", "hard links");
    EXPECT_EQ(readFile(timeline.file()), before);
    // A rename onto this path would have put a regular file in place of the link, leaving the
    // target's bytes intact and the check above content.
    EXPECT_TRUE(fs::is_symlink(tree / "state/link"));

    // Reading must neither fail nor create the folder that would hold the file.
    const Timeline missing(tree / "nowhere/timeline.jsonl", tree / "nowhere.lock");
    EXPECT_FALSE(missing.read().problem) << "no timeline yet is an empty one";
    EXPECT_FALSE(fs::exists(tree / "nowhere"));
}

TEST_F(TimelineFile, StaysWithinItsBoundAndSurvivesAWriterThatDied) {
    // A writer that died before its rename left its temporary file: the timeline is whole.
    ASSERT_FALSE(timeline.add(rulePoint(50, G)));
    writeFile(timeline.file().string() + ".new", "half a li");
    // The half-written file does not affect a read, and the next add leaves none behind.
    EXPECT_EQ(timeline.read().points.size(), 1u);
    ASSERT_FALSE(timeline.add(rulePoint(49, G)));
    EXPECT_FALSE(fs::exists(timeline.file().string() + ".new"));

    // The third argument bounds the file at 1000 bytes, small enough for forty points to overflow
    // it.
    const Timeline small(tree / "state/small.jsonl", history.lockFile(), 1000);
    for (int hour = 0; hour < 40; ++hour) ASSERT_FALSE(small.add(rulePoint(40 - hour / 24.0, hour)));
    EXPECT_LE(fs::file_size(small.file()), 1000u);
    const auto points = small.read().points;
    ASSERT_FALSE(points.empty());
    EXPECT_LT(points.size(), 40u);
    // 39 / 24 is exactly 1.625 in binary, so the time worked out again here equals the one
    // written.
    EXPECT_EQ(points.back(), rulePoint(40 - 39 / 24.0, 39)) << "the newest stay";

    // A file grown far past its bound by other hands is read from its end only.
    std::string big;
    for (int i = 0; i < 100; ++i) big += timelineLine(rulePoint(100 - i, i)) + "\n";
    writeFile(small.file(), big);
    const auto tail = small.read();
    // Reading from the end can start in the middle of a line. That piece must be passed over and
    // not reported as damage.
    EXPECT_TRUE(tail.warnings.empty()) << tail.warnings.front();
    // At most about twice the bound, 2000 bytes, may be read. The lines differ a little in length,
    // hence the one extra.
    EXPECT_LE(tail.points.size(), 2000 / timelineLine(rulePoint(1, 1)).size() + 1);
    EXPECT_EQ(tail.points.back(), rulePoint(1, 99));
}

TEST_F(TimelineFile, WritersInManyProcessesAtOnceLoseNoPoint) {
    constexpr int kChildren = 6;
    constexpr int kAdds = 15;
    // Each its own rule, in the same hours as the others.
    EXPECT_TRUE(ostrel::test::allSucceedInChildren(kChildren, [&](int child) {
        // A child goes on after a failed add: the add stands to the left of &&, so it runs even
        // when `ok` is already false.
        bool ok = true;
        for (int i = 0; i < kAdds; ++i)
            ok = !timeline.add({kNow - std::chrono::hours(i), std::nullopt, std::nullopt, {{"c" + std::to_string(child), {i, 1}}}}) &&
                 ok;
        return ok;
    })) << "a child's add reported a problem";
    const auto read = timeline.read();
    EXPECT_TRUE(read.warnings.empty());
    std::map<std::string, std::set<std::int64_t>> hoursByRule;
    // The byte figure is the number of hours ago, so it marks the hour. insert() gives false if a
    // rule has the same hour twice, and the counts below show whether one was lost: 6 rules of 15
    // hours each.
    for (const auto& point : read.points)
        for (const auto& [id, figures] : point.rules) EXPECT_TRUE(hoursByRule[id].insert(figures.bytes).second);
    ASSERT_EQ(hoursByRule.size(), std::size_t{kChildren});
    for (const auto& [id, hours] : hoursByRule) EXPECT_EQ(hours.size(), std::size_t{kAdds}) << id << ": every hour is there once";
    // The children write from the newest hour back to the oldest, so points must be put in by
    // time; appending them would fail here.
    EXPECT_TRUE(std::is_sorted(read.points.begin(), read.points.end(),
                               [](const TimelinePoint& a, const TimelinePoint& b) { return a.time < b.time; }));
}

// Runs whole sessions on the real volume with the real clock, while the home, the settings and the
// history lie in a temporary tree. The free space is therefore not known beforehand, and the
// points are made to suit it.
class TrendSession : public ::testing::Test {
protected:
    TempTree tree{dir("home/Library/A"), dir("config"), dir("state")};
    PreferencesStore store{tree / "config/Quillmere.conf"};
    const History history{tree / "state/history.jsonl"};

    // A request whose one rule finds a single folder in the temporary home, so what it cleans
    // stays inside the tree. `fullWithin` is the forecast condition: clean only if the volume is
    // full within that many days.
    CleanRequest request(std::optional<int> fullWithin) const {
        CleanRequest r;
        r.env = tree.environment();
        r.origin = "schedule";
        ostrel::CleanRule rule;
        rule.id = "a";
        rule.title = "A";
        rule.find = [](const ostrel::CleanerEnvironment& env, const ostrel::CleanerSettings&) {
            return std::vector<fs::path>{env.home / "Library/A/x"};
        };
        r.rules = {rule};
        r.goal.ifFullWithinDays = fullWithin;
        return r;
    }

    // Points `hoursAgo` of a volume whose free space falls by a third of what is left now each day
    // (full in about three days), measured as `volume` with the id given. Only a volume less than
    // seven tenths free can have had that much more free space 29 hours ago.
    static bool roomToFall(const ostrel::VolumeSpace& volume) { return volume.availableBytes / 7 * 10 < volume.totalBytes; }
    // With 720 GB free now this gives 10 GB an hour: 860 GB 14 hours ago and 1010 GB 29 hours ago,
    // which is why the volume must have room for it. The real clock is used because the session
    // compares these points with its own measurement.
    static TimelinePoint falling(const ostrel::VolumeSpace& volume, int hoursAgo, std::optional<std::uint64_t> id) {
        return {Clock::now() - std::chrono::hours(hoursAgo), volume.availableBytes + hoursAgo * (volume.availableBytes / 72),
                volume.totalBytes, {}, id};
    }
};

TEST_F(TrendSession, CleansWhenTheForecastIsShortAndRecordsItsScan) {
    tree.add({file("home/Library/A/x/data", 30000)});
    const auto volume = ostrel::volumeSpace(tree / "home");
    ASSERT_TRUE(volume);
    if (!roomToFall(*volume)) GTEST_SKIP() << "the volume is too empty to have been fuller";
    const Timeline timeline(history);
    // Points of before volumes were named: they count on a volume of exactly their size.
    for (int hours : {29, 14}) ASSERT_FALSE(timeline.add(falling(*volume, hours, std::nullopt)));

    // The earlier point is 29 hours old because less than a day of figures gives no forecast. The
    // session adds the free space it measures now as the latest figure.
    const auto later = runCleanSession({&store, &history}, request(1));
    ASSERT_EQ(later.refusal, Refusal::none);
    ASSERT_TRUE(later.skipped) << "full in three days is not within one";
    ASSERT_TRUE(later.skipped->forecast);
    EXPECT_EQ(later.skipped->forecast->state, Filling::filling);
    // Half a day of leeway, since other programs may change the real volume's free space while the
    // test runs.
    EXPECT_NEAR(later.skipped->forecast->daysUntilFull, 3, 0.5);
    EXPECT_EQ(later.skipped->fullWithinDays, 1);
    // A skip reports the conditions that were asked for, and this request had no free-space
    // threshold.
    EXPECT_FALSE(later.skipped->ifFreeBelow);
    EXPECT_TRUE(fs::exists(tree / "home/Library/A/x"));
    // The free space measured for the decision is not recorded either.
    EXPECT_EQ(timeline.read().points.size(), 2u) << "a skipped clean scans nothing";

    // The same points, but three days is within seven, so this time the session cleans.
    const auto soon = runCleanSession({&store, &history}, request(7));
    ASSERT_EQ(soon.refusal, Refusal::none);
    EXPECT_FALSE(soon.skipped);
    EXPECT_EQ(soon.report.removed, std::vector<fs::path>{tree / "home/Library/A/x"});
    EXPECT_FALSE(soon.timelineProblem);
    const auto points = timeline.read().points;
    ASSERT_EQ(points.size(), 3u);
    ASSERT_TRUE(points.back().rules.contains("a")) << "the session's scan is in the timeline";
    // No exact size is expected, as the space a file takes up depends on the file system.
    EXPECT_GT(points.back().rules.at("a").bytes, 0);
    EXPECT_TRUE(points.back().freeBytes);

    // Beside --if-free-below, either condition is enough; with no forecast, free space alone decides.
    auto both = request(7);
    // A threshold that does not itself call for a clean here, as the last run of this test shows.
    // The run before it therefore cleans because of the forecast.
    both.goal.ifFreeBelow = FreeSpaceThreshold{1, 0};
    // The session before removed the folder, so there must be something to clean again.
    tree.add({file("home/Library/A/x/data", 30000)});
    EXPECT_FALSE(runCleanSession({&store, &history}, both).skipped);
    // Without its points there is no forecast, which must count as a condition not met and not as
    // a reason to clean.
    fs::remove(timeline.file());
    const auto unknown = runCleanSession({&store, &history}, both);
    ASSERT_TRUE(unknown.skipped) << "neither condition calls for a clean";
    EXPECT_TRUE(unknown.skipped->ifFreeBelow);
    EXPECT_EQ(unknown.skipped->forecast->state, Filling::unknown);
}


TEST_F(TrendSession, NeverCleansOnTooLittleOrDamagedHistory) {
    const auto volume = ostrel::volumeSpace(tree / "home");
    ASSERT_TRUE(volume);
    if (!roomToFall(*volume)) GTEST_SKIP() << "the volume is too empty to have been fuller";
    const Timeline timeline(history);
    // Builds the text of a timeline whose figures fall towards full in three days, so a row is
    // skipped because of its flaw and not for want of a fall.
    const auto points = [&](std::vector<int> hoursAgo, std::uint64_t id) {
        std::string text;
        for (int hours : hoursAgo) text += timelineLine(falling(*volume, hours, id)) + "\n";
        return text;
    };
    const std::string impossible = timelineLine({Clock::now() - std::chrono::hours(24), std::nullopt, std::nullopt, {}, volume->id});
    struct Row {
        const char* name;
        std::string timeline;
        const char* why;
    };
    std::string huge = impossible;
    // The line is edited as text to put in figures that the reader should reject. 11 and 13 are
    // the lengths of the pieces replaced; if a piece were not found, replace() would throw.
    huge.replace(huge.find("\"free\":null"), 11, "\"free\":1000000000000000000");
    huge.replace(huge.find("\"volume\":null"), 13, "\"volume\":" + std::to_string(volume->totalBytes));
    // The points of 29 and 14 hours ago led to a clean in the test above. Here one damaged line
    // beside them, or an id that is one off, must be enough to hold it back.
    const Row rows[] = {
        {"a free space no disk holds", huge + "\n", "1 damaged line"},
        {"a damaged line", points({29, 14}, volume->id) + "{\"time\":\n", "1 damaged line"},
        {"one figure before the one measured now", points({29}, volume->id), "only 2 free-space figures"},
        {"the figures of another volume", points({29, 14}, volume->id + 1), "too little history"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Puts the folder's file in place for each row, so its presence afterwards shows that
        // nothing was removed.
        tree.add({file("home/Library/A/x/data", 30000)});
        writeFile(timeline.file(), row.timeline);
        const auto session = runCleanSession({&store, &history}, request(7));
        ASSERT_EQ(session.refusal, Refusal::none);
        ASSERT_TRUE(session.skipped) << "nothing sound calls for a clean";
        EXPECT_TRUE(fs::exists(tree / "home/Library/A/x"));
        // A skip need not give a reason for distrust. The text used in its place is what the row
        // with another volume's figures looks for.
        const std::string why = session.skipped->forecastDistrusted.value_or("too little history");
        EXPECT_NE(why.find(row.why), std::string::npos) << why;
    }
    // A timeline that cannot be read at all.
    fs::remove(timeline.file());
    // A folder in the file's place cannot be read as a timeline whoever runs the test, whereas
    // file permissions would not stop root.
    fs::create_directories(timeline.file());
    const auto unreadable = runCleanSession({&store, &history}, request(7));
    ASSERT_TRUE(unreadable.skipped);
    ASSERT_TRUE(unreadable.skipped->forecastDistrusted);
    EXPECT_NE(unreadable.skipped->forecastDistrusted->find("could not be read"), std::string::npos);
    EXPECT_TRUE(fs::exists(tree / "home/Library/A/x"));
}

}  // namespace
