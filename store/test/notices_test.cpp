// What the desktop is told: the warnings a volume and a forecast call for (a table), the word
// after an unattended clean, and the record beside the history that lets each warning go out once
// a day, refusing a record it cannot read instead of writing over it.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TempTree.h"
#include "quillmere/Notices.h"

namespace fs = std::filesystem;
using ostrel::test::readFile;
using ostrel::test::TempTree;
using ostrel::test::writeFile;
using namespace quillmere::store;
using Clock = std::chrono::system_clock;

namespace {

// Ten to the ninth bytes, so on the volume of 100 * G used below one G is exactly one percent.
constexpr std::int64_t G = 1'000'000'000;

// Keeps order and duplicates, so comparing its result also checks in which order the notices come
// and that none is repeated.
std::vector<std::string> kinds(const std::vector<Notice>& notices) {
    std::vector<std::string> out;
    for (const auto& notice : notices) out.push_back(notice.kind);
    return out;
}

DiskForecast filling(double days) {
    DiskForecast forecast;
    forecast.state = Filling::filling;
    forecast.daysUntilFull = days;
    return forecast;
}

}  // namespace

// The volume holds 100 G, so a share of 10 percent is 10 G: 9 G free warns and 10 G does not. A
// forecast of 6.6 days warns and one of 7.0 does not, whatever the space free. When both apply,
// lowSpace comes first.
TEST(Notices, WarningsFollowTheShareFreeAndTheForecast) {
    struct Row {
        std::int64_t free;
        std::int64_t percent;
        DiskForecast forecast;
        std::vector<std::string> kinds;
    };
    for (const Row& row : {Row{9 * G, 10, {}, {"lowSpace"}},
                           Row{10 * G, 10, {}, {}},  // exactly the share is not below it
                           Row{1 * G, 0, {}, {}},    // 0 turns the warning off
                           Row{50 * G, 10, filling(6.6), {"filling"}},
                           Row{50 * G, 10, filling(7.0), {}},
                           Row{5 * G, 10, filling(0.2), {"lowSpace", "filling"}}}) {
        SCOPED_TRACE(std::to_string(row.free) + " free, " + std::to_string(row.percent) + "%");
        // The path given here has to turn up in the lowSpace text checked below.
        const ostrel::VolumeSpace volume{"/home", row.free, 100 * G, 1};
        const auto warnings = spaceWarnings(volume, row.percent, row.forecast);
        EXPECT_EQ(kinds(warnings), row.kinds);
        for (const auto& warning : warnings)
            if (warning.kind == "lowSpace") {
                EXPECT_NE(warning.body.find(" free on /home."), std::string::npos) << warning.body;
            }
    }
    const auto withoutVolume = spaceWarnings(std::nullopt, 10, filling(0.2));
    // An ASSERT, because the next line indexes the first element. A forecast of 0.2 days is worded
    // as "within a day", not as a fraction.
    ASSERT_EQ(kinds(withoutVolume), std::vector<std::string>{"filling"}) << "without a reading only the forecast speaks";
    EXPECT_EQ(withoutVolume[0].body, "At the rate of the last weeks the disk is full within a day.");
}

// One report is changed step by step, so the order of the checks matters: failures are added while
// the removed items still stand, and the dry-run flag then silences a report that was told a
// moment before.
TEST(Notices, OnlyAnUnattendedCleanThatDidSomethingIsTold) {
    ostrel::CleanReport report;
    report.removed = {"/h/a", "/h/b"};
    report.freedBytes = 3'200'000'000;
    const auto at = Clock::now();
    const auto cleaned = cleanNotice(report, "schedule", at);
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->title, "Scheduled clean");
    // The text is compared only up to "at ", since what follows depends on the moment the test
    // runs. Sizes are decimal: 3'200'000'000 bytes read as 3.2 GB.
    EXPECT_TRUE(cleaned->body.starts_with("Cleaned 3.2 GB at ")) << cleaned->body;
    EXPECT_EQ(cleanNotice(report, "threshold", at)->title, "Low-space clean");
    // Someone who starts a clean from the command line or the app sees its result there, so these
    // two origins give no notice.
    EXPECT_FALSE(cleanNotice(report, "cli", at));
    EXPECT_FALSE(cleanNotice(report, "app", at));
    report.failures = {{"/h/c", "Permission denied"}};
    EXPECT_TRUE(cleanNotice(report, "schedule", at)->body.ends_with("; 1 item could not be removed"));
    report.wasDryRun = true;
    EXPECT_FALSE(cleanNotice(report, "schedule", at)) << "a dry run removed nothing";
    EXPECT_FALSE(cleanNotice(ostrel::CleanReport{}, "schedule", at)) << "a clean that found nothing says nothing";
}

TEST(Notices, EachWarningGoesOutOnceADayAndAnUnreadableRecordHoldsThemBack) {
    TempTree tree;
    const History history(tree / "state/history.jsonl");
    const NoticeLog log(history);
    const auto now = Clock::now();
    const std::vector<Notice> both{{"lowSpace", "t", "b"}, {"filling", "t", "b"}, {"cleaned", "t", "b"}};
    // Asking what is due also records it, so these calls build on each other and cannot be
    // reordered. "cleaned" is exempt from the daily limit and moves to the front although it was
    // passed last.
    EXPECT_EQ(kinds(log.due(both, now)), (std::vector<std::string>{"cleaned", "lowSpace", "filling"}));
    // A warning held back must not renew its recorded time. If this call stored now + 23 h, the
    // next one would come an hour later and be held back too.
    EXPECT_EQ(kinds(log.due(both, now + std::chrono::hours(23))), (std::vector<std::string>{"cleaned"}));
    // Exactly 24 hours is enough. This call also records now + 24 h, which is the time ahead of
    // now that the next check needs.
    EXPECT_EQ(kinds(log.due(both, now + std::chrono::hours(24))), (std::vector<std::string>{"cleaned", "lowSpace", "filling"}));
    EXPECT_EQ(kinds(log.due(both, now)), (std::vector<std::string>{"cleaned", "lowSpace", "filling"}))
        << "a time recorded ahead of now (a clock set back) holds nothing back";

    // A value of the wrong type, text that is no JSON, and a long run of blanks. Without a
    // readable record nobody can tell what went out today, so the warnings wait, while "cleaned"
    // needs no record and still passes.
    for (const std::string& damaged : {std::string("{\"lowSpace\": 3}"), std::string("not json"), std::string(5000, ' ')}) {
        writeFile(log.file(), damaged);
        std::optional<std::string> problem;
        EXPECT_EQ(kinds(log.due(both, now, &problem)), (std::vector<std::string>{"cleaned"}));
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(log.file().string()), std::string::npos) << *problem;
        EXPECT_EQ(readFile(log.file()), damaged) << "never written over";
    }
    fs::remove(log.file());
    // The link's target does not exist, so a write that followed the link would create it, and the
    // last check would find it.
    fs::create_symlink(tree / "elsewhere", log.file());
    std::optional<std::string> problem;
    EXPECT_EQ(kinds(log.due(both, now, &problem)), (std::vector<std::string>{"cleaned"}));
    EXPECT_TRUE(problem);
    EXPECT_FALSE(fs::exists(tree / "elsewhere")) << "a link in its place is not followed";
}
