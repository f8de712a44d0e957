// A clean never reaches anything outside its roots: links inside the home, roots that someone
// else made or may change, roots that stand for the whole machine, mount points that keep the
// device number, and the figures a clean reports about what it really removed.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <thread>

#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"

#if defined(__linux__)
#include <sys/mount.h>
#endif

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// Scans the whole catalogue and cleans what a default clean takes (enabled, unblocked rules).
CleanReport scanAndCleanEverything(const CleanerEnvironment& env, CleanerSettings settings = {}) {
    settings.disabledRules.clear();
    const Cleaner cleaner{env, settings};
    return cleaner.clean(cleaner.scan(Rules::all()).get());
}

// Every item a scan offers lies at least its root's minimum depth inside home, or one level
// inside the temporary or scratch folder, measured on the place it really is.
void expectNothingShallow(const CleanerEnvironment& env, const std::vector<RuleScan>& scans) {
    const auto home = fs::canonical(env.home);
    for (const auto& scan : scans)
        for (const auto& item : scan.items) {
            if (item.runtimeID) continue;
            const auto real = fs::canonical(item.url.parent_path()) / item.url.filename();
            const auto rel = real.lexically_relative(home);
            if (rel.empty() || *rel.begin() == "..") continue;
            EXPECT_GE(std::distance(rel.begin(), rel.end()), 3) << scan.id() << " offers " << item.url;
        }
}

}  // namespace

TEST(Containment, ALinkInsideTheHomeCannotPassItsTopFoldersOffAsDeepOnes) {
    TempTree tree{file("home/Documents/thesis.tex", 5000), file("home/.ssh/id_ed25519", 400),
                  file("home/Library/Preferences/p.plist", 300), file("home/Library/Caches/Other/c", 2000)};
    // JetBrains' cache folder made a link to the home itself: its "IDE folders" are the home's own.
    fs::create_symlink("../..", tree / "home/Library/Caches/JetBrains");
    const auto env = tree.environment();

    EXPECT_THROW(Cleaner({env, {}}).assertSafe(tree / "home/Library/Caches/JetBrains/Documents"), CleanerError);
    EXPECT_THROW(Cleaner({env, {}}).assertSafe(tree / "home/Library/Caches/JetBrains/Library/Caches"), CleanerError);
    EXPECT_NO_THROW(Cleaner({env, {}}).assertSafe(tree / "home/Library/Caches/JetBrains/Library/Caches/Other"));

    const auto scans = Cleaner{env, {}}.scan(Rules::all()).get();
    expectNothingShallow(env, scans);
    const auto report = scanAndCleanEverything(env);
    for (const char* kept : {"home/Documents/thesis.tex", "home/.ssh/id_ed25519", "home/Library/Preferences/p.plist",
                             "home/Library/Caches/Other/c"})
        EXPECT_TRUE(present(tree / kept)) << kept;
}

namespace {

// A tool folder's contents that its rule offers when they lie there, as rows below `at`.
struct ToolFolderCase {
    const char* name;
    const char* folder;  ///< relative to the tree; made a link in the attack
    const char* rule;
    std::vector<const char*> files;  ///< relative to the folder, all old
};

const ToolFolderCase kToolFolders[] = {
    {"a pods folder of CocoaPods", "home/.cache/CocoaPods/Pods/Release", "apple.packagecaches",
     {"Alamofire/1.0/Source.swift", "Kingfisher/7.0/Source.swift"}},
    {"a daemon folder of Gradle", "home/.gradle/daemon/8.2", "gradle.caches", {"daemon-1.out.log", "daemon-2.out.log"}},
    {"the CMake folder of the Android SDK", "home/Android/Sdk/cmake", "android.sdkversions",
     {"3.10.2/bin/cmake", "3.10.2/source.properties", "3.10.2/package.xml", "3.22.1/bin/cmake",
      "3.22.1/source.properties", "3.22.1/package.xml"}},
};

// The files of `c` below `at`, with every folder on the way old too.
std::vector<Node> oldRows(const std::string& at, const ToolFolderCase& c) {
    std::vector<Node> rows;
    for (const char* f : c.files) {
        const fs::path rel(f);
        for (fs::path folder = rel.parent_path(); !folder.empty(); folder = folder.parent_path())
            rows.push_back(dir(at + "/" + folder.string(), 400));
        rows.push_back(file(at + "/" + f, 4096, 400));
    }
    return rows;
}

std::vector<fs::path> itemsOf(const std::vector<RuleScan>& scans, const std::string& rule) {
    std::vector<fs::path> out;
    for (const auto& scan : scans)
        if (scan.id() == rule)
            for (const auto& item : scan.items) out.push_back(item.url);
    return out;
}

CleanerEnvironment linuxEnvironment(const TempTree& tree) {
    auto env = tree.environment();
    env.platform = OperatingSystem::Linux;
    return env;
}

}  // namespace

