// `quillmere trend` and `clean --if-full-within` as scripts meet them: the built command runs as a
// child on a synthetic home whose state folder holds the timeline and the history.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TempTree.h"
#include "output/TrendOutput.h"
#include "quillmere/History.h"
#include "quillmere/Timeline.h"
#include "RunProgram.h"
#include "SystemHooks.h"

namespace fs = std::filesystem;
using nlohmann::json;
using ostrel::test::dir;
using ostrel::test::file;
using ostrel::test::TempTree;
using ostrel::test::ProgramRun;
using ostrel::test::runProgram;
using namespace quillmere::store;
using Clock = std::chrono::system_clock;

namespace {

// A decimal gigabyte, matching the unit the command prints: `84 * G` is shown as "84 GB".
constexpr std::int64_t G = 1'000'000'000;

// Gives each test its own home, temporary, configuration and state folders. The child process
// finds them through its environment, while `history` opens the same state folder from the test
// process. That is how tests plant past records for a command to read, and read back what a
// command has recorded.
class TrendCommand : public ::testing::Test {
protected:
    TempTree tree{dir("home"), dir("tmp"), dir("config"), dir("state")};
    // Must stay below `tree`: members are initialised in order of declaration, and this path is
    // built from it.
    const History history{tree / "state/quillmere/history.jsonl"};

