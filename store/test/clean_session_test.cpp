// The one clean session on real trees in temporary folders, with a real store, history and lock:
// what it takes, what it refuses, what it books and records, and what it reads again after asking.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "SystemHooks.h"
#include "PreferencesFile.h"
#include "TempTree.h"
#include "quillmere/CleanLock.h"
#include "quillmere/CleanSession.h"
#include "ostrel/Rules.h"

namespace fs = std::filesystem;
using ostrel::test::dir;
using ostrel::test::duBytes;
using ostrel::test::file;
using ostrel::test::folderRule;
using ostrel::test::TempTree;
using namespace quillmere::store;

namespace {

class Session : public ::testing::Test {
protected:
    TempTree tree{dir("home/Library/A"), dir("home/Library/B"), dir("config"), dir("state")};
    PreferencesStore store{tree / "config/Quillmere.conf"};
    const History history{tree / "state/history.jsonl"};

    SessionStores stores() { return {&store, &history}; }
    CleanRequest request() const {
        CleanRequest r;
        r.env = tree.environment();
        // The freedesktop Trash lies under XDG_DATA_HOME, so this keeps trashed items inside the
        // temporary tree.
        r.env.variables["XDG_DATA_HOME"] = (tree / "home/.local/share").string();
        r.origin = "cli";
        r.rules = {folderRule("a", "A"), folderRule("b", "B")};
        return r;
    }
    bool present(const std::string& rel) const { return fs::exists(tree / rel); }
};

TEST_F(Session, CleansBooksOnceAndWritesOneHistoryLineThatCountsTheTrash) {
    tree.add({file("home/Library/A/one/x", 40000), file("home/Library/A/two/x", 20000), file("home/Library/B/three/x", 8000)});
    // Taken before the clean, because a removed folder can no longer be measured.
    const std::int64_t a = duBytes(tree / "home/Library/A/one") + duBytes(tree / "home/Library/A/two");
    // A total that is not zero shows that the session adds to it: 1000 becomes 1000 plus the freed
    // bytes, not the freed bytes alone.
    ASSERT_FALSE(store.addToLifetimeSaved(1000).problem);

    auto r = request();
    r.only = {"a"};
    // With rule b left out by `only` and folder two unchecked, A/one is the single item that may
    // go.
    r.unchecked = {tree / "home/Library/A/two"};
    std::vector<std::string> steps;
    r.onStep = [&](const ostrel::RuleScan& scan, const ostrel::CleanReport& part) {
        // Records the rule and how many items its own part removed, so one call for rule a with
        // one item gives "a:1".
        steps.push_back(scan.id() + ":" + std::to_string(part.removed.size()));
    };
    const auto first = runCleanSession(stores(), r);
    ASSERT_EQ(first.refusal, Refusal::none) << first.reason;
    EXPECT_EQ(first.report.removed, std::vector<fs::path>{tree / "home/Library/A/one"}) << "named rule, checked items only";
    EXPECT_TRUE(present("home/Library/A/two") && present("home/Library/B/three"));
    EXPECT_EQ(steps, std::vector<std::string>{"a:1"});
    // Folder two is still there, so taking its size off the sum leaves the size of A/one measured
    // before the clean.
    EXPECT_GE(first.report.freedBytes, a - duBytes(tree / "home/Library/A/two"));
    EXPECT_EQ(first.lifetimeSaved, 1000 + first.report.freedBytes);
    EXPECT_EQ(store.readLifetimeSaved().total, first.lifetimeSaved);

    // Items that go to the Trash free nothing: the history says what went there, the total stays.
    r.only.clear();
    // With both limits lifted, what remains is A/two and B/three, hence the two trashed items
    // expected below.
    r.unchecked.clear();
    r.overrides.useTrash = true;
    const auto trashed = runCleanSession(stores(), r);
    ASSERT_EQ(trashed.refusal, Refusal::none) << trashed.reason;
    EXPECT_EQ(trashed.report.trashed.size(), 2u);
    EXPECT_EQ(trashed.lifetimeSaved, first.lifetimeSaved);

    const auto lines = history.read().entries;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].items, 1);
    EXPECT_EQ(lines[0].freedBytes, first.report.freedBytes);
    EXPECT_EQ(lines[0].trashedItems, 0);
    // Trashed items are counted apart from removed ones, so this clean has no items and two
    // trashed. realCleans in the trend code looks at both counts for that reason.
    EXPECT_EQ(lines[1].items, 0);
    EXPECT_EQ(lines[1].trashedItems, 2);
    EXPECT_EQ(lines[1].trashedBytes, trashed.report.trashedBytes);
    EXPECT_GT(lines[1].trashedBytes, 0);
    // Only their presence is checked, as the values depend on the machine's disk. The forecast
    // uses the two figures as samples just before and at the clean's time.
    EXPECT_TRUE(lines[1].freeBefore && lines[1].freeAfter);
}