// A link inside a tool's folder leads where the tool never wrote: nothing reached through one is
// offered or removed, also when it is laid after the scan. Each fixture is first shown to be
// offered where it really lies.
TEST(LinksBelowToolFolders, LeadToNothingThatIsOfferedOrRemoved) {
    for (const auto& c : kToolFolders) {
        SCOPED_TRACE(c.name);
        {
            TempTree real;
            real.add(oldRows(c.folder, c));
            const Cleaner cleaner{linuxEnvironment(real), {}};
            ASSERT_FALSE(itemsOf(cleaner.scan(Rules::all()).get(), c.rule).empty()) << "the fixture offers nothing";
        }
        TempTree tree;
        tree.add(oldRows("home/Documents/notes", c));
        fs::create_directories((tree / c.folder).parent_path());
        fs::create_symlink(tree / "home/Documents/notes", tree / c.folder);
        const auto env = linuxEnvironment(tree);
        const auto scans = Cleaner{env, {}}.scan(Rules::all()).get();
        EXPECT_TRUE(itemsOf(scans, c.rule).empty());
        scanAndCleanEverything(env);
        for (const char* f : c.files) EXPECT_TRUE(present(tree / "home/Documents/notes" / f)) << f;

        // Laid between the scan and the clean: the clean refuses what the scan offered.
        TempTree later;
        later.add(oldRows(c.folder, c));
        const Cleaner laterCleaner{linuxEnvironment(later), {}};
        const auto offered = laterCleaner.scan(Rules::all()).get();
        ASSERT_FALSE(itemsOf(offered, c.rule).empty());
        fs::create_directories(later / "home/Documents");
        fs::rename(later / c.folder, later / "home/Documents/notes");
        fs::create_symlink(later / "home/Documents/notes", later / c.folder);
        const auto report = laterCleaner.clean(offered);
        EXPECT_EQ(report.failures.size(), itemsOf(offered, c.rule).size());
        for (const char* f : c.files) EXPECT_TRUE(present(later / "home/Documents/notes" / f)) << f;
    }
}

// Laid after the clean judged its items, just before it removes one: the folders are opened
// without following links, so the removal refuses it there.
TEST(LinksBelowToolFolders, OneLaidAfterTheJudgementIsRefusedWhereTheRemovalOpensIt) {
    TempTree tree;
    tree.add(oldRows("home/.gradle/daemon/8.2", kToolFolders[1]));
    tree.add(oldRows("home/Documents/notes", kToolFolders[1]));
    const Cleaner cleaner{linuxEnvironment(tree), {}};
    const auto offered = cleaner.scan(Rules::all()).get();
    ASSERT_EQ(itemsOf(offered, "gradle.caches").size(), 2u);
    CleanSteps steps;
    steps.before = [&](const RuleScan&, const CleanItem&, const CleanReport&) {
        if (!fs::is_symlink(tree / "home/.gradle/daemon/8.2")) {
            fs::rename(tree / "home/.gradle/daemon/8.2", tree / "home/.gradle/daemon/aside");
            fs::create_symlink(tree / "home/Documents/notes", tree / "home/.gradle/daemon/8.2");
        }
        return CleanSteps::Choice::clean;
    };
    const auto report = cleaner.clean(offered, steps);
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_NE(report.failures[0].message.find("on the way to it is a link"), std::string::npos) << report.failures[0].message;
    for (const char* f : kToolFolders[1].files) EXPECT_TRUE(present(tree / "home/Documents/notes" / f)) << f;
}

