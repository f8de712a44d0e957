// Reviewed plans on real trees: the file's form read back byte for byte and refused when damaged,
// written whole and never through a link, and a clean of a plan that removes exactly the planned
// items that are still what was reviewed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "HoldingProcess.h"
#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "quillmere/CleanSession.h"
#include "quillmere/Plan.h"
#include "quillmere/Timeline.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using ostrel::test::dir;
using ostrel::test::file;
using ostrel::test::folderRule;
using ostrel::test::readFile;
using ostrel::test::TempTree;
using namespace quillmere::store;
using namespace std::chrono_literals;

namespace {

// Holds one item of each shape: a folder with identity and fingerprint, a runtime known by its
// runtime id, and a device known by its device id. The damaged rows below edit them by index, so
// their order must stay; index 0 is "item 1" in the messages.
Plan samplePlan(ostrel::TimePoint at) {
    Plan plan;
    // The scan time is cut to milliseconds so that the plan can compare equal after being written
    // and read. The first item's modification time is taken from the uncut value and so tests the
    // finer digits.
    plan.scannedAt = std::chrono::floor<std::chrono::milliseconds>(at);
    // Brackets and quotes in names are no nesting.
    plan.settings.excludedPaths = {"~/Keep", std::string("/tmp/caf\xE9"), "~/\"" + std::string(40, '[') + "\\"};
    // An inode beyond 32 bits, which a narrower integer on the way through the file would cut off.
    const ostrel::FileIdentity identity{66306, 1ull << 40};
    // The name mixes a byte that is not UTF-8, a percent sign and a line feed, so an escape that
    // forgets to protect its own percent sign shows up as a changed path.
    plan.items.push_back({"a", std::string("/home/u/Library/A/b\xFFte%s\n name"), identity, 4096, at - 3h, std::nullopt,
                          ostrel::walk::TreeFingerprint{identity, 3, 12288, 1'700'000'000'123'456'789}});
    plan.items.push_back({"simulator.runtimes", "/Library/Runtimes/iOS 16.4", std::nullopt, 7'000'000'000, std::nullopt,
                          std::string("A1B2")});
    plan.items.push_back({"simulator.devices", "/Simulator Devices/iOS 16.4/iPhone 14", std::nullopt, 2'000'000'000,
                          std::nullopt, std::nullopt, std::nullopt, std::string("6F2C1A4E-0B7D-4C35-9E21-3A8D5B7C9F10")});
    return plan;
}

TEST(PlanFile, KeepsEveryFieldByteForByteAndRefusesWhatIsNotAPlanOfThisVersion) {
    const auto now = std::chrono::system_clock::now();
    const Plan plan = samplePlan(now - 1h);
    const std::string text = planJson(plan);
    std::string why;
    const auto back = parsePlan(text, now, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, plan) << "paths that are not UTF-8, newlines and times to the nanosecond survive";
    // Shows that the text really took the escaped form for the odd paths, as a JSON string cannot
    // carry bytes that are not UTF-8.
    EXPECT_NE(text.find(R"("escaped")"), std::string::npos);

    const json good = json::parse(text);
    // Damages a fresh copy of the good document in one place, so a refusal can have no other
    // cause. The change gets the parsed value by reference, and the result is dumped back to text
    // for the parser.
    const auto edited = [&](auto change) {
        json copy = good;
        change(copy);
        return copy.dump();
    };
    struct Row {
        std::string document;
        const char* says;
    };
    // Read loosely as an integer, both true and 1.5 would become 1 and draw the message for
    // version 1; these rows expect "another version" instead. An added runtimeID makes the device
    // name two things at once, while a device without its deviceID is judged as an ordinary item
    // and lacks an inode. The last row pads the good text with blanks to 67,108,865 bytes, one
    // more than 64 MiB; blanks after a document are valid JSON, so size alone can refuse it.
    const Row rows[] = {
        {"{\"format\": ", "not JSON"},
        {"[1, 2]", "not a plan"},
        {edited([](json& j) { j["format"] = "other-tool-plan"; }), "not a plan"},
        {edited([](json& j) { j.erase("format"); }), "not a plan"},
        {edited([](json& j) { j["version"] = 3; }), "another version"},
        {edited([](json& j) { j["version"] = 1; }), "version 1, which records no fingerprint of what is inside"},
        {edited([](json& j) { j["version"] = true; }), "another version"},
        {edited([](json& j) { j["version"] = 1.5; }), "another version"},
        {edited([](json& j) { j["scannedAt"] = "yesterday"; }), "no scan time"},
        {edited([&](json& j) { j["scannedAt"] = utcTimeText(now + 1h); }), "in the future"},
        {edited([](json& j) { j["settings"] = 3; }), "no settings"},
        {edited([](json& j) { j["settings"]["dryRun"] = "yes"; }), "settings cannot be read"},
        {edited([](json& j) { j.erase("items"); }), "no list of items"},
        {edited([](json& j) { j["items"][0].erase("inode"); }), "item 1 has no device and inode"},
        {edited([](json& j) { j["items"][0]["device"] = "66306"; }), "item 1 has no device and inode"},
        {edited([](json& j) { j["items"][0]["bytes"] = -1; }), "item 1 has no size"},
        {edited([](json& j) { j["items"][0]["path"] = json{{"escaped", "%G0"}}; }), "item 1 has no path"},
        {edited([](json& j) { j["items"][0]["path"] = ""; }), "item 1 has no path"},
        {edited([](json& j) { j["items"][0]["path"] = "Library/Caches"; }), "item 1 has a path that is not absolute"},
        {edited([](json& j) { j["items"][1].erase("modified"); }), "item 2 has no modification time"},
        {edited([](json& j) { j["items"][1]["rule"] = nullptr; }), "item 2 has no rule id"},
        {edited([](json& j) { j["items"][0].erase("content"); }), "item 1 has no record of its content"},
        {edited([](json& j) { j["items"][0]["content"].erase("changed"); }), "without its entries, bytes or change time"},
        {edited([](json& j) { j["items"][0]["content"]["entries"] = 0; }), "without its entries, bytes or change time"},
        {edited([](json& j) { j["items"][2]["runtimeID"] = "A1B2"; }), "item 3 names both a runtime and a device"},
        {edited([](json& j) { j["items"][2]["deviceID"] = 7; }), "item 3 has a device id that is not a string"},
        {edited([](json& j) { j["items"][2].erase("deviceID"); }), "item 3 has no device and inode"},
        // Nesting no plan has, at the top, inside the settings and inside an item: refused before
        // anything walks the parsed value.
        {std::string(100000, '[') + std::string(100000, ']'), "nested deeper than 32 levels"},
        {edited([](json& j) { j["settings"]["excludedPaths"] = json::parse(std::string(33, '[') + std::string(33, ']')); }),
         "nested deeper than 32 levels"},
        {text + std::string((64u << 20) - text.size() + 1, ' '), "larger than 64 MiB"},
    };
    // The message is checked as well as the refusal, since a row refused for another reason would
    // prove nothing about its own damage. The text starts empty for each row, so no earlier
    // message can satisfy a later one.
    for (const auto& row : rows) {
        std::string said;
        EXPECT_FALSE(parsePlan(row.document, now, &said)) << row.document;
        EXPECT_NE(said.find(row.says), std::string::npos) << "said \"" << said << "\", expected \"" << row.says << "\"";
    }
}

TEST(PlanFile, IsWrittenWholeOwnerOnlyAndNeverThroughALinkAndReadOnlyFromARegularFile) {
    TempTree tree{dir("plans"), file("elsewhere/target.txt", 5)};
    const auto now = std::chrono::system_clock::now();
    const std::string text = planJson(samplePlan(now - 1h));

    // A link at the name is replaced by the plan; what it pointed at stays as it was.
    const std::string before = readFile(tree / "elsewhere/target.txt");
    fs::create_symlink(tree / "elsewhere/target.txt", tree / "plans/plan.json");
    // The result tests true when there is a problem, so success is the false case here and below.
    ASSERT_FALSE(writePlanFile(tree / "plans/plan.json", text));
    EXPECT_FALSE(fs::is_symlink(tree / "plans/plan.json"));
    EXPECT_EQ(readFile(tree / "elsewhere/target.txt"), before);
    EXPECT_EQ(readFile(tree / "plans/plan.json"), text);
    struct stat st {};
    ASSERT_EQ(::stat((tree / "plans/plan.json").c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits too, so the mode must be exactly read and write
    // for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Counts entries while the plan is the only one expected, so a leftover temporary file would
    // make it two. It has to run before the folder, link and FIFO are added below.
    EXPECT_EQ(std::distance(fs::directory_iterator(tree / "plans"), fs::directory_iterator{}), 1) << "no file left behind";

    // A folder where the plan would go is left alone, and so is a folder that cannot hold it.
    fs::create_directory(tree / "plans/folder");
    EXPECT_TRUE(writePlanFile(tree / "plans/folder", text));
    EXPECT_TRUE(fs::is_directory(tree / "plans/folder"));
    EXPECT_TRUE(writePlanFile(tree / "missing/plan.json", text));

    // Reading: a plan within the age limit reads; an older one, a link, a FIFO or a missing file does not.
    EXPECT_TRUE(readPlan(tree / "plans/plan.json", now, 2h).plan);
    // The plan was scanned one hour before now: a limit of 2 hours accepts it, 30 minutes refuses
    // it, and no limit at all accepts it again.
    const auto stale = readPlan(tree / "plans/plan.json", now, 30min);
    EXPECT_FALSE(stale.plan);
    EXPECT_NE(stale.problem.find("longer ago than the limit"), std::string::npos) << stale.problem;
    EXPECT_TRUE(readPlan(tree / "plans/plan.json", now, std::nullopt).plan);
    // The link leads to a plan that was just read without trouble, so being a link is the one
    // reason left to refuse it.
    fs::create_symlink(tree / "plans/plan.json", tree / "plans/link.json");
    EXPECT_NE(readPlan(tree / "plans/link.json", now, std::nullopt).problem.find("symbolic link"), std::string::npos);
    // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test here
    // instead of failing it.
    ASSERT_EQ(::mkfifo((tree / "plans/fifo").c_str(), 0600), 0);
    EXPECT_NE(readPlan(tree / "plans/fifo", now, std::nullopt).problem.find("not a regular file"), std::string::npos);
    EXPECT_FALSE(readPlan(tree / "plans/none.json", now, std::nullopt).plan);
}

// Sets up a temporary home with two rule folders, plus stored settings and a history. A test fills
// the folders, takes a plan with reviewed(), changes things on disk or in the settings, and hands
// the plan to runCleanSession through request(). The tree must stay the first member, because the
// store and the history take their paths from it.
class PlanClean : public ::testing::Test {
protected:
    TempTree tree{dir("home/Library/A"), dir("home/Library/B"), dir("home/Moved"), dir("config"), dir("state"),
                  dir("outside")};
    PreferencesStore store{tree / "config/Quillmere.conf"};
    const History history{tree / "state/history.jsonl"};
    std::set<std::string> running;

    // Leaves the plan unset; tests add it. Rule "a" covers folder A freely, while rule "b" covers
    // folder B and is blocked as long as Unity Hub counts as running.
    CleanRequest request() {
        CleanRequest r;
        r.env = tree.environment();
        // Looks the id up when asked, not when the request is built, so what a test adds to the
        // set later still counts. No real process is consulted.
        r.env.isRunning = [this](const std::string& id) { return running.contains(id); };
        r.origin = "cli";
        auto blocked = folderRule("b", "B");
        blocked.blockedBy = {std::string(ostrel::BundleID::unityHub)};
        r.rules = {folderRule("a", "A"), blocked};
        return r;
    }

    // The plan of what a clean with the stored settings would take now.
    Plan reviewed() {
        // Uses the same rules, stored settings and selection step as a clean would, so any later
        // difference comes from what the test changed and not from how the plan was made.
        const auto r = request();
        const auto settings = store.loadSettings().settings;
        const auto scans = ostrel::Cleaner{r.env, settings}.scan(r.rules).get();
        return planOf(selectedScans(scans, r, settings), settings, std::chrono::system_clock::now());
    }

    // A folder item with one file, `days` old.
    void addItem(const std::string& rel, double days = 3) {
        // The folder is listed after its file, since creating a file inside gives the folder a new
        // modification time and would undo the age.
        tree.add({file(rel + "/data.bin", 16384), dir(rel, days)});
    }

    // Keyed by path below the tree's root. A path refused twice keeps its last reason, and the
    // detail text is dropped, so tests that need the detail walk changedSinceReview themselves.
    std::map<std::string, PlanRefusalReason> refusals(const SessionReport& report) const {
        std::map<std::string, PlanRefusalReason> out;
        for (const auto& refusal : report.changedSinceReview)
            out[refusal.path.lexically_relative(tree.root()).string()] = refusal.reason;
        return out;
    }
};

TEST_F(PlanClean, RemovesOnlyWhatIsStillAsReviewedAndRefusesEveryOtherItemWithItsReason) {
    for (const char* rel : {"home/Library/A/keep1", "home/Library/A/keep2", "home/Library/A/swapped",
                            "home/Library/A/grown", "home/Library/A/touched", "home/Library/A/excluded",
                            "home/Library/A/gone", "home/Library/B/blocked"})
        addItem(rel);
    tree.add({file("outside/victim.txt", 4096)});
    Plan plan = reviewed();
    // Eight folders give eight items; the file in "outside" already exists but lies in no rule's
    // folder. The later checks rely on this full plan.
    ASSERT_EQ(plan.items.size(), 8u);
    // A plan edited by hand to name a path outside every root, with its true identity.
    plan.items.push_back({"a", tree / "outside/victim.txt", ostrel::identityOf(tree / "outside/victim.txt"), 4096,
                          std::nullopt, std::nullopt});

    // Changes after the review, one per item. The swapped folder is rebuilt alike while the old one
    // still exists elsewhere, so that only its identity differs.
    fs::rename(tree / "home/Library/A/swapped", tree / "home/Moved/swapped");
    addItem("home/Library/A/swapped");
    tree.add({file("home/Library/A/grown/more.bin", 65536)});
    // Adding a file made the folder look new, so its age is put back to three days. That leaves
    // the larger size to be the difference, and the reason is resized and not touched.
    tree.setAge("home/Library/A/grown", 3);
    tree.setAge("home/Library/A/touched", 0.5);
    // The exclusion goes into the stored settings after the plan was made, and the plan's own copy
    // lacks it. The refusal therefore shows that the settings in force at the time of the clean
    // count.
    ASSERT_FALSE(store.updateSettings([](ostrel::CleanerSettings& s) { s.excludedPaths.push_back("~/Library/A/excluded"); }).problem);
    fs::remove_all(tree / "home/Library/A/gone");
    running.insert(std::string(ostrel::BundleID::unityHub));

    auto r = request();
    r.plan = plan;
    const auto session = runCleanSession({&store, &history}, r);
    ASSERT_EQ(session.refusal, Refusal::none) << session.reason;
    // Compares the whole list, order included, so an extra removal fails as surely as a missing
    // one.
    EXPECT_EQ(session.report.removed, (std::vector<fs::path>{tree / "home/Library/A/keep1", tree / "home/Library/A/keep2"}));
    EXPECT_TRUE(session.report.failures.empty());
    const std::map<std::string, PlanRefusalReason> expected{
        {"home/Library/A/swapped", PlanRefusalReason::replaced},  {"home/Library/A/grown", PlanRefusalReason::resized},
        {"home/Library/A/touched", PlanRefusalReason::touched},   {"home/Library/A/excluded", PlanRefusalReason::excluded},
        {"home/Library/A/gone", PlanRefusalReason::gone},          {"home/Library/B/blocked", PlanRefusalReason::blocked},
        {"outside/victim.txt", PlanRefusalReason::outsideRoots},
    };
    // Equality of the maps also shows that neither of the two kept items was refused and that no
    // reason is missing.
    EXPECT_EQ(refusals(session), expected);
    for (const auto& [rel, reason] : expected) {
        // The item that is gone was deleted by the test itself, so it alone cannot be expected on
        // disk.
        if (reason != PlanRefusalReason::gone) {
            EXPECT_TRUE(fs::exists(tree / rel)) << rel;
        }
    }
    EXPECT_TRUE(fs::exists(tree / "home/Moved/swapped"));
    for (const auto& refusal : session.changedSinceReview) {
        if (refusal.reason == PlanRefusalReason::blocked) {
            EXPECT_EQ(refusal.detail, "Unity Hub is open");
        }
        EXPECT_FALSE(reasonText(refusal).empty());
    }
    // The guard refuses the hand-edited path on its own too, not only because no scan offers it.
    const ostrel::Cleaner guard{r.env, {}};
    EXPECT_THROW(guard.assertSafe(tree / "outside/victim.txt"), ostrel::CleanerError);
}

TEST_F(PlanClean, RefusesARuleSwitchedOffAndAnEntrySwappedAfterTheCheckBeforeRemoval) {
    addItem("home/Library/A/raced");
    addItem("home/Library/A/trashed");
    addItem("home/Library/B/off");
    const Plan plan = reviewed();
    // Comes after the plan was made: the item of rule "b" is in the plan, but its rule is off by
    // the time of the clean.
    ASSERT_FALSE(store.updateSettings([](ostrel::CleanerSettings& s) { s.disabledRules.insert("b"); }).problem);

    // Between the check against the plan and the removal (while consent is asked) the folder is
    // swapped for another: removal opens the entry and finds another identity.
    for (const bool trash : {false, true}) {
        const std::string rel = trash ? "home/Library/A/trashed" : "home/Library/A/raced";
        const fs::path moved = tree / "home/Moved" / fs::path(rel).filename();
        auto r = request();
        // Puts the Trash inside the temporary tree, so the round that uses it never touches the
        // Trash of whoever runs the test.
        r.env.variables["XDG_DATA_HOME"] = (tree / "home/.local/share").string();
        r.overrides.useTrash = trash;
        r.plan = plan;
        // Each round keeps its own item and the one of the switched-off rule. Otherwise the first
        // round would also clean the item meant for the second.
        std::erase_if(r.plan->items, [&](const PlannedItem& item) {
            return item.path != tree / rel && item.path != tree / "home/Library/B/off";
        });
        // Runs after the plan was checked and before anything is removed. One item is taken, as
        // the other was already refused. The old folder is moved and not deleted, so its inode
        // number stays in use and the new folder must get another; size and age are the same, so
        // identity alone can give the swap away.
        r.confirm = [&](const SessionReport& planned) {
            EXPECT_EQ(planned.taken.size(), 1u);
            fs::rename(tree / rel, moved);
            addItem(rel);
            return true;
        };
        const auto session = runCleanSession({&store, &history}, r);
        ASSERT_EQ(session.refusal, Refusal::none) << session.reason;
        // A change found this late is a failure of the removal, whereas one found by the check is
        // listed in changedSinceReview. Both deleting and moving to the Trash have to notice it.
        ASSERT_EQ(session.report.failures.size(), 1u) << (trash ? "to the Trash" : "deleted");
        EXPECT_EQ(session.report.failures[0].url, tree / rel);
        EXPECT_NE(session.report.failures[0].message.find("no longer the file or folder that was reviewed"), std::string::npos);
        EXPECT_TRUE(session.report.removed.empty() && session.report.trashed.empty());
        EXPECT_TRUE(fs::exists(tree / rel / "data.bin") && fs::exists(moved / "data.bin"));
        EXPECT_EQ(refusals(session).at("home/Library/B/off"), PlanRefusalReason::ruleOff);
    }
}

// Change times come from a clock that advances in ticks of a few milliseconds. Waits until a change
// made now is stamped later than `than`, so that the change a test makes next is one that shows.
void waitForChangeClockPast(const fs::path& probe, std::int64_t than) {
    // Writes the probe anew on each turn; the stream closes at the end of its statement, so the
    // change time is set before it is read. There is no pause between turns, since a tick lasts
    // only milliseconds.
    for (;;) {
        std::ofstream(probe) << "tick";
        struct stat st {};
        ASSERT_EQ(::stat(probe.c_str(), &st), 0);
        // Strictly later, because an equal stamp would mean that a change made now could still
        // carry the plan's newest change time and go unseen. Seconds are widened before the
        // multiplication to nanoseconds.
        if (std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec > than) return;
    }
}

TEST_F(PlanClean, AnItemChangedAnywhereInsideIsRefusedAndAPathListedTwiceIsReported) {
    const std::string a = "home/Library/A/";
    // Every folder gets a nested one, so that a change can be made two levels down, where the
    // item's own modification time does not show it. The folders come last so that adding files
    // does not reset their age.
    for (const char* name : {"rewritten", "deepTouched", "emptyAdded", "recreated", "linked", "twice"})
        tree.add({file(a + name + "/data.bin", 16384), file(a + name + "/sub/deep.bin", 8192), dir(a + name + "/sub", 3),
                  dir(a + name, 3)});
    Plan plan = reviewed();
    ASSERT_EQ(plan.items.size(), 6u);
    std::int64_t newest = 0;
    // The newest change time over all items, so one wait serves every change made below.
    for (const auto& item : plan.items) newest = std::max(newest, item.content->newestChange);
    const auto twice = std::find_if(plan.items.begin(), plan.items.end(), [&](const PlannedItem& i) { return i.path == tree / a / "twice"; });
    // Appending an element of the same vector is allowed even if it has to grow, but the iterator
    // may be invalid afterwards and is not used again. The plan now has seven entries for six
    // folders.
    plan.items.push_back(*twice);
    // Must come before the first change, or a change within the same clock tick could look like
    // the state that was recorded.
    waitForChangeClockPast(tree / "state/probe", newest);

    // Each change leaves the item's own size and modification time as they were.
    {
        // Opened for reading and writing, so the file is not truncated; 16384 new bytes replace
        // the 16384 old ones. Size stays equal and the folder's own time does not move, as no
        // entry was added or removed.
        std::fstream data(tree / a / "rewritten/data.bin", std::ios::in | std::ios::out | std::ios::binary);
        data << std::string(16384, 'x');
    }
    // Null times mean the present moment, so this touches one nested file without altering its
    // content.
    ASSERT_EQ(::utimensat(AT_FDCWD, (tree / a / "deepTouched/sub/deep.bin").c_str(), nullptr, 0), 0);
    // An empty file adds no bytes, and it changes the time of "sub" but not that of the item above
    // it.
    tree.add({file(a + "emptyAdded/sub/empty", 0)});
    const fs::path copy = tree / "home/Moved/recreated";
    // cp -a carries over modes and modification times, but change times are set by the system and
    // cannot be copied. After the way there and back the folder looks the same except for those
    // and possibly its inode.
    ASSERT_EQ(std::system(("cp -a '" + (tree / a / "recreated").string() + "' '" + copy.string() + "'").c_str()), 0);
    fs::remove_all(tree / a / "recreated");
    ASSERT_EQ(std::system(("cp -a '" + copy.string() + "' '" + (tree / a / "recreated").string() + "'").c_str()), 0);
    fs::rename(tree / a / "linked", tree / "home/Moved/linked");
    // The path still leads to the very same content, but the entry at it is now a link with an
    // identity of its own, hence replaced.
    fs::create_directory_symlink(tree / "home/Moved/linked", tree / a / "linked");

    auto r = request();
    r.plan = plan;
    const auto session = runCleanSession({&store, &history}, r);
    ASSERT_EQ(session.refusal, Refusal::none) << session.reason;
    // Listing a path twice does not spoil the item: it is removed once, and the second entry is
    // reported as listedTwice.
    EXPECT_EQ(session.report.removed, std::vector<fs::path>{tree / a / "twice"});
    auto found = refusals(session);
    // Deleted and copied back, the folder may or may not get its old inode number again.
    if (found[a + "recreated"] == PlanRefusalReason::replaced) found[a + "recreated"] = PlanRefusalReason::changedInside;
    const std::map<std::string, PlanRefusalReason> expected{
        {a + "rewritten", PlanRefusalReason::changedInside}, {a + "deepTouched", PlanRefusalReason::changedInside},
        {a + "emptyAdded", PlanRefusalReason::changedInside}, {a + "recreated", PlanRefusalReason::changedInside},
        {a + "linked", PlanRefusalReason::replaced},          {a + "twice", PlanRefusalReason::listedTwice},
    };
    EXPECT_EQ(found, expected);
    for (const char* name : {"rewritten", "deepTouched", "emptyAdded", "recreated"})
        EXPECT_TRUE(fs::exists(tree / a / name / "sub/deep.bin")) << name;
    // The link was not followed, so the folder behind it keeps its files.
    EXPECT_TRUE(fs::exists(tree / "home/Moved/linked/sub/deep.bin"));
}

TEST_F(PlanClean, AnItemARunningProcessUsesIsRefusedAsInUseWithTheProcessNamed) {
    addItem("home/Library/A/free");
    addItem("home/Library/A/held");
    addItem("home/Library/A/heldLater");
    const Plan plan = reviewed();
    ASSERT_EQ(plan.items.size(), 3u);

    // One process holds an item when the plan is checked; another starts using one between the
    // check and the removal (while consent is asked).
    ostrel::test::HoldingProcess holder(tree / "home/Library/A/held/data.bin", ostrel::test::HoldingProcess::How::openFile);
    ASSERT_TRUE(holder.started());
    // Declared outside the callback so that the process lives on after consent is given, still
    // holds the folder when removal comes to it, and can be asked for its pid afterwards.
    std::optional<ostrel::test::HoldingProcess> later;
    auto r = request();
    // The tree's environment is given the real lookup of processes here, because the test starts
    // real ones.
    r.env.inUseBy = ostrel::CleanerEnvironment::live().inUseBy;
    r.plan = plan;
    // One process has a file open and the other has the folder as its working folder, so both ways
    // of using an item are covered. If the second does not start, consent is refused and the
    // checks below fail.
    r.confirm = [&](const SessionReport&) {
        later.emplace(tree / "home/Library/A/heldLater", ostrel::test::HoldingProcess::How::workingFolder);
        return later->started();
    };
    const auto session = runCleanSession({&store, &history}, r);
    ASSERT_EQ(session.refusal, Refusal::none) << session.reason;
    EXPECT_EQ(session.report.removed, std::vector<fs::path>{tree / "home/Library/A/free"});
    // Both end up among the refusals, including the item that came into use after the check,
    // unlike a folder swapped at that same point, which is counted as a failure.
    const std::map<std::string, PlanRefusalReason> expected{{"home/Library/A/held", PlanRefusalReason::inUse},
                                                            {"home/Library/A/heldLater", PlanRefusalReason::inUse}};
    EXPECT_EQ(refusals(session), expected);
    for (const auto& refusal : session.changedSinceReview) {
        // The two items are held by different processes, so the expected pid is chosen by the
        // folder's name.
        const pid_t pid = refusal.path.filename() == "held" ? holder.pid() : later->pid();
        EXPECT_EQ(reasonText(refusal), "in use by sleep (pid " + std::to_string(pid) + ")");
        EXPECT_EQ(reasonName(refusal.reason), "inUse");
    }
    EXPECT_TRUE(fs::exists(tree / "home/Library/A/held/data.bin"));
    EXPECT_TRUE(fs::exists(tree / "home/Library/A/heldLater/data.bin"));
}

TEST(StoredDocuments, ALineNestedBeyondTheBoundIsSkippedWithItsReason) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    HistoryEntry entry;
    entry.time = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    entry.origin = "cli";
    std::string line = historyLine(entry);
    // Proves the line good before it is damaged, so the nesting added next is the sole cause of
    // the refusal.
    ASSERT_TRUE(parseHistoryLine(line, nullptr));
    // Inserts before the closing brace, so the line stays well-formed JSON. The key is an extra
    // one, which shows that the depth limit covers the whole line and not just known fields.
    line.insert(line.size() - 1, ", \"extra\": " + deep);
    std::string why;
    EXPECT_FALSE(parseHistoryLine(line, &why));
    EXPECT_NE(why.find("nested deeper than 32 levels"), std::string::npos) << why;

    // Ends right after "rules": so that either an empty object or the deep nesting can complete
    // it. The first completion must parse, which proves the rest of the point good.
    const std::string point = R"({"time": ")" + utcTimeText(entry.time) + R"(", "free": 1, "volume": 2, "rules": )";
    ASSERT_TRUE(parseTimelineLine(point + "{}}", nullptr));
    // Without this the message left by the history line would satisfy the check below.
    why.clear();
    EXPECT_FALSE(parseTimelineLine(point + deep + "}", &why));
    EXPECT_NE(why.find("nested deeper than 32 levels"), std::string::npos) << why;

    // Settings report the same damage by throwing, where the two line parsers return nothing and
    // fill in a reason.
    EXPECT_THROW(ostrel::CleanerSettings::fromJson(R"({"excludedPaths": )" + deep + "}"), ostrel::SettingsDecodeError);
}

}  // namespace