TEST_F(Session, AnOptInItemGoesOnlyWhenChosen) {
    tree.add({file("home/Library/A/plain/x", 4000), file("home/Library/A/shared/x", 4000)});
    auto r = request();
    ostrel::CleanRule rule = folderRule("a", "A");
    rule.survey = [](const ostrel::CleanerEnvironment& env, const ostrel::CleanerSettings&) {
        // The two findings differ in their last field: false for plain, which goes by default, and
        // true for shared, which stays until a request names it in `chosen`.
        return ostrel::Findings{{{env.home / "Library/A/plain", {}, false},
                                 {env.home / "Library/A/shared", "used by every build", true}}};
    };
    r.rules = {rule};
    // A clean that chooses no items (the command line's) leaves the opt-in one.
    const auto plain = runCleanSession(stores(), r);
    ASSERT_EQ(plain.refusal, Refusal::none) << plain.reason;
    EXPECT_EQ(plain.report.removed, std::vector<fs::path>{tree / "home/Library/A/plain"});
    EXPECT_TRUE(present("home/Library/A/shared"));

    r.chosen = {tree / "home/Library/A/shared"};
    const auto chosen = runCleanSession(stores(), r);
    ASSERT_EQ(chosen.refusal, Refusal::none) << chosen.reason;
    // The first clean already took plain, so shared is the only item left to remove.
    EXPECT_EQ(chosen.report.removed, std::vector<fs::path>{tree / "home/Library/A/shared"});
}