// A tool folder that is itself a link is where the user keeps that tool's files: followed.
TEST(LinksBelowToolFolders, AToolFolderThatIsALinkIsFollowed) {
    TempTree tree;
    tree.add(oldRows("home/big/gradle/daemon/8.2", kToolFolders[1]));
    fs::create_symlink(tree / "home/big/gradle", tree / "home/.gradle");
    const auto env = linuxEnvironment(tree);
    const auto scans = Cleaner{env, {}}.scan(Rules::all()).get();
    EXPECT_EQ(itemsOf(scans, "gradle.caches").size(), 2u);
    const auto report = scanAndCleanEverything(env);
    EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
    EXPECT_FALSE(present(tree / "home/big/gradle/daemon/8.2/daemon-1.out.log"));
    EXPECT_TRUE(present(tree / "home/big/gradle/daemon/8.2"));
}

// A folder of another user's between the tool folder and the item: not the user's to clean in.
TEST(LinksBelowToolFolders, AFolderOfAnotherUsersOnTheWayStopsTheItem) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    TempTree tree;
    tree.add(oldRows("home/.gradle/daemon/8.2", kToolFolders[1]));
    const auto env = linuxEnvironment(tree);
    const Cleaner cleaner{env, {}};
    const auto offered = cleaner.scan(Rules::all()).get();
    ASSERT_EQ(itemsOf(offered, "gradle.caches").size(), 2u);
    ASSERT_EQ(::chown((tree / "home/.gradle/daemon").c_str(), 4242, 4242), 0);
    EXPECT_TRUE(itemsOf(cleaner.scan(Rules::all()).get(), "gradle.caches").empty());
    const auto report = cleaner.clean(offered);
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_NE(report.failures[0].message.find("belongs to another user"), std::string::npos) << report.failures[0].message;
    EXPECT_TRUE(present(tree / "home/.gradle/daemon/8.2/daemon-1.out.log"));
}

TEST(Containment, TheHomeItselfAsAFoundPathIsNeverOffered) {
    TempTree tree{file("home/Library/Caches/x", 10)};
    const auto env = tree.environment();
    fs::create_symlink(tree / "home", tree / "home/Library/Caches/to-home");
    fs::create_symlink(tree / "home/Library", tree / "tmp/to-library");
    // A root, a folder above it, and places above the home's floor, under any name.
    const auto scan = Cleaner{env, {}}.scanOne(findRule({tree / "home", tree.root(), tree / "home/Library/Caches/to-home/Library",
                                                         tree / "tmp/to-library/Caches", tree / "tmp", "/"}));
    EXPECT_TRUE(scan.items.empty());
}