    // Puts the built binary in front of the arguments and points the home and XDG variables into
    // the tree, so nothing is read from or written to the developer's own folders.
    // `XDG_CACHE_HOME` is the folder in which the tests plant the JetBrains cache.
    ProgramRun run(std::vector<std::string> args) const {
        args.insert(args.begin(), QUILLMERE_BINARY);
        return runProgram(std::move(args),
                          {"HOME=" + (tree / "home").string(), "TMPDIR=" + (tree / "tmp").string(),
                           "XDG_CONFIG_HOME=" + (tree / "config").string(), "XDG_STATE_HOME=" + (tree / "state").string(),
                           "XDG_CACHE_HOME=" + (tree / "home/Library/Caches").string(), "LC_ALL=C"},
                          true);
    }
    static json parse(const ProgramRun& result) {
        // The `false` turns exceptions off, so malformed output yields a discarded value. The
        // check below can then show the whole output instead of ending the test with a bare parse
        // error.
        json document = json::parse(result.out, nullptr, false);
        EXPECT_FALSE(document.is_discarded()) << "standard output is not one JSON document:\n" << result.out;
        return document;
    }
};

TEST_F(TrendCommand, ScansAddToTheTimelineThatTrendReads) {
    tree.add({file("home/Library/Caches/JetBrains/IU/index/cache.bin", 64 * 1024)});
    const ProgramRun scan = run({"scan", "--json"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    // The timeline's place is derived from the history, so this object reads the file that the
    // child has just written.
    const Timeline timeline(history);
    auto points = timeline.read().points;
    ASSERT_EQ(points.size(), 1u) << scan.err;
    // Fatal, because `at` on the next lines would throw for a missing rule.
    ASSERT_TRUE(points[0].rules.contains("jetbrains.cache"));
    EXPECT_GT(points[0].rules.at("jetbrains.cache").bytes, 0);
    EXPECT_EQ(points[0].rules.at("jetbrains.cache").items, 1);
    EXPECT_TRUE(points[0].freeBytes);

    // A month before it: the cache grew 1 GB a day (then was cleaned to what the scan found).
    const auto now = Clock::now();
    // Gives 29 points, from 1 GB thirty days ago to 29 GB two days ago. They are added after the
    // scan's own newer point, so the command has to order by time, not by arrival. Their free
    // space and volume size are left empty, so they say nothing about the disk.
    for (int d = 30; d >= 2; --d)
        ASSERT_FALSE(timeline.add({now - std::chrono::hours(24 * d), std::nullopt, std::nullopt, {{"jetbrains.cache", {(31 - d) * G, 5}}}}));
    HistoryEntry clean;
    // The clean lies 36 hours back, between the last planted point at 48 hours and the scan just
    // made. The fall from 29 GB to the scan's small figure therefore spans it and must not count
    // as shrinking.
    clean.time = now - std::chrono::hours(36);
    clean.origin = "cli";
    clean.items = 5;
    ASSERT_FALSE(history.append(clean));

    const ProgramRun trend = run({"trend", "--json"});
    ASSERT_EQ(trend.status, 0) << trend.err;
    const json out = parse(trend);
    EXPECT_EQ(out["spanDays"], 30);
    EXPECT_EQ(out["timeline"], timeline.file().string());
    // Every rule the scan measured is there, found or not.
    EXPECT_EQ(out["rules"].size(), points[0].rules.size());
    json rule;
    for (const auto& each : out["rules"])
        if (each["id"] == "jetbrains.cache") rule = each;
    ASSERT_TRUE(rule.is_object()) << out.dump();
    EXPECT_EQ(rule["id"], "jetbrains.cache");
    EXPECT_EQ(rule["title"], "JetBrains Cache");
    EXPECT_EQ(rule["bytes"], points[0].rules.at("jetbrains.cache").bytes);
    // 28 days of 1 GB a day; the drop across the clean is the clean's, not the cache's.
    EXPECT_NEAR(rule["span"]["bytes"].get<double>(), 28.0 * G, 0.01 * G);
    // From 24 GB seven days ago to 29 GB two days ago is 5 GB. The stretch after that holds the
    // clean and adds nothing.
    EXPECT_NEAR(rule["week"]["bytes"].get<double>(), 5.0 * G, 0.01 * G);
    EXPECT_EQ(out["disk"]["state"], "unknown") << "one free-space figure and the one measured now tell nothing";
    EXPECT_TRUE(out["disk"]["daysUntilFull"].is_null());

    const ProgramRun text = run({"trend", "--days", "10"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("JetBrains Cache"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("10 days"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Home volume: "), std::string::npos) << text.out;
    // Both 0 and 401 lie outside the accepted range and are refused as usage errors, not clamped.
    EXPECT_EQ(run({"trend", "--days", "0"}).status, 2);
    EXPECT_EQ(run({"trend", "--days", "401"}).status, 2);
}

// Three states that must not be confused: no timeline yet is normal, a damaged line is reported
// but does not fail the command, and a timeline that cannot be read ends with status 1.
TEST_F(TrendCommand, AnEmptyOrDamagedTimelineIsSaidSo) {
    const ProgramRun empty = run({"trend"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_NE(empty.out.find("No scans recorded yet"), std::string::npos) << empty.out;

    fs::create_directories(tree / "state/quillmere");
    ostrel::test::writeFile(Timeline(history).file(), "not json\n");
    const ProgramRun damaged = run({"trend", "--json"});
    EXPECT_EQ(damaged.status, 0);
    // The warning goes to standard error, so standard output is still one JSON document, as the
    // next check needs.
    EXPECT_NE(damaged.err.find("line 1 of the timeline"), std::string::npos) << damaged.err;
    EXPECT_TRUE(parse(damaged)["rules"].empty());

    fs::remove(Timeline(history).file());
    // A folder where the file should be makes reading fail for any user. Removing read permission
    // would not stop a test that runs as root.
    fs::create_directories(Timeline(history).file());
    const ProgramRun unreadable = run({"trend"});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.err.find("could not be read"), std::string::npos) << unreadable.err;
}

TEST_F(TrendCommand, CleanIfFullWithinSkipsWithoutAForecastAndCleansWithAShortOne) {
    // The forecast is read from the home volume's free space, which on the shared disk every other
    // program (and test) moves meanwhile: where it can, the test has a volume of its own, filled
    // to two thirds so that it can have been fuller.
    struct OwnVolume {
        // Order matters for these two, since the object is initialised by position: the folder
        // first, then the result of mounting on it.
        std::filesystem::path folder;
        bool mounted = false;
        // Unmounting in a destructor covers the early exits as well: a failed ASSERT and the skip
        // below both return from the test. As a local it is destroyed before the fixture, so the
        // volume is gone by the time `tree` is torn down.
        ~OwnVolume() {
            if (mounted) ostrel::test::unmountSmallVolume(folder);
        }
    } own{tree / "home", ostrel::test::mountSmallVolume(tree / "home")};
    if (own.mounted) {
        std::ofstream filler(tree / "home/filler", std::ios::binary);
        const std::string block(1 << 20, 'x');
        // Writes 44 blocks of 1 MiB, 46,137,344 bytes. The flush afterwards brings out a write
        // error and makes sure the space is taken before a command measures it.
        for (int i = 0; i < 44; ++i) filler << block;
        ASSERT_TRUE(filler.flush());
    }
    // Planted after the mount on purpose: mounting over `home` would hide anything already put
    // there.
    tree.add({file("home/Library/Caches/JetBrains/IU/index/cache.bin", 64 * 1024)});
    // With no earlier points there is no forecast. The command then declines to clean, says why,
    // and still ends with status 0.
    const ProgramRun skipped = run({"clean", "--yes", "--json", "--if-full-within", "30"});
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    const json out = parse(skipped);
    EXPECT_NE(out["skippedBecause"].get<std::string>().find("too little history"), std::string::npos) << out.dump();
    EXPECT_TRUE(fs::exists(tree / "home/Library/Caches/JetBrains/IU"));

    // The home volume lost a third of its free space a day over the last day and more (which only
    // a volume less than seven tenths free can have done).
    const auto volume = ostrel::volumeSpace(tree / "home");
    ASSERT_TRUE(volume);
    // The oldest point below claims about 1.403 times today's free space, and a figure above the
    // volume's size would be rejected as damaged. Below seven tenths free, it reaches at most
    // about 0.98 of the volume.
    if (volume->availableBytes / 7 * 10 >= volume->totalBytes) GTEST_SKIP() << "the volume is too empty to have been fuller";
    const Timeline timeline(history);
    const auto now = Clock::now();
    // Losing 1/72 of today's free space an hour is a third a day, so the rest lasts three days.
    // With 72 units free now, the points read 101 units 29 hours ago and 86 units 14 hours ago, on
    // a straight line to the present and more than a day long.
    for (int hours : {29, 14})
        ASSERT_FALSE(timeline.add({now - std::chrono::hours(hours), volume->availableBytes + hours * (volume->availableBytes / 72),
                                   volume->totalBytes, {}, volume->id}));
    // Three days is beyond the two asked for, so nothing is cleaned. The next command asks the
    // same of seven days and does clean.
    const ProgramRun notYet = run({"clean", "--yes", "--if-full-within", "2"});
    ASSERT_EQ(notYet.status, 0) << notYet.err;
    EXPECT_NE(notYet.out.find("the disk is full in about 3 days at this rate, not within 2 days"), std::string::npos)
        << notYet.out;
    const ProgramRun cleaned = run({"clean", "--yes", "--if-full-within", "7", "--only", "jetbrains.cache"});
    ASSERT_EQ(cleaned.status, 0) << cleaned.out << cleaned.err;
    EXPECT_FALSE(fs::exists(tree / "home/Library/Caches/JetBrains/IU"));
    // Two planted points and the one from the run that cleaned. The two runs that declined added
    // none, so asking does not alter the history the next forecast is made from.
    EXPECT_EQ(timeline.read().points.size(), 3u) << "the clean's scan is in the timeline";
    EXPECT_EQ(run({"clean", "--yes", "--if-full-within", "0"}).status, 2);
}

TEST_F(TrendCommand, FiguresNoDiskHoldsOrOfAnotherVolumeNeverCallForAClean) {
    tree.add({file("home/Library/Caches/JetBrains/IU/index/cache.bin", 64 * 1024)});
    const auto volume = ostrel::volumeSpace(tree / "home");
    ASSERT_TRUE(volume);
    const Timeline timeline(history);
    fs::create_directories(timeline.file().parent_path());
    const auto now = Clock::now();
    // Writes a moment a number of days back in the timeline's own time format, for the line
    // composed by hand below.
    const auto at = [&](int days) { return utcTimeText(now - std::chrono::hours(24 * days)); };

    // A day ago, a free space of 10^18 bytes on this volume: no disk holds that.
    ostrel::test::writeFile(timeline.file(), R"({"time":")" + at(1) + R"(","free":1000000000000000000,"volume":)" +
                                                 std::to_string(volume->totalBytes) + R"(,"rules":{}})" "\n");
    // The planted line is well-formed JSON with the volume's real size, so its free figure is all
    // that can be rejected. Had it counted, a fall from 10^18 bytes within a day would have
    // forecast a full disk at once.
    const ProgramRun trend = run({"trend", "--json"});
    EXPECT_NE(trend.err.find("\"free\" is larger than the volume"), std::string::npos) << trend.err;
    EXPECT_EQ(parse(trend)["disk"]["state"], "unknown");
    const ProgramRun impossible = run({"clean", "--yes", "--if-full-within", "14", "--only", "jetbrains.cache"});
    ASSERT_EQ(impossible.status, 0) << impossible.err;
    EXPECT_NE(impossible.out.find("damaged line"), std::string::npos) << impossible.out;
    EXPECT_TRUE(fs::exists(tree / "home/Library/Caches/JetBrains/IU"));

    // A 4 TB volume held the home until ten days ago and filled fast; this one holds steady.
    std::string text;
    // Gives 3,900, 2,900 and 2,000 GB free, a fall of 100 GB a day. The changed volume id is what
    // marks these points as foreign.
    for (int d : {30, 20, 11})
        text += timelineLine({now - std::chrono::hours(24 * d), 4000 * G - (31 - d) * 100 * G, 4000 * G, {},
                              volume->id + 1}) + "\n";
    // From here on the id is this volume's own and the free space equals today's, so a forecast
    // limited to this volume sees no fall.
    text += timelineLine({now - std::chrono::hours(24 * 10), volume->availableBytes, volume->totalBytes, {}, volume->id}) + "\n";
    text += timelineLine({now - std::chrono::hours(24 * 5), volume->availableBytes, volume->totalBytes, {}, volume->id}) + "\n";
    ostrel::test::writeFile(timeline.file(), text);
    const json steady = parse(run({"trend", "--json"}))["disk"];
    // Other programs may move the free space of a shared disk during the test, so a slow drift is
    // accepted too. The bound of 14 days is the one given to the clean below.
    EXPECT_TRUE(steady["daysUntilFull"].is_null() || steady["daysUntilFull"].get<double>() > 14) << steady.dump();
    const ProgramRun foreign = run({"clean", "--yes", "--if-full-within", "14", "--only", "jetbrains.cache"});
    ASSERT_EQ(foreign.status, 0) << foreign.err;
    EXPECT_NE(foreign.out.find("Nothing to clean"), std::string::npos) << foreign.out;
    EXPECT_TRUE(fs::exists(tree / "home/Library/Caches/JetBrains/IU"));
}

// Calls the text functions directly, without a child process, because exact figures and wording
// need a forecast chosen by hand. The one `disk` object is changed step by step, so each check
// builds on the fields set before it.
TEST(TrendOutput, SaysWhenTheDiskFillsOrWhyItCannotTell) {
    const quillmere::TextStyle style;
    DiskForecast disk;
    disk.freeBytes = 84 * G;
    EXPECT_EQ(quillmere::forecastText(disk, 30, style),
              "84 GB free; too little history to tell whether it is filling (scans a day or more apart tell)");
    disk.state = Filling::notFilling;
    EXPECT_EQ(quillmere::forecastText(disk, 30, style),
              "84 GB free; not filling: its free space held or grew over the last 30 days, cleans left out");
    disk.state = Filling::filling;
    disk.bytesPerDay = 1.2 * G;
    // Given to the function and not worked out by it. It agrees with 84 GB at 1.2 GB a day, and is
    // printed rounded as "about 70 days".
    disk.daysUntilFull = 70.2;
    EXPECT_EQ(quillmere::forecastText(disk, 30, style),
              "84 GB free; falling 1.2 GB a day over the last 30 days, cleans left out: full in about 70 days at "
              "this rate");
    // Less than one day is worded as "within a day" instead of a rounded "0 days". The span of 1
    // also tries the singular "1 day".
    disk.daysUntilFull = 0.3;
    EXPECT_NE(quillmere::forecastText(disk, 1, style).find("over the last 1 day, cleans left out: full within a day"),
              std::string::npos);
    // About 13.7 years, past the point where the text stops giving a number of days.
    disk.daysUntilFull = 5000;
    EXPECT_NE(quillmere::forecastText(disk, 30, style).find("more than ten years"), std::string::npos);

    Trend trend;
    // The first change covers its full seven days and prints as a bare "+1 GB". The second covers
    // 3 of the 30 days asked for, so its real length is added: "+2 GB (3 d)".
    trend.rules.push_back({"jetbrains.cache", 3 * G, Change{G, 7}, Change{2 * G, 3}, {}});
    // A rule with no known changes and an id that has no title, which must still get a row.
    trend.rules.push_back({"gone.rule", 0, std::nullopt, std::nullopt, {}});
    const std::string text = quillmere::trendText(trend, 30, style);
    EXPECT_NE(text.find("JetBrains Cache  3 GB   +1 GB  +2 GB (3 d)"), std::string::npos) << text;
    EXPECT_NE(text.find("gone.rule"), std::string::npos) << "a rule no longer in the catalogue shows by id";
}

}  // namespace