TEST_F(Session, RefusesWithoutRemovingAnything) {
    tree.add({file("home/Library/A/one/x", 4000)});
    struct Row {
        const char* name;
        Refusal refusal;
        std::function<void(CleanRequest&)> ask;
        std::function<std::optional<CleanLock>()> before;
    };
    const auto holdLock = [this] { return CleanLock::tryAcquire(store.cleanLockFile(), nullptr); };
    const auto unreadable = [this] {
        ostrel::test::writeFile(store.fileName(), "[General]\nsettings=" + quillmere::store::detail::iniByteArray(R"({"logDays": "7"})") + "\n");
        return std::optional<CleanLock>();
    };
    const Row rows[] = {
        {"another clean holds the lock", Refusal::busy, [](CleanRequest& r) { r.waitForLock = false; }, holdLock},
        {"stored settings cannot be read", Refusal::settingsUnreadable, [](CleanRequest&) {}, unreadable},
        {"until-free with the Trash", Refusal::trashWithGoal,
         [](CleanRequest& r) {
             r.overrides.useTrash = true;
             r.goal.untilFree = FreeSpaceThreshold{1, 0};
         },
         {}},
        {"the user said no", Refusal::declined, [](CleanRequest& r) { r.confirm = [](const SessionReport&) { return false; }; },
         {}},
        // The app's scans, found while a project folder was still listed that the settings stored
        // now no longer list: what they hold is not what a scan would offer today.
        {"scans found under other settings", Refusal::scanOutdated,
         [](CleanRequest& r) {
             ostrel::CleanerSettings then;
             then.projectRoots.push_back("~/Desktop/Old");
             r.scans = ostrel::Cleaner{r.env, then}.scan(r.rules).get();
             r.scannedWith = then;
         },
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto held = row.before ? row.before() : std::nullopt;
        auto r = request();
        row.ask(r);
        const auto report = runCleanSession(stores(), r);
        EXPECT_EQ(report.refusal, row.refusal) << report.reason;
        EXPECT_TRUE(present("home/Library/A/one"));
        EXPECT_FALSE(report.recorded);
        fs::remove(store.fileName());
    }
    EXPECT_FALSE(fs::exists(history.file())) << "a clean that did not run is not recorded";
    EXPECT_FALSE(store.contains("lifetimeSaved"));

    // The explicit way past unreadable settings, and a lock that frees up while the session waits.
    unreadable();
    auto held = holdLock();
    ASSERT_TRUE(held);
    auto r = request();
    r.overrides.useDefaults = true;
    r.waiting = [&held] { held.reset(); };
    const auto report = runCleanSession(stores(), r);
    EXPECT_EQ(report.refusal, Refusal::none) << report.reason;
    EXPECT_FALSE(held) << "told that it waits";
    EXPECT_FALSE(present("home/Library/A/one"));

    // Scans found under settings that differ only in what a clean judges itself are cleaned.
    fs::remove(store.fileName());
    tree.add({file("home/Library/A/two/x", 4000)});
    auto again = request();
    ostrel::CleanerSettings then;
    then.dryRun = true;
    then.disabledRules.insert("b");
    again.scans = ostrel::Cleaner{again.env, then}.scan(again.rules).get();
    again.scannedWith = then;
    const auto cleaned = runCleanSession(stores(), again);
    EXPECT_EQ(cleaned.refusal, Refusal::none) << cleaned.reason;
    EXPECT_FALSE(present("home/Library/A/two"));
}

// What the user changes while the clean waits for an answer holds: the settings are read again
// under the lock once it comes.
TEST_F(Session, WhatChangesWhileTheUserAnswersHolds) {
    // The two flags say which folder must be gone afterwards: a's A/one and b's B/two.
    struct Row {
        const char* name;
        std::function<void(ostrel::CleanerSettings&)> change;
        bool aRemoved;
        bool bRemoved;
    };
    const Row rows[] = {
        {"an exclusion added", [this](ostrel::CleanerSettings& s) { s.excludedPaths.push_back((tree / "home/Library/A/one").string()); },
         false, true},
        {"a rule switched off", [](ostrel::CleanerSettings& s) { s.disabledRules.insert("b"); }, true, false},
        {"a dry run asked for", [](ostrel::CleanerSettings& s) { s.dryRun = true; }, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tree.add({file("home/Library/A/one/x", 4000), file("home/Library/B/two/x", 4000)});
        // The change made by the previous row was stored, so each row starts again from default
        // settings.
        ASSERT_FALSE(store.updateSettings([](ostrel::CleanerSettings& s) { s = {}; }).problem);
        auto r = request();
        r.confirm = [&](const SessionReport& sofar) {
            // Both rules had something to take before the change, so a folder that survives does
            // so because of the change and not because the first scan missed it.
            EXPECT_EQ(sofar.taken.size(), 2u);
            EXPECT_FALSE(store.updateSettings(row.change).problem);
            return true;
        };
        const auto report = runCleanSession(stores(), r);
        ASSERT_EQ(report.refusal, Refusal::none) << report.reason;
        EXPECT_EQ(!present("home/Library/A/one"), row.aRemoved);
        EXPECT_EQ(!present("home/Library/B/two"), row.bRemoved);
        // Clears whatever the row left behind; remove_all does not fail on a path that is already
        // gone.
        fs::remove_all(tree / "home/Library/A/one");
        fs::remove_all(tree / "home/Library/B/two");
    }
}

// An end asked for by a signal stops after the step at hand and still books what was freed.
TEST_F(Session, AnInterruptedCleanBooksWhatItFreed) {
    tree.add({file("home/Library/A/one/x", 40000), file("home/Library/B/two/x", 4000)});
    std::atomic<bool> stop{false};
    auto r = request();
    r.stop = &stop;
    // Set once rule a's step is done, so b, next in the request, is never started.
    r.onStep = [&stop](const ostrel::RuleScan&, const ostrel::CleanReport&) { stop = true; };
    const auto report = runCleanSession(stores(), r);
    EXPECT_TRUE(report.report.interrupted);
    EXPECT_EQ(report.report.removed, std::vector<fs::path>{tree / "home/Library/A/one"});
    EXPECT_TRUE(present("home/Library/B/two"));
    EXPECT_GT(report.report.freedBytes, 0);
    // Nothing was booked before in this test, so the total equals what this one clean freed.
    EXPECT_EQ(store.readLifetimeSaved().total, report.report.freedBytes);
    ASSERT_EQ(history.read().entries.size(), 1u);
}

// A clean until some space is free measures the home folder's volume: only items there bring it
// closer, so only they are counted and removed, largest first, until enough is free.
TEST_F(Session, UntilFreeJudgesAndCountsOnlyTheVolumeItMeasures) {
    if (!ostrel::test::mountSmallVolume(tree / "home")) GTEST_SKIP() << "a small volume cannot be mounted here (needs root)";
    // Unmounts on every way out, including a failed ASSERT, which returns from the test at once.
    // As a local it runs before the fixture removes the tree that holds the mount point.
    struct Unmount {
        fs::path at;
        ~Unmount() { ostrel::test::unmountSmallVolume(at); }
    } unmount{tree / "home"};
    // Added after mounting, since a mount hides what its folder held before. The three folders
    // under home take 2, 4 and 6 MiB of the small volume; the 12 MiB render folder lies outside
    // it.
    tree.add({file("home/Library/A/small/x", 2 << 20), file("home/Library/A/middle/x", 4 << 20),
              file("home/Library/A/large/x", 6 << 20), file("tmp/render/x", 12 << 20)});
    ostrel::CleanRule tmpRule;
    tmpRule.id = "tmp";
    tmpRule.find = [](const ostrel::CleanerEnvironment& env, const ostrel::CleanerSettings&) {
        return std::vector<fs::path>{env.tempDir / "render"};
    };
    // The `struct` keyword is needed because a function of the same name hides the type.
    struct statvfs space {};
    ASSERT_EQ(::statvfs((tree / "home").c_str(), &space), 0);
    // f_bavail counts blocks of f_frsize bytes; both are widened before multiplying so the product
    // cannot overflow a narrower type.
    const std::int64_t free = static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);

    // The dry run comes first because it removes nothing, so the real clean starts from the same
    // files and the same free space.
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "clean");
        auto r = request();
        r.rules.push_back(tmpRule);
        r.overrides.dryRun = dryRun;
        // The goal is 8 MiB more than is free now. Large gives 6, which is short; middle brings it
        // to 10, which is enough, so small stays.
        r.goal.untilFree = FreeSpaceThreshold{free + (8 << 20), 0};
        const auto report = runCleanSession(stores(), r);
        ASSERT_EQ(report.refusal, Refusal::none) << report.reason;
        EXPECT_EQ(report.report.removed, (std::vector<fs::path>{tree / "home/Library/A/large", tree / "home/Library/A/middle"}))
            << "the render folder on the other volume is larger, yet brings the home volume no closer";
        EXPECT_EQ(report.otherVolume, std::vector<fs::path>{tree / "tmp/render"});
        ASSERT_TRUE(report.reached);
        // Holds for the dry run too, where the disk has not changed, so there the figure must come
        // from counting the items' sizes.
        EXPECT_GE(report.reached->freeBytes, free + (8 << 20));
        EXPECT_TRUE(present("tmp/render/x") && present("home/Library/A/small/x"));
    }
}