// A root that is not a real folder of this user, writable by nobody else, counts as absent: its
// rule finds nothing there, and nothing below it passes the guard, also when it is swapped after
// the scan.
TEST(Containment, RootsThatSomeoneElseMadeOrCanChangeAreAbsent) {
    struct Case {
        const char* name;
        std::function<fs::path(const TempTree&)> make;  // makes the hostile scratch root from tree/scratch
        bool needsRoot;
    };
    const Case cases[] = {
        {"a link another user made to the victim's folder",
         [](const TempTree& t) {
             fs::remove_all(t / "scratch");
             fs::create_symlink(t / "victim", t / "scratch");
             EXPECT_EQ(::lchown((t / "scratch").c_str(), 4242, 4242), 0);
             return t / "scratch";
         },
         true},
        {"a link to a folder inside one that others may change",
         [](const TempTree& t) {
             fs::remove_all(t / "scratch");
             fs::create_directories(t / "open/victim");
             ::chmod((t / "open").c_str(), 0777);
             fs::copy_file(t / "victim/holiday.mp4", t / "open/victim/holiday.mp4");
             fs::create_symlink(t / "open/victim", t / "scratch");
             return t / "scratch";
         },
         false},
        {"owned by another user",
         [](const TempTree& t) {
             EXPECT_EQ(::chown((t / "scratch").c_str(), 4242, 4242), 0);
             return t / "scratch";
         },
         true},
        {"writable by others",
         [](const TempTree& t) {
             ::chmod((t / "scratch").c_str(), 0777);
             return t / "scratch";
         },
         false},
        {"writable by its group",
         [](const TempTree& t) {
             ::chmod((t / "scratch").c_str(), 0775);
             return t / "scratch";
         },
         false},
        {"ours, but inside a shared folder another user owns",
         [](const TempTree& t) {
             fs::create_directories(t / "shared");
             ::chmod((t / "shared").c_str(), 01777);
             EXPECT_EQ(::chown((t / "shared").c_str(), 4242, 4242), 0);
             fs::rename(t / "scratch", t / "shared/scratch");
             return t / "shared/scratch";
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        TempTree tree{file("victim/holiday.mp4", 3 * 1048576, 10), file("tmp/keep", 10)};
        auto env = tree.environment();
        CleanerSettings settings;
        settings.largeFileMB = 1;
        fs::copy_file(tree / "victim/holiday.mp4", tree / "scratch/holiday.mp4");
        tree.setAge("scratch/holiday.mp4", 10);
        env.scratchRoot = c.make(tree);
        const fs::path video = env.scratchRoot / "holiday.mp4";

        const Cleaner cleaner{env, settings};
        const auto scan = cleaner.scanOne(Rules::montageLeftovers());
        EXPECT_TRUE(scan.items.empty()) << scan.items.size() << " items, the first " << scan.items[0].url;
        EXPECT_THROW(cleaner.assertSafe(video), CleanerError);
        const auto report = cleaner.clean({RuleScan{Rules::montageLeftovers(), {{video, 1, {}, {}}}, {}}});
        EXPECT_TRUE(report.removed.empty());
        EXPECT_TRUE(present(video));
        EXPECT_TRUE(present(tree / "victim/holiday.mp4"));
    }
}

TEST(Containment, ADecoySwappedForALinkAfterTheScanIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user's needs root";
    TempTree tree{file("victim/holiday.mp4", 2 * 1048576, 10), file("scratch/holiday.mp4", 2 * 1048576, 10)};
    const auto env = tree.environment();
    CleanerSettings settings;
    settings.largeFileMB = 1;
    const Cleaner cleaner{env, settings};
    const auto scan = cleaner.scanOne(Rules::montageLeftovers());
    ASSERT_EQ(scan.items.size(), 1u);  // the decoy is a real folder of ours at scan time

    fs::remove_all(tree / "scratch");
    fs::create_symlink(tree / "victim", tree / "scratch");  // at the prompt, before the clean, by someone else
    ASSERT_EQ(::lchown((tree / "scratch").c_str(), 4242, 4242), 0);
    const auto report = cleaner.clean({scan});
    EXPECT_TRUE(report.removed.empty());
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].message, "Refused to delete unsafe path: " + (tree / "scratch/holiday.mp4").string());
    EXPECT_TRUE(present(tree / "victim/holiday.mp4"));
}

TEST(Containment, ARootThatStandsForTheWholeMachineContainsNothing) {
    TempTree tree{file("tmp/own/x", 10)};
    for (const char* root : {"/", "//", "/.", "/tmp/.."}) {
        SCOPED_TRACE(root);
        CleanerEnvironment env = tree.environment();
        env.home = root;
        env.tempDir = root;
        env.scratchRoot = root;
        const Cleaner cleaner{env, {}};
        for (const char* path : {"/etc/ssh/sshd_config", "/etc/passwd", "/usr/bin/env", "/home/someone/Library/x"})
            EXPECT_THROW(cleaner.assertSafe(path), CleanerError) << path;
        // And no rule looks below "/" for what it would find below a home.
        EXPECT_TRUE(cleaner.scanOne(Rules::unityHubCache()).items.empty());
    }
}

TEST(Containment, ATemporaryFolderOthersShareHoldsOnlyThisUsersOwnEntries) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    TempTree tree{file("homes/alice/notes.txt", 10), file("homes/mine/x", 10), file("sticky/theirs/y", 10),
                  file("sticky/tmp.1/m.ts", 10)};
    ASSERT_EQ(::chown((tree / "homes/alice").c_str(), 4242, 4242), 0);
    ASSERT_EQ(::chown((tree / "sticky/theirs").c_str(), 4242, 4242), 0);
    ::chmod((tree / "sticky").c_str(), 01777);
    auto env = tree.environment();

    // A folder of other people's homes given as the temporary folder (TMPDIR=/home).
    env.tempDir = tree / "homes";
    EXPECT_THROW(Cleaner({env, {}}).assertSafe(tree / "homes/alice/notes.txt"), CleanerError);
    EXPECT_THROW(Cleaner({env, {}}).assertSafe(tree / "homes/alice"), CleanerError);
    EXPECT_NO_THROW(Cleaner({env, {}}).assertSafe(tree / "homes/mine"));

    // A shared sticky folder is a temporary root only when the system owns it; even then only
    // this user's own entries in it are removable.
    env.tempDir = tree / "sticky";
    ASSERT_EQ(::chown((tree / "sticky").c_str(), 4242, 4242), 0);
    EXPECT_THROW(Cleaner({env, {}}).assertSafe(tree / "sticky/tmp.1"), CleanerError);
    ASSERT_EQ(::chown((tree / "sticky").c_str(), 0, 0), 0);
    EXPECT_NO_THROW(Cleaner({env, {}}).assertSafe(tree / "sticky/tmp.1"));
    EXPECT_THROW(Cleaner({env, {}}).assertSafe(tree / "sticky/theirs"), CleanerError);
    EXPECT_THROW(Cleaner({env, {}}).assertSafe(tree / "sticky/theirs/y"), CleanerError);
}

