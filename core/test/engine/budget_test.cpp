// A rule's budget on real trees: which whole units it takes, in which order, and what it leaves.
// Every file's status-change time is the moment the test made it, so the times that order the
// units are set after it, in the future, where only they can decide.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "HoldingProcess.h"
#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

const std::string kDerived = "home/Library/Developer/Xcode/DerivedData/";

enum class Stamp { access, modification };

// Sets one of the two times of `path` (a folder or a file) to `hoursAhead` from now, the other
// left as it is.
void stamp(const fs::path& path, Stamp which, double hoursAhead) {
    const auto at = std::chrono::system_clock::now() +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(hoursAhead * 3600));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    times[which == Stamp::access ? 0 : 1] = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

CleanerSettings withBudget(std::int64_t bytes) {
    CleanerSettings settings;
    settings.budgets["xcode.derived"] = bytes;
    return settings;
}

RuleScan scanDerived(const CleanerEnvironment& env, const CleanerSettings& settings) {
    return Cleaner{env, settings}.scan({Rules::xcodeDerivedData()}).get().front();
}

std::vector<std::string> names(const std::vector<CleanItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.url.filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::int64_t sizeOf(const TempTree& tree, std::initializer_list<const char*> projects) {
    std::int64_t sum = 0;
    for (const char* project : projects) sum += *measure(tree / (kDerived + project));
    return sum;
}

}  // namespace

TEST(Budget, TakesWholeUnitsLeastRecentlyUsedFirstUntilWhatStaysFits) {
    // Five project builds, all used yesterday by their folders' own times: none old enough for the
    // 14-day threshold. Their last use differs only deep inside each one.
    TempTree tree;
    for (const char* project : {"Dusty", "Early", "Middle", "Late", "Latest"})
        tree.add({file(kDerived + project + "/Build/Intermediates/obj.o", 64 * 1024, 1.0),
                  dir(kDerived + project + "/Build/Intermediates", 1.0), dir(kDerived + project + "/Build", 1.0),
                  dir(kDerived + project, 1.0)});
    // Dusty: nothing after its making. Early: a listing of its top folder (a folder's access time,
    // which any listing moves, is no use) and a build half an hour ahead. Middle: built an hour
    // ahead. Late: a file read two hours ahead. Latest: its top folder changed three hours ahead.
    stamp(tree / (kDerived + "Early"), Stamp::access, 5);
    stamp(tree / (kDerived + "Early/Build/Intermediates/obj.o"), Stamp::modification, 0.5);
    stamp(tree / (kDerived + "Middle/Build/Intermediates/obj.o"), Stamp::modification, 1);
    stamp(tree / (kDerived + "Late/Build/Intermediates/obj.o"), Stamp::access, 2);
    stamp(tree / (kDerived + "Latest"), Stamp::modification, 3);
    const auto env = tree.environment();

    EXPECT_TRUE(scanDerived(env, CleanerSettings{}).items.empty()) << "without a budget, nothing young is offered";

    // Room for exactly the two most recently used: the other three go, oldest use first.
    const auto scan = scanDerived(env, withBudget(sizeOf(tree, {"Late", "Latest"})));
    EXPECT_EQ(names(scan.items), (std::vector<std::string>{"Dusty", "Early", "Middle"}));
    for (const auto& item : scan.items) {
        EXPECT_TRUE(item.byBudget) << item.url;
        EXPECT_TRUE(item.note.starts_with("Least recently used (last used ")) << item.note;
        EXPECT_NE(item.note.find("offered by the budget, which keeps at most"), std::string::npos) << item.note;
    }
    EXPECT_TRUE(scan.kept.empty());

    // One byte less and the next least recently used goes too; a budget beyond everything takes none.
    EXPECT_EQ(names(scanDerived(env, withBudget(sizeOf(tree, {"Late", "Latest"}) - 1)).items),
              (std::vector<std::string>{"Dusty", "Early", "Late", "Middle"}));
    EXPECT_TRUE(scanDerived(env, withBudget(sizeOf(tree, {"Dusty", "Early", "Middle", "Late", "Latest"}))).items.empty());

    // A budget of another rule, or of a rule that takes none, changes nothing here.
    CleanerSettings other;
    other.budgets["gradle.caches"] = 0;
    other.budgets["logs"] = 0;
    EXPECT_TRUE(scanDerived(env, other).items.empty());
}