// A rule whose budget takes three young builds, besides an old one the age threshold offers and
// a folder rule's large and small items: what a clean with a free-space goal takes of them.
class BudgetSession : public Session {
protected:
    const std::string derived = "home/Library/Developer/Xcode/DerivedData/";

    void SetUp() override {
        tree.add({file("home/Library/A/big/x", 512 << 10), file("home/Library/A/small/x", 8 << 10),
                  file(derived + "Old/x.o", 256 << 10, 20), ostrel::test::dir(derived + "Old", 20)});
        for (const char* young : {"Young1", "Young2", "Young3"}) tree.add({file(derived + young + "/x.o", 64 << 10, 1)});
        // The old build was read lately, so it is the most recently used of them all.
        touchAhead(derived + "Old/x.o", 0, 3);
        touchAhead(derived + "Young1/x.o", 1, 0.5);
        touchAhead(derived + "Young2/x.o", 1, 1);
        touchAhead(derived + "Young3/x.o", 1, 2);
    }

    // Sets the access (0) or modification (1) time of `rel` to `hours` from now.
    void touchAhead(const std::string& rel, int which, double hours) const {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            (std::chrono::system_clock::now() + std::chrono::seconds(static_cast<int>(hours * 3600)))
                                .time_since_epoch())
                            .count();
        timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
        times[which] = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        ASSERT_EQ(::utimensat(AT_FDCWD, (tree / rel).c_str(), times, 0), 0);
    }

    CleanRequest budgeted() const {
        auto r = request();
        r.rules = {folderRule("a", "A"), ostrel::Rules::xcodeDerivedData()};
        // Room for the old build alone: the three young ones go for the budget.
        r.overrides.budgets["xcode.derived"] = duBytes(tree / (derived + "Old"));
        return r;
    }

    std::vector<std::string> removedNames(const SessionReport& out) const {
        std::vector<std::string> names;
        for (const auto& path : out.report.removed) names.push_back(path.filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(BudgetSession, AGoalAlreadyMetLeavesTheBudgetsToDo) {
    auto r = budgeted();
    r.goal.untilFree = FreeSpaceThreshold{1, 0};
    const auto out = runCleanSession(stores(), r);
    ASSERT_EQ(out.refusal, Refusal::none) << out.reason;
    EXPECT_FALSE(out.skipped);
    ASSERT_TRUE(out.reached);
    EXPECT_EQ(removedNames(out), (std::vector<std::string>{"Young1", "Young2", "Young3"}));
    EXPECT_TRUE(present(derived + "Old") && present("home/Library/A/big") && present("home/Library/A/small"));

    // Without a budget, or with one that asks for nothing more now, the same goal means no clean
    // at all, as it always did: nothing removed, nothing recorded.
    auto plain = request();
    plain.rules = r.rules;
    plain.goal.untilFree = FreeSpaceThreshold{1, 0};
    auto met = r;
    for (const auto* request : {&plain, &met}) {
        const auto skipped = runCleanSession(stores(), *request);
        EXPECT_TRUE(skipped.skipped);
        EXPECT_FALSE(skipped.recorded);
        EXPECT_TRUE(skipped.report.removed.empty());
    }
    EXPECT_EQ(history.read().entries.size(), 1u);
}

TEST_F(BudgetSession, TheGoalFirstThenTheBudgets) {
    if (!ostrel::test::mountSmallVolume(tree / "home")) GTEST_SKIP() << "a small volume cannot be mounted here (needs root)";
    struct Unmount {
        fs::path at;
        ~Unmount() { ostrel::test::unmountSmallVolume(at); }
    } unmount{tree / "home"};
    SetUp();  // the tree again, on the volume just mounted over it
    struct statvfs space {};
    ASSERT_EQ(::statvfs((tree / "home").c_str(), &space), 0);
    const std::int64_t free = static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);

    // The largest item reaches the goal; after it only what the budget asks for goes.
    auto r = budgeted();
    r.goal.untilFree = FreeSpaceThreshold{free + (256 << 10), 0};
    const auto out = runCleanSession(stores(), r);
    ASSERT_EQ(out.refusal, Refusal::none) << out.reason;
    ASSERT_TRUE(out.reached);
    EXPECT_EQ(removedNames(out), (std::vector<std::string>{"Young1", "Young2", "Young3", "big"}));
    EXPECT_EQ(out.report.removed.front(), tree / "home/Library/A/big") << "largest first";
    EXPECT_TRUE(present(derived + "Old") && present("home/Library/A/small"));
}

}  // namespace