TEST(Containment, OverlappingProjectFoldersOfferOneBuildFolderOnce) {
    const std::string game = "home/Desktop/Projects/OldGame/";
    TempTree tree{file(game + "ProjectSettings/ProjectVersion.txt", 20, 30), file(game + "Library/Bee/big.o", 300000, 30),
                  file(game + "Assets/a.unity", 10, 30), dir(game + "Library/Bee", 30), dir(game + "Library", 30),
                  dir(game + "Assets", 30), dir(game + "ProjectSettings", 30)};
    fs::create_symlink(tree / "home/Desktop/Projects", tree / "home/Documents");
    CleanerSettings settings;
    settings.projectRoots = {"~/Desktop", "~/Desktop/Projects", "~/Desktop/Projects/OldGame", "~/Documents"};
    const Cleaner cleaner{tree.environment(), settings};
    const auto scan = cleaner.scanOne(Rules::unityProjectBee());
    ASSERT_EQ(scan.items.size(), 1u);
    EXPECT_EQ(scan.items[0].url, tree / (game + "Library/Bee"));
    const auto report = cleaner.clean({scan});
    EXPECT_TRUE(report.failures.empty());
    EXPECT_FALSE(present(tree / (game + "Library/Bee")));
}

TEST(FreedBytes, AreWhatWasUnlinkedNotWhatTheScanSaw) {
    TempTree tree{file("outside/big/data", 2 * 1048576), file("tmp/swapped/a/b", 300000)};
    fs::create_symlink(tree / "outside/big", tree / "tmp/link");
    fs::create_symlink("/", tree / "tmp/to-root");
    const auto env = tree.environment();
    const Cleaner cleaner{env, {}};

    // A link found as an item is measured as the link: not its target, never the machine.
    EXPECT_TRUE(cleaner.scanOne(findRule({tree / "tmp/link", tree / "tmp/to-root"})).items.empty());
    const auto scanned = cleaner.scanOne(findRule({tree / "tmp/swapped"}));
    ASSERT_EQ(scanned.items.size(), 1u);
    EXPECT_GT(scanned.bytes(), 300000);

    // Replaced by a small file before the clean; a link booked with the target's size.
    fs::remove_all(tree / "tmp/swapped");
    { std::ofstream(tree / "tmp/swapped") << "0123456789"; }
    const auto small = duBytes(tree / "tmp/swapped");
    const auto link = duBytes(tree / "tmp/link");  // a short link usually takes no block at all
    const auto report = cleaner.clean({scanned, RuleScan{findRule({}), {{tree / "tmp/link", 2 * 1048576, {}, {}}}, {}}});
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.freedBytes, small + link);
    EXPECT_LT(report.freedBytes, 300000);
    EXPECT_TRUE(present(tree / "outside/big/data"));
}

TEST(FreedBytes, EntriesThatVanishMidRemovalAreNoFailure) {
    for (int round = 0; round < 5; ++round) {
        TempTree tree;
        std::vector<Node> rows;
        for (int i = 0; i < 400; ++i) rows.push_back(file("tmp/item/d" + std::to_string(i % 20) + "/f" + std::to_string(i), 10));
        tree.add(rows);
        std::atomic<bool> go{false};
        // Another cleaner of the same folder, working from the other end.
        std::thread other([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 399; i >= 0; --i)
                ::unlink((tree / ("tmp/item/d" + std::to_string(i % 20) + "/f" + std::to_string(i))).c_str());
        });
        go = true;
        const auto report = Cleaner{tree.environment(), {}}.clean({RuleScan{findRule({}), {{tree / "tmp/item", 1, {}, {}}}, {}}});
        other.join();
        EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
        EXPECT_FALSE(present(tree / "tmp/item"));
    }
}

