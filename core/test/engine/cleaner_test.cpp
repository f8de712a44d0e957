/*
 * Checks how Cleaner judges paths, removes items and reports on them, using real files in
 * temporary trees. The guard is tested through assertSafe; the other tests hand clean() scans that
 * are mostly built by hand, so that claimed sizes, blocking reasons and duplicates are the test's
 * choice, then compare the report with what is left on disk. Sizes that serve as the yardstick are
 * measured before the removal, since nothing is left to measure afterwards. The simulator tool and
 * the question whether an application is running come in through CleanerEnvironment, where tests
 * put recorders or fixed answers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#if defined(__linux__)
#include <sys/mount.h>
#endif

#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Volumes.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// The finder returns nothing because most tests pass their items to clean() directly; a test that
// goes through scan() has to set its own.
CleanRule rule(std::string id, std::vector<std::string> blockedBy = {}) {
    CleanRule r;
    r.id = std::move(id);
    r.blockedBy = std::move(blockedBy);
    r.find = [](const CleanerEnvironment&, const CleanerSettings&) { return std::vector<fs::path>{}; };
    return r;
}

// The size is what a scan would claim, not what the file holds. A removal books what it unlinked,
// while a dry run adds up these claims, so tests pick figures that tell the two apart. The last
// field stays empty, which marks an item to be removed from the disk rather than through simctl.
CleanItem item(const fs::path& url, std::int64_t bytes = 100) { return CleanItem{url, bytes, std::nullopt, std::nullopt}; }

// A value in `blocked` makes clean() skip the whole scan and report that reason; `blockedBy` names
// applications that clean() itself asks about.
RuleScan scanOf(std::vector<CleanItem> items, std::optional<std::string> blocked = std::nullopt, std::string id = "r",
                std::vector<std::string> blockedBy = {}) {
    return RuleScan{rule(std::move(id), std::move(blockedBy)), std::move(items), std::move(blocked)};
}

Cleaner cleanerFor(const CleanerEnvironment& env, bool dryRun = false) {
    CleanerSettings settings;
    settings.dryRun = dryRun;
    return Cleaner{env, settings};
}

}  // namespace

TEST(Guard, DepthAndContainmentTable) {
    // Roots are real folders of this user, so "/" below stands for the tree's own root.
    TempTree tree{dir("Users/u/Library/Caches"), dir("Users/uv/Library/Caches"), dir("var/folders/T"),
                  dir("private/tmp/claude-501"), dir("private/tmp/claude-5012")};
    // Rejected and accepted rows alike get this prefix, so they fail or pass by their place
    // relative to the three roots set below.
    const std::string top = tree.root().string();
    CleanerEnvironment env;
    env.home = top + "/Users/u";
    env.tempDir = top + "/var/folders/T";
    env.scratchRoot = top + "/private/tmp/claude-501";
    const Cleaner cleaner{env, {}};
    // An item must lie three levels below home but only one below the other two roots:
    // Library/Caches is two deep and refused, Library/Caches/X is three deep and accepted. Depth
    // counts after dots are resolved, so Library/Caches/../../x is just x, one level deep. The uv
    // and claude-5012 rows share a root's leading text without lying inside it, which a plain
    // prefix comparison would let through.
    const std::pair<std::string, bool> rows[] = {
        {"/Users/u", false},
        {"/Users/u/Library", false},
        {"/Users/u/Library/Caches", false},
        {"/Users/u/Library/Caches/X", true},
        {"/Users/u/Library/Caches/X/", true},
        {"/Users/u//Library/./Caches/X", true},
        {"/Users/u/Library/Caches/../../x", false},
        {"/Users/u/a/b/../../../u/Library/Caches/X", true},
        {"/Users/uv/Library/Caches/X", false},
        {"/var/folders/T/x", true},
        {"/var/folders/T", false},
        {"/var/folders/T/", false},
        {"/private/tmp/claude-501/tmp.ABC", true},
        {"/private/tmp/claude-501", false},
        {"/private/tmp/claude-5012/x", false},
    };
    for (const auto& [rel, safe] : rows) {
        const std::string path = top + rel;
        SCOPED_TRACE(path);
        if (safe) {
            EXPECT_NO_THROW(cleaner.assertSafe(path));
        } else {
            // Spelled out instead of EXPECT_THROW because the kind and message matter too. The
            // message has to quote the path as it was passed in, with its dots and trailing slash,
            // not in resolved form.
            try {
                cleaner.assertSafe(path);
                ADD_FAILURE() << "accepted";
            } catch (const CleanerError& e) {
                EXPECT_EQ(e.kind(), CleanerError::Kind::unsafePath);
                EXPECT_EQ(std::string(e.what()), "Refused to delete unsafe path: " + path);
            }
        }
    }
    // These carry no tree prefix and so lie below none of the roots. A path that looks like a
    // runtime gets no exception, as runtimes are deleted by identifier and not by path.
    for (const char* path : {"/etc/x", "/", "/Simulator Runtimes/iOS 17.5"})
        EXPECT_THROW(cleaner.assertSafe(path), CleanerError) << path;
}

TEST(Guard, SymbolicLinksInParentsAreResolvedTheLastComponentIsNot) {
    TempTree tree{file("outside/precious/data", 10), dir("home/Library/Caches")};
    // By its text, Library/Linked/precious is three levels below home and deep enough; only
    // resolving the parent link shows that it lies in the outside folder.
    fs::create_symlink(tree / "outside", tree / "home/Library/Linked");
    fs::create_symlink(tree / "outside/precious", tree / "home/Library/Caches/Link");
    const auto env = tree.environment();
    const auto cleaner = cleanerFor(env);

    // Second folder below home is a link out of every root: refused, nothing touched.
    EXPECT_THROW(cleaner.assertSafe(tree / "home/Library/Linked/precious"), CleanerError);
    // clean() applies the guard on its own, and there a refusal becomes a failure in the report
    // instead of an exception.
    const auto refused = cleaner.clean({scanOf({item(tree / "home/Library/Linked/precious")})});
    ASSERT_EQ(refused.failures.size(), 1u);
    EXPECT_EQ(refused.failures[0].message, "Refused to delete unsafe path: " + (tree / "home/Library/Linked/precious").string());
    EXPECT_TRUE(present(tree / "outside/precious/data"));

    // The link as the last component is judged where it lives, and only the link goes.
    const auto report = cleaner.clean({scanOf({item(tree / "home/Library/Caches/Link")})});
    EXPECT_TRUE(report.failures.empty());
    EXPECT_FALSE(present(tree / "home/Library/Caches/Link"));
    EXPECT_TRUE(present(tree / "outside/precious/data"));
}

TEST(Clean, RemovesTreesButNeverFollowsLinksInside) {
    TempTree tree{file("canary/keep", 10), file("canary-file", 10),
                  file("home/Library/Caches/Big/a/b/c", 5000), file("home/Library/Caches/Big/.hidden", 10)};
    fs::create_symlink(tree / "canary", tree / "home/Library/Caches/Big/to-folder");
    fs::create_symlink(tree / "canary-file", tree / "home/Library/Caches/Big/a/to-file");
    fs::create_symlink("/", tree / "home/Library/Caches/Big/a/b/to-root");
    // Taken before the clean, as the tree is gone afterwards. The links count as themselves here,
    // not as their targets.
    const auto allocated = duBytes(tree / "home/Library/Caches/Big");
    const auto report = cleanerFor(tree.environment()).clean({scanOf({item(tree / "home/Library/Caches/Big", 777)})});
    // The streamed message is evaluated only when the expectation fails, which is when the list
    // has a first entry; the same form is used in later tests.
    EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
    EXPECT_EQ(report.freedBytes, allocated);  // what was unlinked, not what the scan said
    EXPECT_EQ(report.removed, (std::vector<fs::path>{tree / "home/Library/Caches/Big"}));
    EXPECT_FALSE(present(tree / "home/Library/Caches/Big"));
    EXPECT_TRUE(present(tree / "canary/keep"));
    EXPECT_TRUE(present(tree / "canary-file"));
    EXPECT_TRUE(present("/etc"));
}

// Races the removal against a thread that keeps exchanging one of its folders for a link. A
// removal that checked a folder and then reopened it by path could be led into the canary between
// the two steps.
TEST(Clean, SwappingAFolderForALinkMidRemovalNeverReachesTheCanary) {
    TempTree tree{file("canary/keep", 10)};
    const auto env = tree.environment();
    const fs::path victim = tree / "tmp/victim";
    for (int round = 0; round < 200; ++round) {
        std::vector<Node> rows;
        for (int i = 0; i < 20; ++i) rows.push_back(file("tmp/victim/sub/f" + std::to_string(i), 1));
        rows.push_back(file("tmp/victim/zz/last", 1));
        tree.add(rows);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            const fs::path sub = victim / "sub";
            // Beside the victim, so the rename stays on one file system and the moved folder is
            // outside the item. The round number matters because a folder can be left here when
            // the victim vanished before it could be put back.
            const fs::path moved = tree / ("tmp/moved-" + std::to_string(round));
            while (!stop.load()) {
                // Replace the subfolder by a link to the canary, then put a folder back.
                if (::rename(sub.c_str(), moved.c_str()) == 0) {
                    ::symlink((tree / "canary").c_str(), sub.c_str());
                    // Gives the cleaner a chance to run while the link is in place.
                    std::this_thread::yield();
                    ::unlink(sub.c_str());
                    ::rename(moved.c_str(), sub.c_str());
                }
            }
        });
        // The report is ignored: whether the item goes completely depends on timing, and the
        // canary is the one thing that must hold in every round.
        cleanerFor(env).clean({scanOf({item(victim)})});
        stop = true;
        // Must come before the assertion, which can leave the test: destroying a thread that is
        // still joinable ends the process, and the swapper uses locals of this round.
        swapper.join();
        ASSERT_TRUE(present(tree / "canary/keep")) << "round " << round;
        std::error_code ec;
        // Clears what the race left behind so that the next round builds its tree afresh; there
        // may be nothing, hence the error code instead of an exception.
        fs::remove_all(victim, ec);
    }
}

TEST(Clean, UnreadableSubfolderFailsTheItemAndTheRestIsRemoved) {
    TempTree tree{file("home/Library/Caches/Item/readable", 100), file("home/Library/Caches/Item/locked/secret", 100)};
    ::chmod((tree / "home/Library/Caches/Item/locked").c_str(), 0500);  // readable, not writable
    const auto env = tree.environment();
    const auto readable = duBytes(tree / "home/Library/Caches/Item/readable");
    // Root is not held back by mode bits, so the clean has to run bound by them. Its outcome comes
    // back as one string, freed bytes, number of removed items and first message, parted by bars.
    const auto out = runBoundByPermissions([&] {
        const auto report = cleanerFor(env).clean({scanOf({item(tree / "home/Library/Caches/Item", 999)})});
        return std::to_string(report.freedBytes) + "|" + std::to_string(report.removed.size()) + "|" +
               (report.failures.empty() ? "" : report.failures[0].message);
    });
    // A partly removed item books what did leave the disk.
    EXPECT_EQ(out, std::to_string(readable) + "|0|" + (tree / "home/Library/Caches/Item/locked/secret").string() +
                       ": Permission denied");
    EXPECT_FALSE(present(tree / "home/Library/Caches/Item/readable"));
    EXPECT_TRUE(present(tree / "home/Library/Caches/Item/locked/secret"));
}

TEST(Clean, DeepTreesAndOddNamesAreRemoved) {
    // The newline and the bytes that are not valid UTF-8 are legal in Linux file names, so names
    // must pass through removal and report as raw bytes.
    TempTree tree{file("tmp/odd/line\nbreak", 10), file("tmp/odd/bytes-\xff\xfe/x", 10), file("tmp/bytes-\x80", 10)};
    // 500 levels of a ten-character name and a slash make about 5,500 bytes, more than the 4,096
    // of Linux's PATH_MAX, so a removal that passed whole paths to system calls would fail here.
    makeDeepChain(tree / "tmp/deep", 500, "level-0123", 100);
    const auto report = cleanerFor(tree.environment())
                            .clean({scanOf({item(tree / "tmp/deep"), item(tree / "tmp/odd"), item(tree / "tmp/bytes-\x80")})});
    EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
    EXPECT_EQ(report.removed.size(), 3u);
    EXPECT_FALSE(present(tree / "tmp/deep"));
    EXPECT_FALSE(present(tree / "tmp/odd"));
    EXPECT_FALSE(present(tree / "tmp/bytes-\x80"));
}

TEST(Clean, ReportsRuntimesDryRunsBlockedScansAndDuplicates) {
    TempTree tree{file("home/Library/Caches/A/x", 10), file("tmp/B", 10)};
    auto env = tree.environment();
    auto calls = std::make_shared<std::vector<std::vector<std::string>>>();
    // Succeeds for the identifier GOOD alone, so one runtime is deleted and the other fails. The
    // shared record lets the test see the calls made through copies of the environment.
    env.simctl = [calls](const std::vector<std::string>& args) {
        calls->push_back(args);
        return CommandResult{args.back() == "GOOD" ? 0 : 1, "ignored"};
    };
    const CleanItem good{"/anywhere/iOS 17.5", 500, std::nullopt, "GOOD"};
    const CleanItem bad{"/anywhere/iOS 17.0", 300, std::nullopt, "BAD"};
    // The second scan's paths lie outside the roots and are still accepted, because a runtime goes
    // through simctl. The third mixes a good item, one the guard refuses and a repeat of the
    // first.
    const std::vector<RuleScan> scans{
        scanOf({item(tree / "home/Library/Caches/A", 40)}, "Xcode is open", "blocked"),
        scanOf({good, bad}, std::nullopt, "runtimes"),
        scanOf({item(tree / "tmp/B", 20), item("/etc/passwd", 5), item(tree / "tmp/B", 20)}),
    };

    // The dry run comes first, since the real clean below needs the same files still in place.
    const auto dry = cleanerFor(env, true).clean(scans);
    EXPECT_TRUE(dry.wasDryRun);
    EXPECT_TRUE(calls->empty());
    // A dry run sums the claims: 840 in all. The blocked 40 and the refused 5 are left out, the
    // repeated item counts twice, and the runtime that would fail is included because the tool is
    // not asked.
    EXPECT_EQ(dry.freedBytes, 500 + 300 + 20 + 20);
    EXPECT_EQ(dry.removed, (std::vector<fs::path>{good.url, bad.url, tree / "tmp/B", tree / "tmp/B"}));
    ASSERT_EQ(dry.failures.size(), 1u);
    EXPECT_EQ(dry.failures[0].message, "Refused to delete unsafe path: /etc/passwd");
    EXPECT_TRUE(present(tree / "tmp/B"));
    EXPECT_EQ(dry.skipped, (std::vector<SkippedScan>{{"blocked", "Xcode is open"}}));

    const auto fileB = duBytes(tree / "tmp/B");
    const auto real = cleanerFor(env).clean(scans);
    EXPECT_FALSE(real.wasDryRun);
    EXPECT_EQ(*calls, (std::vector<std::vector<std::string>>{{"runtime", "delete", "GOOD"}, {"runtime", "delete", "BAD"}}));
    // The runtime counts with its claimed 500, as there is nothing to unlink and measure; B counts
    // with its real blocks, once, and not with the claimed 20.
    EXPECT_EQ(real.freedBytes, 500 + fileB);
    EXPECT_EQ(real.removed, (std::vector<fs::path>{good.url, tree / "tmp/B"}));
    // In scan order: the runtime the tool refused, the path the guard refused, and the second
    // mention of B, which the first had already removed.
    ASSERT_EQ(real.failures.size(), 3u);
    EXPECT_EQ(real.failures[0].url, bad.url);
    EXPECT_EQ(real.failures[0].message, "Command failed: simctl runtime delete BAD");
    EXPECT_EQ(real.failures[1].message, "Refused to delete unsafe path: /etc/passwd");
    EXPECT_EQ(real.failures[2].message, (tree / "tmp/B").string() + ": No such file or directory");
    EXPECT_FALSE(present(tree / "tmp/B"));
    EXPECT_TRUE(present(tree / "home/Library/Caches/A/x"));  // the blocked scan stayed

    const auto empty = cleanerFor(env, true).clean({});
    EXPECT_EQ(empty.freedBytes, 0);
    EXPECT_TRUE(empty.removed.empty() && empty.failures.empty());
    EXPECT_TRUE(empty.wasDryRun);
}

TEST(Clean, ItemsGoAtOnceYetTheReportKeepsTheirOrderAndOverlapsStayInOrder) {
    TempTree tree;
    std::vector<Node> rows;
    std::vector<CleanItem> items;
    for (int i = 0; i < 24; ++i) {
        const std::string item = "tmp/item" + std::to_string(i);
        for (int d = 0; d < 12; ++d)
            for (int f = 0; f < 6; ++f) rows.push_back(file(item + "/d" + std::to_string(d) + "/e/f" + std::to_string(f), 700));
    }
    tree.add(rows);
    std::int64_t allocated = 0;
    for (int i = 0; i < 24; ++i) {
        const auto path = tree / ("tmp/item" + std::to_string(i));
        allocated += duBytes(path);
        // Claiming one byte each makes sure that the total checked below can only come from
        // measuring the removal.
        items.push_back(item(path, 1));
    }
    // The same place twice, and one place inside another: removed one after the other, so the
    // second of the same place finds nothing left, as a clean in order would, and the one inside
    // went with the item that held it.
    items.push_back(item(tree / "tmp/item3", 1));
    items.push_back(item(tree / "tmp/item5/d2", 1));
    const auto report = cleanerFor(tree.environment()).clean({scanOf(items)});

    // The 24 items hold like files, so listing the largest first leaves them in the order given.
    // The repeated item3 is missing here because it ends as a failure, while item5/d2 counts as
    // removed though it frees nothing more.
    std::vector<fs::path> expected;
    for (int i = 0; i < 24; ++i) expected.push_back(tree / ("tmp/item" + std::to_string(i)));
    expected.push_back(tree / "tmp/item5/d2");
    EXPECT_EQ(report.removed, expected);
    EXPECT_EQ(report.freedBytes, allocated);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].message, (tree / "tmp/item3").string() + ": No such file or directory");
    EXPECT_TRUE(fs::is_empty(tree / "tmp"));
}

// A caller that decides item by item (a free-space goal) sees one item at a time, largest first,
// with what was done so far; what it leaves or stops before is untouched and not reported.
TEST(Clean, StepsGoLargestFirstAskBeforeEachItemAndStopWhenTold) {
    TempTree tree{file("tmp/a/x", 1000), file("tmp/b/x", 1000), file("tmp/c/x", 1000), file("tmp/d/x", 1000),
                  file("home/Library/Caches/kept/x", 10)};
    auto env = tree.environment();
    std::atomic<int> running{0};
    env.isRunning = [&running](const std::string&) {
        ++running;
        return false;
    };
    CleanerSettings settings;
    settings.excludedPaths = {(tree / "home/Library/Caches/kept").string()};
    // Ordered by claimed size across both rules, this gives kept 50, b 40, c 30, d 20, a 10. The
    // first is excluded and never offered, b is cleaned, c is left, d stops the clean, and a is
    // never asked about.
    const std::vector<RuleScan> scans{
        scanOf({item(tree / "tmp/a", 10), item(tree / "tmp/b", 40)}, std::nullopt, "first", {"app.one"}),
        scanOf({item(tree / "tmp/c", 30), item(tree / "home/Library/Caches/kept", 50), item(tree / "tmp/d", 20)},
               std::nullopt, "second", {"app.two"}),
    };
    std::vector<std::string> asked;
    std::vector<std::int64_t> freedWhenAsked;
    std::vector<std::string> told;
    CleanSteps steps;
    steps.largestFirst = true;
    steps.before = [&](const RuleScan& scan, const CleanItem& item, const CleanReport& soFar) {
        asked.push_back(scan.id() + ":" + item.url.filename().string());
        // Holds the number of items removed so far, not bytes.
        freedWhenAsked.push_back(static_cast<std::int64_t>(soFar.removed.size()));
        if (item.url.filename() == "c") return CleanSteps::Choice::leave;
        return item.url.filename() == "d" ? CleanSteps::Choice::stop : CleanSteps::Choice::clean;
    };
    steps.after = [&](const RuleScan& scan, const CleanReport& part) {
        told.push_back(scan.id() + ":" + std::to_string(part.removed.size()));
    };
    const auto report = Cleaner{env, settings}.clean(scans, steps);

    EXPECT_EQ(asked, (std::vector<std::string>{"first:b", "second:c", "second:d"})) << "the excluded item is never offered";
    // Nothing is removed when b is offered; b is gone when c is, and leaving c keeps the count at
    // 1 for d.
    EXPECT_EQ(freedWhenAsked, (std::vector<std::int64_t>{0, 1, 1}));
    // The second rule is not told of, since none of its items was cleaned.
    EXPECT_EQ(told, (std::vector<std::string>{"first:1"}));
    EXPECT_EQ(report.removed, (std::vector<fs::path>{tree / "tmp/b"}));
    EXPECT_EQ(report.excluded, (std::vector<fs::path>{tree / "home/Library/Caches/kept"}));
    EXPECT_FALSE(report.interrupted) << "stopping where the caller says is no interruption";
    EXPECT_TRUE(present(tree / "tmp/a") && present(tree / "tmp/c") && present(tree / "tmp/d"));
    EXPECT_EQ(running.load(), 2) << "each rule's applications are asked once for the whole clean";

    // Told after each rule without deciding: rule by rule, in order, every item cleaned.
    told.clear();
    CleanSteps watch;
    // This callback still appends to the same `told`, which is why it was cleared first.
    watch.after = steps.after;
    const auto rest = Cleaner{env, settings}.clean(scans, watch);
    EXPECT_EQ(told, (std::vector<std::string>{"first:1", "second:2"}));
    // The same scans are used again, but b went in the first clean, so the first rule removes just
    // a.
    EXPECT_EQ(rest.removed, (std::vector<fs::path>{tree / "tmp/a", tree / "tmp/c", tree / "tmp/d"}));
}

// What the simulator tool deleted is known as such, so the disk's smaller change is explained.
TEST(Clean, BytesTheToolDeletedAreKeptApart) {
    TempTree tree{file("tmp/a/x", 4096)};
    auto env = tree.environment();
    env.simctl = [](const std::vector<std::string>&) { return CommandResult{0, {}}; };
    // Nothing exists at this path: the size is booked on the tool's word once it reports success.
    const CleanItem runtime{tree / "tmp/iOS 17", 5'000'000, std::nullopt, "RT"};
    const auto report = cleanerFor(env).clean({scanOf({runtime, item(tree / "tmp/a")})});
    EXPECT_EQ(report.freedByTool, 5'000'000);
    EXPECT_EQ(report.freedUnmeasured, 0);
    ASSERT_EQ(report.volumes.size(), 1u);
    // The note is judged on a volume that gained exactly what the clean unlinked itself: the real
    // one is shared with every other program, which may free or fill it meanwhile.
    auto quiet = report;
    // freedBytes includes the tool's share, so it is taken off again. If tmp/a held 4,096 bytes,
    // the volume would gain 5,004,096 - 5,000,000 = 4,096, and the note has to account for the
    // other 5,000,000.
    quiet.volumes.front().freeAfter = quiet.volumes.front().freeBefore + (report.freedBytes - report.freedByTool);
    ASSERT_TRUE(diskChangeNote(quiet));
    EXPECT_NE(diskChangeNote(quiet)->find("the simulator tool deleted its runtimes or devices itself"), std::string::npos) << *diskChangeNote(quiet);
    EXPECT_EQ(cleanerFor(env, true).clean({scanOf({runtime})}).freedByTool, 0) << "a dry run deletes nothing";
}

TEST(Clean, AVeryWideFolderIsMeasuredAndRemovedExactly) {
    TempTree tree;
    std::vector<Node> rows;
    // Every third file has 5,000 bytes and the others 10, which on 4,096-byte blocks is two blocks
    // against one, so a skipped or repeated entry shows in the total.
    for (int i = 0; i < 9000; ++i) rows.push_back(file("tmp/wide/f" + std::to_string(i), i % 3 ? 10 : 5000));
    for (int d = 0; d < 40; ++d) rows.push_back(file("tmp/wide/sub" + std::to_string(d) + "/inner/x", 100));
    tree.add(rows);
    const auto contents = duBytes(tree / "tmp/wide");
    EXPECT_EQ(measure(tree / "tmp/wide"), contents);
    const auto report = cleanerFor(tree.environment()).clean({scanOf({item(tree / "tmp/wide")})});
    EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
    EXPECT_EQ(report.freedBytes, contents);
    EXPECT_FALSE(present(tree / "tmp/wide"));
}

TEST(Clean, ApplicationOpenedAfterTheScanKeepsItsFiles) {
    TempTree tree{file("home/Library/Unity/cache/packages/p", 10), file("tmp/other", 10)};
    auto env = tree.environment();
    auto asked = std::make_shared<std::vector<std::string>>();
    env.isRunning = [asked](const std::string& id) {
        asked->push_back(id);
        return id == BundleID::unityEditor;
    };
    // Neither scan is marked as blocked, as if Unity had been closed during the scan; only the
    // question asked by clean() can protect the first one.
    const std::vector<RuleScan> scans{
        scanOf({item(tree / "home/Library/Unity/cache/packages")}, std::nullopt, "unity.packages",
               {std::string(BundleID::unityEditor), std::string(BundleID::unityHub)}),
        scanOf({item(tree / "tmp/other")}, std::nullopt, "other"),
    };
    const auto report = cleanerFor(env).clean(scans);
    // The first running application settles the matter, so the hub is not asked about, and the
    // second rule names no application to ask for.
    EXPECT_EQ(*asked, (std::vector<std::string>{std::string(BundleID::unityEditor)}));
    EXPECT_TRUE(present(tree / "home/Library/Unity/cache/packages/p"));
    EXPECT_FALSE(present(tree / "tmp/other"));
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.removed, (std::vector<fs::path>{tree / "tmp/other"}));
    EXPECT_EQ(report.skipped, (std::vector<SkippedScan>{{"unity.packages", "Unity is open"}}));
}

#if defined(__linux__)
TEST(Clean, AnotherFileSystemInsideTheItemStays) {
    TempTree tree{file("tmp/item/plain", 10), dir("tmp/item/mnt")};
    if (::geteuid() != 0 || ::mount("none", (tree / "tmp/item/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    { std::ofstream(tree / "tmp/item/mnt/inside") << "x"; }
    const auto report = cleanerFor(tree.environment()).clean({scanOf({item(tree / "tmp/item")})});
    // Read before unmounting, because the file disappears with the tmpfs. The unmount then comes
    // before the checks, so that a failed assertion cannot leave a mount inside the tree.
    const bool insideKept = present(tree / "tmp/item/mnt/inside");
    ::umount((tree / "tmp/item/mnt").c_str());
    EXPECT_TRUE(insideKept);
    EXPECT_TRUE(present(tree / "tmp/item/plain")) << "a mount inside an item stops the whole item";
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].message, (tree / "tmp/item/mnt").string() + ": not removed, a file system is mounted there");
    EXPECT_EQ(report.freedBytes, 0);
}
#endif  // Linux: mounting a tmpfs

// A scan that leaves the sizes to the removal offers a rule's items in the order its finder named
// them; the report still lists what freed most first within each rule, as the dry run does.
TEST(Clean, TheReportListsEachRuleLargestFirstWhetherOrNotTheScanMeasured) {
    TempTree tree;
    tree.add({file("tmp/small/a", 4096), file("tmp/large/a", 64 * 4096), file("tmp/middle/a", 8 * 4096),
              file("tmp/other/a", 4096), file("tmp/other2/a", 16 * 4096)});
    const auto named = [&](std::vector<std::string> names) {
        // The names are copied into the finder because the parameter is gone by the time a scan
        // calls it; the tree outlives the finder and is held by reference.
        return [&tree, names](const CleanerEnvironment&, const CleanerSettings&) {
            std::vector<fs::path> paths;
            for (const auto& name : names) paths.push_back(tree / ("tmp/" + name));
            return paths;
        };
    };
    CleanRule first = rule("first");
    first.find = named({"small", "large", "middle"});
    CleanRule second = rule("second");
    second.find = named({"other", "other2"});
    // Sorted within each rule, never across them: other2, with 16 blocks of 4,096, still follows
    // small with one, because its rule comes second.
    const std::vector<fs::path> expected{tree / "tmp/large", tree / "tmp/middle", tree / "tmp/small",
                                         tree / "tmp/other2", tree / "tmp/other"};
    // The dry run has to go first, as the removal uses up the tree.
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "removal");
        Cleaner cleaner = cleanerFor(tree.environment(), dryRun);
        // For the removal the scan leaves sizes out, so the order in the report must come from
        // what each item freed.
        cleaner.measureItems = dryRun;
        const auto scans = cleaner.scan({first, second}).get();
        EXPECT_EQ(cleaner.clean(scans).removed, expected);
    }
}