// Runs one removal in five ways and checks two things apart: whether the scan measured the item,
// and whether the booked bytes are right. The second must hold even when the first did not happen.
TEST_F(Session, SizesAreMeasuredWhereTheyAreShownOrBookedAndLeftToAPlainRemoval) {
    struct Row {
        const char* name;
        std::function<void(CleanRequest&)> set;
        bool measured;
    };
    const std::vector<Row> rows{
        {"plain removal", [](CleanRequest&) {}, false},
        {"asks first", [](CleanRequest& r) { r.confirm = [](const SessionReport&) { return true; }; }, true},
        {"dry run", [](CleanRequest& r) { r.overrides.dryRun = true; }, true},
        {"to the Trash", [](CleanRequest& r) { r.overrides.useTrash = true; }, true},
        {"until free", [](CleanRequest& r) { r.goal.untilFree = FreeSpaceThreshold{0, 10000}; }, true},
    };
    for (const auto& row : rows) {
        tree.add({file("home/Library/A/one/x", 40000), file("home/Library/A/one/sub/y", 9000)});
        // Measured before the session, and covers the nested sub folder as well.
        const std::int64_t expected = duBytes(tree / "home/Library/A/one");
        auto r = request();
        r.only = {"a"};
        row.set(r);
        const auto out = runCleanSession(stores(), r);
        ASSERT_EQ(out.refusal, Refusal::none) << row.name << ": " << out.reason;
        ASSERT_EQ(out.taken.size(), 1u) << row.name;
        // The folder counts as one item although it holds two files.
        ASSERT_EQ(out.taken[0].items.size(), 1u) << row.name;
        const auto& item = out.taken[0].items[0];
        EXPECT_EQ(item.measured, row.measured) << row.name;
        // Without a measurement, the item's bytes are not compared with anything.
        if (row.measured) {
            EXPECT_EQ(item.bytes, expected) << row.name;
        }
        // Whatever the scan measured, what is booked is exact.
        const std::int64_t booked = r.overrides.useTrash ? out.report.trashedBytes : out.report.freedBytes;
        // For the dry run this is the amount that would be freed, since the folder is still there.
        EXPECT_EQ(booked, expected) << row.name;
        EXPECT_EQ(present("home/Library/A/one"), r.overrides.dryRun) << row.name;
        std::error_code ignored;
        // The dry run leaves the folder behind, and the next row needs a fresh one. The error code
        // overload reports a failure without throwing.
        fs::remove_all(tree / "home/Library/A/one", ignored);
    }
}