TEST(FreedBytes, AFileWithSeveralLinksCountsOnceAndOnlyWithItsLastLink) {
    TempTree tree{file("tmp/item/a", 1048576), file("tmp/item/c", 1048576)};
    fs::create_hard_link(tree / "tmp/item/a", tree / "tmp/item/b");  // both links inside
    fs::create_directories(tree / "outside");
    fs::create_hard_link(tree / "tmp/item/c", tree / "outside/c");  // one link stays
    struct stat own {};
    ASSERT_EQ(::lstat((tree / "tmp/item").c_str(), &own), 0);
    const std::int64_t leaves = duBytes(tree / "tmp/item/a") + own.st_blocks * 512;
    const Cleaner cleaner{tree.environment(), {}};

    const auto scan = cleaner.scanOne(findRule({tree / "tmp/item", tree / "tmp/item/c"}));
    ASSERT_EQ(scan.items.size(), 1u) << "a file linked from elsewhere frees nothing";
    EXPECT_EQ(scan.items[0].bytes, leaves);
    const auto report = cleaner.clean({scan});
    EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
    EXPECT_EQ(report.freedBytes, leaves);
    EXPECT_TRUE(present(tree / "outside/c"));
}

// Two old logs that are one file with two names: booked once, on one of them, whether one rule or
// two offer them, so that cleaning both gives exactly that space back.
TEST(FreedBytes, AFileWhoseEveryLinkIsOfferedIsBookedOnce) {
    TempTree tree{file("tmp/logs/a.log", 1048576)};
    fs::create_hard_link(tree / "tmp/logs/a.log", tree / "tmp/logs/b.log");
    const auto once = duBytes(tree / "tmp/logs/a.log");
    const Cleaner cleaner{tree.environment(), {}};
    CleanRule other = findRule({tree / "tmp/logs/b.log"});
    other.id = "other";
    const std::vector<std::vector<CleanRule>> ways{{findRule({tree / "tmp/logs/a.log", tree / "tmp/logs/b.log"})},
                                                   {findRule({tree / "tmp/logs/a.log"}), other}};
    for (const auto& rules : ways) {
        SCOPED_TRACE(rules.size() == 1 ? "one rule" : "two rules");
        if (!present(tree / "tmp/logs/a.log")) {
            tree.add({file("tmp/logs/a.log", 1048576)});
            fs::create_hard_link(tree / "tmp/logs/a.log", tree / "tmp/logs/b.log");
        }
        const auto scans = rules.size() == 1 ? std::vector<RuleScan>{cleaner.scanOne(rules[0])} : cleaner.scan(rules).get();
        std::int64_t total = 0;
        std::size_t items = 0;
        for (const auto& scan : scans) {
            total += scan.bytes();
            items += scan.items.size();
        }
        EXPECT_EQ(items, 2u);
        EXPECT_EQ(total, once);
        const auto report = cleaner.clean(scans);
        EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
        EXPECT_EQ(report.freedBytes, once);
        EXPECT_FALSE(present(tree / "tmp/logs/a.log"));
        EXPECT_FALSE(present(tree / "tmp/logs/b.log"));
    }
}

TEST(FreedBytes, AFolderOfEmptyFilesCountsItsOwnBlocks) {
    TempTree tree;
    std::vector<Node> rows;
    for (int i = 0; i < 20000; ++i) rows.push_back(file("tmp/many/f" + std::to_string(i), 0));
    tree.add(rows);
    struct stat own {};
    ASSERT_EQ(::lstat((tree / "tmp/many").c_str(), &own), 0);
    const Cleaner cleaner{tree.environment(), {}};
    const auto scan = cleaner.scanOne(findRule({tree / "tmp/many"}));
    ASSERT_EQ(scan.items.size(), 1u);
    EXPECT_EQ(scan.items[0].bytes, own.st_blocks * 512);
    const auto report = cleaner.clean({scan});
    EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
    EXPECT_EQ(report.freedBytes, own.st_blocks * 512);
    EXPECT_FALSE(present(tree / "tmp/many"));
}

