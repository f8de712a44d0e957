/*
 * Runs small scans and folder walks over temporary trees and compares the results with sizes that
 * duBytes works out separately. The scanner tests build a CleanRule whose finder returns fixed
 * paths, hand it to a Cleaner made from the tree's environment, and read the items, sizes and
 * blocked reasons back from the RuleScan. Callbacks in the environment are swapped for ones that
 * record their calls, so a test can also check what the engine asked for. The walker tests call
 * walk::visit directly with a visitor that collects entries and steers the walk by the action it
 * returns.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Walker.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// The finder holds its own copy of the paths and ignores the environment and settings, so the rule
// can be copied into a scan after the caller's list is gone. With the default empty blockedBy, no
// running program can block the rule.
CleanRule findRule(std::string id, std::vector<fs::path> paths, std::vector<std::string> blockedBy = {}) {
    CleanRule r;
    r.id = std::move(id);
    r.blockedBy = std::move(blockedBy);
    r.find = [paths](const CleanerEnvironment&, const CleanerSettings&) { return paths; };
    return r;
}

// Keeps the order of the scan's items, so comparing the result checks the sorting as well as the
// sizes.
std::vector<std::int64_t> sizes(const RuleScan& scan) {
    std::vector<std::int64_t> out;
    for (const auto& item : scan.items) out.push_back(item.bytes);
    return out;
}

// Records which identifiers were asked about; answers true for those in `running`.
struct RunningProbe {
    std::set<std::string> running;
    // The lock and the log sit behind shared pointers because fn() copies the whole probe: the
    // copy writes to the same log that the test reads through its own probe.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

    std::function<bool(const std::string&)> fn() const {
        // Capturing a copy rather than the pointer keeps the callback valid even if it outlives
        // the probe it came from.
        return [*this](const std::string& id) {
            // The log stays whole even if rules are checked on several threads at once.
            std::lock_guard lock(*mutex);
            asked->push_back(id);
            return running.contains(id);
        };
    }
};

}  // namespace

TEST(Scanner, ResultsComeBackInInputOrderWhateverFinishesFirst) {
    TempTree tree{file("tmp/a", 4096), file("tmp/b", 8192)};
    Cleaner cleaner{tree.environment(), {}};
    // An empty rule list must still give a future that completes, with an empty result.
    EXPECT_TRUE(cleaner.scan({}).get().empty());

    CleanRule slow = findRule("slow", {tree / "tmp/a"});
    // The 150 ms pause gives the two later rules time to finish first, so results collected in
    // order of completion would put "slow" last and fail the checks below.
    slow.find = [p = tree / "tmp/a"](const CleanerEnvironment&, const CleanerSettings&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return std::vector<fs::path>{p};
    };
    // "none" finds nothing but still takes a place in the results, so a caller can match scans to
    // rules by index.
    const auto scans = cleaner.scan({slow, findRule("fast", {tree / "tmp/b"}), findRule("none", {})}).get();
    ASSERT_EQ(scans.size(), 3u);
    EXPECT_EQ(scans[0].id(), "slow");
    EXPECT_EQ(scans[1].id(), "fast");
    EXPECT_EQ(scans[2].id(), "none");
    EXPECT_EQ(scans[0].bytes(), duBytes(tree / "tmp/a"));
}

TEST(Scanner, BlockedReasons) {
    TempTree tree{file("tmp/cache/x", 5000)};
    struct Row {
        std::vector<std::string> blockedBy;
        std::set<std::string> running;
        // Empty when the rule is not blocked.
        std::optional<std::string> reason;
        // The identifiers the scan should ask about, in order, which also shows where it stops
        // asking.
        std::vector<std::string> asked;
    };
    const std::string xcode(BundleID::xcode), unity(BundleID::unityEditor), hub(BundleID::unityHub);
    // Identifiers are tried in the rule's order and the first running one gives the reason: with
    // Unity and the Hub both open, the Hub is not asked about. With just the Hub open, Unity is
    // asked first and answers no. An identifier with no display name is shown as it is, and a
    // running program that the rule does not list is neither asked about nor blocks it.
    const Row rows[] = {
        {{xcode}, {xcode}, "Xcode is open", {xcode}},
        {{unity, hub}, {unity, hub}, "Unity is open", {unity}},
        {{unity, hub}, {hub}, "Unity Hub is open", {unity, hub}},
        {{"com.jetbrains.rider"}, {"com.jetbrains.rider"}, "A JetBrains IDE is open", {"com.jetbrains.rider"}},
        {{"org.example.Tool"}, {"org.example.Tool"}, "org.example.Tool is open", {"org.example.Tool"}},
        {{xcode}, {}, std::nullopt, {xcode}},
        {{}, {xcode}, std::nullopt, {}},
    };
    for (const auto& row : rows) {
        // A fresh probe for each row starts with an empty log, so the asked list holds that row's
        // calls alone.
        RunningProbe probe{row.running};
        auto env = tree.environment();
        env.isRunning = probe.fn();
        const auto scan = Cleaner{env, {}}.scanOne(findRule("r", {tree / "tmp/cache"}, row.blockedBy));
        EXPECT_EQ(scan.blockedReason, row.reason);
        EXPECT_EQ(*probe.asked, row.asked);
        // A blocked rule is still measured in full.
        EXPECT_EQ(scan.bytes(), duBytes(tree / "tmp/cache"));
    }
}

TEST(Scanner, MeasuresAllocatedBytesAndDropsEmptyOrMissingPaths) {
    TempTree tree{
        file("tmp/full/a", 10000),
        file("tmp/full/.hidden/deep/b", 70000),
        softlink("tmp/full/link-to-outside", "../outside"),
        file("tmp/outside/huge", 400000),
        dir("tmp/empty"),
        file("tmp/zero", 0),
        file("tmp/single", 3000),
        softlink("tmp/dirlink", "full"),
        softlink("tmp/filelink", "single"),
        softlink("tmp/dangling", "nowhere"),
    };
    const auto env = tree.environment();
    // Nine paths go in and two items come out: the missing path, the empty folder, the zero-byte
    // file and the three links are dropped, and the second "single" merges with the first. "full"
    // leads because it is the larger.
    const auto scan = Cleaner{env, {}}.scanOne(findRule("r", {
        tree / "tmp/full", tree / "tmp/missing", tree / "tmp/empty", tree / "tmp/zero", tree / "tmp/single",
        tree / "tmp/dirlink", tree / "tmp/filelink", tree / "tmp/dangling", tree / "tmp/single"}));

    // The link inside "full" counts as itself; its target is not walked. A link at the found path
    // is only the link, as removal would free it (no blocks, so dropped), whatever it points to.
    // The same place found twice is one item.
    std::vector<fs::path> urls;
    for (const auto& item : scan.items) urls.push_back(item.url);
    EXPECT_EQ(urls, (std::vector<fs::path>{tree / "tmp/full", tree / "tmp/single"}));
    EXPECT_EQ(scan.items[0].bytes, duBytes(tree / "tmp/full"));
    EXPECT_EQ(scan.items[1].bytes, duBytes(tree / "tmp/single"));
    ASSERT_TRUE(scan.items[0].modified.has_value());
    // A path from a plain finder carries no runtime identifier.
    EXPECT_FALSE(scan.items[0].runtimeID.has_value());
}

TEST(Scanner, SortsLargestFirstKeepingFinderOrderForTies) {
    TempTree tree;
    CleanRule rule = findRule("custom", {});
    // Set by reference from inside the finder, which is sound because scanOne returns before this
    // variable goes out of scope.
    bool findCalled = false;
    rule.find = [&findCalled](const CleanerEnvironment&, const CleanerSettings&) {
        findCalled = true;
        return std::vector<fs::path>{};
    };
    const TimePoint t{std::chrono::seconds(77)};
    // A rule with a custom function supplies finished items with their sizes, and its finder is
    // not run. Of the six, /n/c with 0 bytes and /n/f with -1 are dropped. The rest sort to 30,
    // 30, 20, 10, and /n/b stays ahead of /n/e because it was listed first.
    rule.custom = [t](const CleanerEnvironment&, const CleanerSettings&) {
        return std::vector<CleanItem>{{"/n/a", 10, t, "A"}, {"/n/b", 30, {}, "B"}, {"/n/c", 0, {}, {}},
                                      {"/n/d", 20, {}, {}}, {"/n/e", 30, {}, {}}, {"/n/f", -1, {}, {}}};
    };
    const auto scan = Cleaner{tree.environment(), {}}.scanOne(rule);
    EXPECT_FALSE(findCalled);
    EXPECT_EQ(sizes(scan), (std::vector<std::int64_t>{30, 30, 20, 10}));
    EXPECT_EQ(scan.items[0].url, "/n/b");
    EXPECT_EQ(scan.items[1].url, "/n/e");
    // Compares the whole item, so the time and the label must come through the scan unchanged
    // along with the size.
    EXPECT_EQ(scan.items[3], (CleanItem{"/n/a", 10, t, "A"}));
}

TEST(Scanner, UnreadableSubfolderIsSkippedAndTheRestCounted) {
    TempTree tree{file("tmp/found/readable", 20000), file("tmp/found/locked/secret", 90000)};
    // The locked folder's own entry is readable from its parent; what is inside it is not.
    const auto readable = duBytes(tree / "tmp/found") - duBytes(tree / "tmp/found/locked/secret");
    ::chmod((tree / "tmp/found/locked").c_str(), 0);
    const auto env = tree.environment();
    // Mode 0 does not hold back a process with root rights, so the scan goes through this helper.
    // Its result travels as text, and "none" for a scan without items can't be mistaken for a
    // size.
    const auto measured = runBoundByPermissions([&] {
        const auto scan = Cleaner{env, {}}.scanOne(findRule("r", {tree / "tmp/found"}));
        return scan.items.empty() ? std::string("none") : std::to_string(scan.items[0].bytes);
    });
    EXPECT_EQ(measured, std::to_string(readable));
}

TEST(Scanner, TreesDeeperThanPathMaxAreMeasured) {
    TempTree tree;
    // 500 levels of a ten-letter name plus a slash make 5,500 bytes, past the 4,096 that Linux
    // accepts in one path. A walk that opened entries by their full path would fail partway down.
    makeDeepChain(tree / "deep", 500, "level-0123", 12345);  // about 5,500 bytes of path
    const auto measured = measure(tree / "deep");
    ASSERT_TRUE(measured.has_value());
    EXPECT_EQ(*measured, duBytes(tree / "deep"));
}

TEST(Scanner, OddNamesAreMeasured) {
    // Names are plain bytes to the file system: a newline is allowed, and \xff\xfe is not valid
    // UTF-8. A walk that parsed lines or converted text would lose these files.
    TempTree tree{file("odd/line\nbreak", 5000), file("odd/with space", 5000), file("odd/bytes-\xff\xfe", 5000)};
    EXPECT_EQ(*measure(tree / "odd"), duBytes(tree / "odd"));
}

TEST(Walker, VisitsDepthFirstPrunesAndStops) {
    TempTree tree{file("a/x", 1), file("a/sub/y", 1), file("b/z", 1), softlink("b/l", "../a")};
    std::vector<std::string> seen;
    // The root itself is not reported, just what lies below it. Pruning "b" still reports "b" but
    // not its contents, so b/z and the link b/l are absent from the expected list.
    ASSERT_TRUE(walk::visit(tree.root(), [&](const walk::Entry& e) {
        seen.push_back(e.path().lexically_relative(tree.root()).string());
        return e.name == "b" ? walk::Action::prune : walk::Action::proceed;
    }));
    // Siblings come in whatever order the file system lists them, so the names are sorted before
    // the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a/sub", "a/sub/y", "a/x", "b"}));

    int visits = 0;
    // After the visitor returns stop on its second call it must not be called again, though the
    // tree holds more entries.
    walk::visit(tree.root(), [&](const walk::Entry&) { return ++visits == 2 ? walk::Action::stop : walk::Action::proceed; });
    EXPECT_EQ(visits, 2);
    // The walk returns false when its root can't be walked as a folder: here a missing path, then
    // a plain file.
    EXPECT_FALSE(walk::visit(tree / "missing", [](const walk::Entry&) { return walk::Action::proceed; }));
    EXPECT_FALSE(walk::visit(tree / "a/x", [](const walk::Entry&) { return walk::Action::proceed; }));
}

TEST(Walker, DeepWalkKeepsPathsRightAcrossReopenedFolders) {
    TempTree tree;
    makeDeepChain(tree / "deep", 120, "d", 10);
    int maxDepth = 0;
    fs::path bottom;
    walk::visit(tree / "deep", [&](const walk::Entry& e) {
        maxDepth = std::max(maxDepth, e.depth);
        if (e.name == "bottom.bin") bottom = e.path();
        return walk::Action::proceed;
    });
    // Entries directly below the root have depth 1, so the 120th "d" is at 120 and the file inside
    // it at 121.
    EXPECT_EQ(maxDepth, 121);
    // Rebuilt level by level, so a path that lost or repeated a folder on the way down would not
    // match.
    fs::path expected = tree / "deep";
    for (int i = 0; i < 120; ++i) expected /= "d";
    EXPECT_EQ(bottom, expected / "bottom.bin");
}

TEST(Scanner, AScanForAPlainRemovalOffersWhatAMeasuringOneDoesAndTheRemovalCountsItExactly) {
    TempTree tree{
        file("home/x/y/full/a", 10000),
        file("home/x/y/full/.hidden/deep/b", 70000),
        file("home/x/y/full/zero", 0),
        dir("home/x/y/empty"),
        file("home/x/y/onlyzero/z", 0),
        file("home/x/y/single", 3000),
    };
    ::link((tree / "home/x/y/single").c_str(), (tree / "home/x/y/elsewhere").c_str());
    // "single" now has a second name outside the found paths, so removing it here would free no
    // blocks.
    const std::vector<fs::path> found{tree / "home/x/y/full", tree / "home/x/y/empty", tree / "home/x/y/onlyzero",
                                      tree / "home/x/y/single"};
    const auto env = tree.environment();
    const auto measuring = Cleaner{env, {}}.scanOne(findRule("r", found));
    Cleaner lazy{env, {}};
    // With measuring off, the scan decides what to offer without giving sizes, and the items are
    // marked as not measured.
    lazy.measureItems = false;
    const auto scan = lazy.scanOne(findRule("r", found));

    // The same items: an empty folder and a file linked from elsewhere are not offered either way,
    // a folder of empty files is.
    std::vector<fs::path> urls;
    std::vector<fs::path> measuredUrls;
    for (const auto& item : scan.items) urls.push_back(item.url);
    for (const auto& item : measuring.items) measuredUrls.push_back(item.url);
    // Sorted because the test is about which items are offered, not their order.
    std::sort(urls.begin(), urls.end());
    std::sort(measuredUrls.begin(), measuredUrls.end());
    EXPECT_EQ(urls, measuredUrls);
    EXPECT_EQ(urls, (std::vector<fs::path>{tree / "home/x/y/full", tree / "home/x/y/onlyzero"}));
    for (const auto& item : scan.items) EXPECT_FALSE(item.measured) << item.url;
    for (const auto& item : measuring.items) EXPECT_TRUE(item.measured) << item.url;

    // The removal books exactly what the measuring scan said it would free.
    const auto report = lazy.clean({scan});
    EXPECT_TRUE(report.failures.empty());
    // The scan passed to clean held unmeasured items, so this total has to be counted during the
    // removal itself.
    EXPECT_EQ(report.freedBytes, measuring.bytes());
    EXPECT_FALSE(present(tree / "home/x/y/full"));
}

// Cancel reaches the engine: a rule not yet begun is not begun, the items a finder named after it
// are not measured, a walk under way ends without a size, and the whole-scan judgement of what is
// in use is not made. Counted through the finders and the environment's callbacks, never by time.
TEST(Scanner, StopEndsTheScanWithoutWalkingTheRest) {
    std::vector<Node> nodes;
    for (int i = 0; i < 200; ++i) nodes.push_back(file("tmp/many/f" + std::to_string(i) + "/x", 4096));
    TempTree tree;
    tree.add(nodes);
    std::vector<fs::path> many;
    for (int i = 0; i < 200; ++i) many.push_back(tree / ("tmp/many/f" + std::to_string(i)));

    // The counters are atomic because callbacks may run on the scan's own threads.
    struct Counts {
        std::atomic<int> finders{0};
        std::atomic<int> inUseAsked{0};
        std::atomic<int> progress{0};
    };
    struct Row {
        const char* name;
        bool stopBefore;        // Cancel pressed before the scan began
        bool stopInFinder;      // Cancel pressed while the rule's finder runs
        int finders;            // when the stop does not race the other rule
        // Items expected from the first rule, which names 200 folders.
        std::size_t offered;
        bool judgedUse;
    };
    const Row rows[] = {
        {"not stopped", false, false, 2, 200, true},
        {"stopped before", true, false, 0, 0, false},
        {"stopped while finding", false, true, 2, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto counts = std::make_shared<Counts>();
        auto stop = std::make_shared<std::atomic<bool>>(row.stopBefore);
        CleanerEnvironment env = tree.environment();
        env.inUseBy = [counts](const std::vector<std::string>& places) {
            ++counts->inUseAsked;
            // One empty answer for each place asked about means that no process is using any of
            // them.
            return std::vector<std::optional<RunningProcess>>(places.size());
        };
        CleanRule named = findRule("many", many);
        named.find = [counts, stop, many, row](const CleanerEnvironment&, const CleanerSettings&) {
            ++counts->finders;
            // The flag is raised, yet the full list of 200 is still returned, so an empty result
            // shows that the engine dropped the items and not that the finder found none.
            if (row.stopInFinder) stop->store(true);
            return many;
        };
        CleanRule other = findRule("other", {});
        other.find = [counts](const CleanerEnvironment&, const CleanerSettings&) {
            ++counts->finders;
            return std::vector<fs::path>{};
        };
        // The scan gets a raw pointer to the flag. Waiting on get() here keeps the flag alive for
        // as long as the scan reads it.
        const auto scans =
            Cleaner{env, {}}.scan({named, other}, [counts](const RuleScan&) { ++counts->progress; }, stop.get()).get();
        // A stopped scan still returns one entry for each rule, so matching by index holds.
        ASSERT_EQ(scans.size(), 2u);
        // "other" may begin before or after the stop in the finder: both are right.
        if (!row.stopInFinder) {
            EXPECT_EQ(counts->finders.load(), row.finders);
        }
        EXPECT_EQ(scans[0].items.size(), row.offered) << "items measured after the stop";
        EXPECT_EQ(counts->inUseAsked.load() > 0, row.judgedUse);
        if (row.stopBefore) {
            EXPECT_EQ(counts->progress.load(), 0);
        }
    }

    // A walk looks at the flag as it goes: once it reads true, the walk ends with no size rather
    // than a part of one, and a survey does not claim that nothing was recent.
    std::atomic<bool> stopped{true};
    // With the largest possible cutoff no entry can count as recent, so the flag alone decides
    // whether the survey finishes.
    EXPECT_FALSE(walk::surveyTree(tree / "tmp/many", std::numeric_limits<std::int64_t>::max(), &stopped).has_value());
    std::atomic<bool> going{false};
    const auto whole = walk::surveyTree(tree / "tmp/many", std::numeric_limits<std::int64_t>::max(), &going);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->bytes, *walk::measureTree(tree / "tmp/many"));
}