TEST(Budget, EitherTheAgeThresholdOrTheBudgetOffers) {
    TempTree tree{file(kDerived + "Old/x.o", 64 * 1024, 20), dir(kDerived + "Old", 20),
                  file(kDerived + "Used/x.o", 64 * 1024, 1), dir(kDerived + "Used", 1),
                  file(kDerived + "Fresh/x.o", 64 * 1024, 1), dir(kDerived + "Fresh", 1)};
    stamp(tree / (kDerived + "Used/x.o"), Stamp::modification, 1);
    stamp(tree / (kDerived + "Fresh/x.o"), Stamp::modification, 2);
    const auto env = tree.environment();

    // A budget that everything fits: the age threshold alone offers the old build, as without one.
    const auto roomy = scanDerived(env, withBudget(sizeOf(tree, {"Old", "Used", "Fresh"})));
    EXPECT_EQ(names(roomy.items), std::vector<std::string>{"Old"});
    EXPECT_FALSE(roomy.items[0].byBudget);
    EXPECT_TRUE(roomy.items[0].note.empty()) << "the age threshold's item keeps its own note";

    // Room for the freshest only: the budget takes the old build (which the threshold offers too)
    // and the one used after it, and says so only of the one the threshold keeps.
    const auto tight = scanDerived(env, withBudget(sizeOf(tree, {"Fresh"})));
    EXPECT_EQ(names(tight.items), (std::vector<std::string>{"Old", "Used"}));
    for (const auto& item : tight.items) {
        EXPECT_TRUE(item.byBudget) << item.url;
        EXPECT_EQ(item.note.empty(), item.url.filename() == "Old") << item.note;
    }
}

TEST(Budget, AUnitInUseIsNeverTakenAndIsListed) {
    TempTree tree{file(kDerived + "Open/x.o", 64 * 1024, 1), dir(kDerived + "Open", 1),
                  file(kDerived + "Idle/x.o", 64 * 1024, 1), dir(kDerived + "Idle", 1),
                  file(kDerived + "Fresh/x.o", 64 * 1024, 1), dir(kDerived + "Fresh", 1)};
    stamp(tree / (kDerived + "Idle/x.o"), Stamp::modification, 1);
    stamp(tree / (kDerived + "Fresh/x.o"), Stamp::modification, 2);
    const HoldingProcess build(tree / (kDerived + "Open/x.o"), HoldingProcess::How::openFile);
    ASSERT_TRUE(build.started());
    auto env = tree.environment();
    env.inUseBy = CleanerEnvironment::live().inUseBy;

    // The least recently used build is open: the budget passes over it to the next ones, until
    // what stays (the open one among it) fits.
    const auto scan = scanDerived(env, withBudget(sizeOf(tree, {"Open"})));
    EXPECT_EQ(names(scan.items), (std::vector<std::string>{"Fresh", "Idle"}));
    ASSERT_EQ(scan.inUse.size(), 1u);
    EXPECT_EQ(scan.inUse[0].url, tree / (kDerived + "Open"));
    EXPECT_EQ(scan.inUse[0].process.pid, build.pid());
    EXPECT_EQ(scan.kept, std::vector<std::string>{"~/Library/Developer/Xcode/DerivedData/Open kept: " +
                                                  inUseReason(scan.inUse[0].process)});

    // With no room at all it cannot get within the budget, and says so.
    const auto none = scanDerived(env, withBudget(0));
    EXPECT_EQ(names(none.items), (std::vector<std::string>{"Fresh", "Idle"}));
    ASSERT_EQ(none.kept.size(), 2u);
    EXPECT_TRUE(none.kept[0].starts_with("Budget not met: ")) << none.kept[0];
    EXPECT_EQ(none.inUse.size(), 1u);

    // A young build in use that the budget never reached is no concern of the scan.
    const auto roomy = scanDerived(env, withBudget(sizeOf(tree, {"Open", "Idle", "Fresh"})));
    EXPECT_TRUE(roomy.items.empty());
    EXPECT_TRUE(roomy.inUse.empty());
    EXPECT_TRUE(roomy.kept.empty());
}