TEST(FreedBytes, AnItemInsideAnotherThroughALinkCountsOnceAndNeverFails) {
    TempTree tree{file("home/Library/Caches/Outer/Inner/data", 300000), file("home/Library/Caches/Outer/rest", 100000)};
    // A tool folder that the user made a link into another rule's folder.
    fs::create_symlink(tree / "home/Library/Caches/Outer", tree / "home/Library/Caches/JetBrains");
    const auto whole = duBytes(tree / "home/Library/Caches/Outer");
    const Cleaner cleaner{tree.environment(), {}};
    CleanRule outer = findRule({tree / "home/Library/Caches/Outer"});
    CleanRule inner = findRule({tree / "home/Library/Caches/JetBrains/Inner"});
    inner.id = "inner";
    for (const bool innerFirst : {false, true}) {
        SCOPED_TRACE(innerFirst ? "inner rule first" : "outer rule first");
        if (!present(tree / "home/Library/Caches/Outer"))
            tree.add({file("home/Library/Caches/Outer/Inner/data", 300000), file("home/Library/Caches/Outer/rest", 100000)});
        const auto scans = cleaner.scan(innerFirst ? std::vector<CleanRule>{inner, outer} : std::vector<CleanRule>{outer, inner}).get();
        ASSERT_EQ(scans[0].items.size(), 1u);
        ASSERT_EQ(scans[1].items.size(), 1u);
        EXPECT_EQ(scans[0].bytes() + scans[1].bytes(), whole);
        const auto report = cleaner.clean(scans);
        EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
        EXPECT_EQ(report.removed.size(), 2u);
        EXPECT_EQ(report.freedBytes, whole);
        EXPECT_FALSE(present(tree / "home/Library/Caches/Outer"));
    }
}

TEST(FreedBytes, SumsSaturateInsteadOfWrapping) {
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    const RuleScan scan{findRule({}), {{"/r/a", most, {}, "A"}, {"/r/b", most, {}, "B"}}, {}};
    EXPECT_EQ(scan.bytes(), most);
    CleanerSettings dry;
    dry.dryRun = true;
    EXPECT_EQ(Cleaner({{}, dry}).clean({scan, scan}).freedBytes, most);
}

#if defined(__linux__)
namespace {

// Only root may bind-mount; every mount below is undone before its tree is removed.
std::string whyNoMounts() { return ::geteuid() == 0 ? std::string() : "bind mounts need root"; }

struct BindMount {
    fs::path target;
    BindMount(const fs::path& source, fs::path at) : target(std::move(at)) {
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "bind mount");
    }
    ~BindMount() { ::umount2(target.c_str(), MNT_DETACH); }
};

}  // namespace

TEST(BindMounts, AreNeverEnteredInsideOverOrAfterTheScan) {
    if (const auto why = whyNoMounts(); !why.empty()) GTEST_SKIP() << why;
    TempTree tree{file("outside/precious/data", 1048576), file("tmp/inside/plain", 10), dir("tmp/inside/mnt"),
                  file("tmp/over/x", 10), file("tmp/later/sub/y", 10), file("tmp/later/z", 10)};
    const auto env = tree.environment();
    const Cleaner cleaner{env, {}};
    const auto later = cleaner.scanOne(findRule({tree / "tmp/later"}));

    BindMount inside(tree / "outside/precious", tree / "tmp/inside/mnt");
    BindMount over(tree / "outside/precious", tree / "tmp/over");
    BindMount afterScan(tree / "outside/precious", tree / "tmp/later/sub");

    // A mount inside an item or on it stops the whole item, so the scan does not offer it.
    EXPECT_TRUE(cleaner.scanOne(findRule({tree / "tmp/inside", tree / "tmp/over"})).items.empty());

    const auto report = cleaner.clean({RuleScan{findRule({}), {{tree / "tmp/inside", 1, {}, {}}, {tree / "tmp/over", 1, {}, {}}}, {}}, later});
    EXPECT_TRUE(present(tree / "outside/precious/data"));
    EXPECT_TRUE(present(tree / "tmp/inside/plain"));
    EXPECT_TRUE(present(tree / "tmp/later/z"));
    ASSERT_EQ(report.failures.size(), 3u);
    EXPECT_EQ(report.failures[0].message, (tree / "tmp/inside/mnt").string() + ": not removed, a file system is mounted there");
    EXPECT_EQ(report.failures[1].message, (tree / "tmp/over").string() + ": not removed, a file system is mounted there");
    EXPECT_EQ(report.failures[2].message, (tree / "tmp/later/sub").string() + ": not removed, a file system is mounted there");
    EXPECT_EQ(report.freedBytes, 0);
}

TEST(BindMounts, OneAboveTheItemKeepsTheRemovalOut) {
    if (const auto why = whyNoMounts(); !why.empty()) GTEST_SKIP() << why;
    TempTree tree{file("outside/etc/ssh/sshd_config", 100), file("outside/etc/passwd", 100),
                  dir("home/Library/Caches/JetBrains")};
    BindMount caches(tree / "outside/etc", tree / "home/Library/Caches/JetBrains");
    const auto env = tree.environment();
    const Cleaner cleaner{env, {}};
    const auto scan = cleaner.scanOne(Rules::jetBrainsCache());
    const auto report = cleaner.clean({scan, RuleScan{findRule({}), {{tree / "home/Library/Caches/JetBrains/passwd", 1, {}, {}}}, {}}});
    EXPECT_TRUE(report.removed.empty());
    ASSERT_FALSE(report.failures.empty());
    EXPECT_EQ(report.failures.back().message,
              (tree / "home/Library/Caches/JetBrains/passwd").string() + ": not removed, a file system is mounted on a folder above it");
    EXPECT_TRUE(present(tree / "outside/etc/ssh/sshd_config"));
    EXPECT_TRUE(present(tree / "outside/etc/passwd"));
}

// A file system mounted between a root and an item (~/.cache on a tmpfs) is judged once, the same
// way by the scan and the clean: the user's own whole file system is cleaned in, anything else is
// not offered and is named, with the reason, among the roots.
TEST(MountsAboveItems, AreCleanableWhenTheUsersOwnOrNotOfferedWithTheReason) {
    if (const auto why = whyNoMounts(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* options;
        bool cleanable;
    };
    for (const Case c : {Case{"size=4m,mode=0700", true}, Case{"size=4m", false}}) {
        SCOPED_TRACE(c.options);
        TempTree tree{dir("home/.cache")};
        if (::mount("quillmere-test", (tree / "home/.cache").c_str(), "tmpfs", 0, c.options) != 0)
            GTEST_SKIP() << "the kernel refused a tmpfs";
        struct Unmount {
            fs::path at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{tree / "home/.cache"};
        tree.add({file("home/.cache/JetBrains/Rider/index/blob", 40000)});
        const auto env = tree.environment();
        const Cleaner cleaner{env, {}};
        const fs::path itemPath = tree / "home/.cache/JetBrains/Rider";

        const auto scan = cleaner.scanOne(findRule({itemPath}));
        const auto roots = rootStatus(env);
        const auto mount = std::find_if(roots.begin(), roots.end(), [](const RootStatus& r) { return r.role == "mount"; });
        ASSERT_NE(mount, roots.end());
        EXPECT_EQ(mount->path, tree / "home/.cache");
        EXPECT_EQ(mount->trusted, c.cleanable) << mount->reason;
        const auto report = cleaner.clean({RuleScan{findRule({}), {{itemPath, 1, {}, {}}}, {}}});
        if (c.cleanable) {
            ASSERT_EQ(scan.items.size(), 1u);
            EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
            EXPECT_FALSE(present(itemPath));
        } else {
            EXPECT_TRUE(scan.items.empty());
            EXPECT_EQ(rootNotices(roots).size(), 1u);
            ASSERT_EQ(report.failures.size(), 1u);
            EXPECT_EQ(report.failures[0].message, itemPath.string() + ": not removed, a file system is mounted on a folder above it");
            EXPECT_TRUE(present(itemPath));
        }
    }
}

TEST(BindMounts, TheFindersWalkStopsAtThem) {
    if (const auto why = whyNoMounts(); !why.empty()) GTEST_SKIP() << why;
    TempTree tree{file("outside/logs/ancient.log", 100, 90), file("home/Library/Logs/old.log", 100, 90),
                  dir("home/Library/Logs/mounted")};
    BindMount logs(tree / "outside/logs", tree / "home/Library/Logs/mounted");
    const auto scan = Cleaner{tree.environment(), {}}.scanOne(Rules::oldLogs());
    ASSERT_EQ(scan.items.size(), 1u);
    EXPECT_EQ(scan.items[0].url, tree / "home/Library/Logs/old.log");
}
#endif