TEST(Budget, AProjectsBuildFoldersAreOneUnit) {
    // Two idle-looking Unity projects whose build folders were used lately: one unit each, all of
    // its folders or none.
    TempTree tree;
    for (const char* project : {"Older", "Newer"})
        tree.add({file(std::string("home/Documents/") + project + "/ProjectSettings/ProjectVersion.txt", 10, 30),
                  file(std::string("home/Documents/") + project + "/Library/ShaderCache/a", 64 * 1024, 1),
                  file(std::string("home/Documents/") + project + "/Library/Il2cppBuildCache/b", 64 * 1024, 1)});
    stamp(tree / "home/Documents/Newer/Library/ShaderCache/a", Stamp::modification, 1);
    const auto env = tree.environment();
    CleanerSettings settings;
    const auto rule = Rules::unityPlayerCaches();
    EXPECT_TRUE((Cleaner{env, settings}.scan({rule}).get().front().items.empty()));
    settings.budgets[rule.id] = *measure(tree / "home/Documents/Newer/Library/ShaderCache") +
                                *measure(tree / "home/Documents/Newer/Library/Il2cppBuildCache");
    const auto scan = Cleaner{env, settings}.scan({rule}).get().front();
    std::vector<fs::path> taken;
    for (const auto& item : scan.items) taken.push_back(item.url);
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<fs::path>{tree / "home/Documents/Older/Library/Il2cppBuildCache",
                                            tree / "home/Documents/Older/Library/ShaderCache"}));
}

// A Unity project edited lately is used lately, whenever its build folders last were, as for
// every kind of project: its folders go after those of a project left alone.
TEST(Budget, AUnityProjectsOwnEditsCountAsAUseOfItsFolders) {
    TempTree tree;
    for (const char* project : {"Edited", "Plain"})
        tree.add({file(std::string("home/Documents/") + project + "/ProjectSettings/ProjectVersion.txt", 10, 30),
                  file(std::string("home/Documents/") + project + "/Assets/Player.cs", 10, 30),
                  file(std::string("home/Documents/") + project + "/Library/ShaderCache/a", 64 * 1024, 1)});
    stamp(tree / "home/Documents/Edited/Library/ShaderCache/a", Stamp::modification, 1);
    stamp(tree / "home/Documents/Plain/Library/ShaderCache/a", Stamp::modification, 2);
    stamp(tree / "home/Documents/Edited/Assets/Player.cs", Stamp::modification, 5);
    const auto rule = Rules::unityPlayerCaches();
    CleanerSettings settings;
    settings.budgets[rule.id] = *measure(tree / "home/Documents/Edited/Library/ShaderCache");
    const auto scan = Cleaner{tree.environment(), settings}.scan({rule}).get().front();
    ASSERT_EQ(scan.items.size(), 1u);
    EXPECT_EQ(scan.items[0].url, tree / "home/Documents/Plain/Library/ShaderCache");
}

TEST(Budget, RuntimesAreUnitsOrderedByTheirLastUse) {
    // The newest runtime of a platform, which the rule always keeps, goes too when the budget asks
    // and it is the least recently used.
    TempTree tree;
    auto env = tree.environment();
    env.simctl = [](const std::vector<std::string>&) {
        return CommandResult{0, R"({
            "A": {"identifier": "A", "platformIdentifier": "com.apple.platform.iphonesimulator", "version": "17.5",
                  "sizeBytes": 1000, "lastUsedAt": "2026-12-01T10:00:00Z"},
            "B": {"identifier": "B", "platformIdentifier": "com.apple.platform.iphonesimulator", "version": "18.2",
                  "sizeBytes": 1000, "lastUsedAt": "2026-06-01T10:00:00Z"},
            "C": {"identifier": "C", "platformIdentifier": "com.apple.platform.iphonesimulator", "version": "16.4",
                  "sizeBytes": 1000, "lastUsedAt": "2026-12-20T10:00:00Z"}})"};
    };
    CleanerSettings settings;
    const auto& rule = Rules::simulatorRuntimes();
    std::vector<std::string> ids;
    const auto plain = Cleaner{env, settings}.scan({rule}).get();
    for (const auto& item : plain.front().items) ids.push_back(*item.runtimeID);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "C"})) << "without a budget the newest version stays";

    settings.budgets[rule.id] = 1000;
    ids.clear();
    const auto budgeted = Cleaner{env, settings}.scan({rule}).get();
    for (const auto& item : budgeted.front().items) {
        ids.push_back(*item.runtimeID);
        if (item.runtimeID == "B") {
            EXPECT_EQ(item.note, "Least recently used (last used 2026-06-01): offered by the budget, which keeps at "
                                 "most 1 KB of 3 KB.");
        }
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "B", "C"})) << "B, used longest ago, and A go: C, used last, stays";
}
