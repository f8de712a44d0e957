/*
 * Checks the file-system helpers that judge age, existence and contents, then the shared survey
 * and the raw folder listing beneath them. The age tests set file times relative to the tree's
 * fixed "now" and pass that same value to the helper, so checks one second either side of a cutoff
 * do not depend on the clock. Many cases are tables of rows, with the row's name or path printed
 * on failure. The survey test relies on the order of its calls, since later answers come from an
 * earlier walk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <limits>

#include "TempTree.h"
#include "fs/DirStream.h"
#include "fs/FS.h"
#include "ostrel/Walker.h"
#include "rules/Projects.h"
#include "rules/RuleSupport.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// The two ends of the range, where multiplying days into smaller units or subtracting them from
// now would overflow if done plainly.
constexpr auto kMaxDays = std::numeric_limits<std::int64_t>::max();
constexpr auto kMinDays = std::numeric_limits<std::int64_t>::min();

// The target is stored as written, and a relative one is resolved from the link's own folder, so a
// link at f/l needs "../target" to reach a file beside f.
Node symlinkRow(std::string path, std::string target) {
    return {Kind::symlink, std::move(path), 0, std::nullopt, std::move(target)};
}

// A negative count gives a time after now.
TimePoint secondsBefore(TimePoint now, std::int64_t seconds) { return now - std::chrono::seconds(seconds); }

}  // namespace

TEST(FSIsOlder, CutoffIsStrictAndNeverOverflows) {
    struct Row {
        const char* name;
        std::int64_t secondsAgo;  // negative: in the future
        std::int64_t days;
        bool older;
    };
    // A file is older when its time lies strictly before now minus the days. For 14 days that is
    // 1,209,600 seconds: equal is not older, one more is. With -1 day the cutoff is 86,400 seconds
    // ahead, so a file 3,600 seconds ahead is older and one 86,401 ahead is not. At the extremes,
    // even a file a century old or a century ahead must give the answer that an unbounded cutoff
    // would.
    const Row rows[] = {
        {"exactly at the 14-day cutoff is not older", 14 * 86400, 14, false},
        {"one second past the cutoff is older", 14 * 86400 + 1, 14, true},
        {"one second short of the cutoff", 14 * 86400 - 1, 14, false},
        {"days 0: one second ago is older", 1, 0, true},
        {"days 0: exactly now is not older", 0, 0, false},
        {"negative days move the cutoff past now", -3600, -1, true},
        {"negative days: beyond the later cutoff", -86401, -1, false},
        {"largest days: nothing is that old", 100LL * 365 * 86400, kMaxDays, false},
        {"smallest days: everything is older", -100LL * 365 * 86400, kMinDays, true},
    };
    TempTree tree;
    for (std::size_t i = 0; i < std::size(rows); ++i) tree.add({file("f" + std::to_string(i))});
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        const std::string rel = "f" + std::to_string(i);
        tree.setTime(rel, secondsBefore(tree.now, row.secondsAgo));
        EXPECT_EQ(FS::isOlder(tree / rel, row.days, tree.now), row.older) << row.name;
    }
}

TEST(FSIsOlder, MissingPathIsNeverOlder) {
    TempTree tree;
    // Even the smallest day count, which makes any existing file older, gives false here, so a
    // path that vanished is not taken for an old one.
    for (std::int64_t days : {kMinDays, std::int64_t{-5}, std::int64_t{0}, std::int64_t{14}, kMaxDays})
        EXPECT_FALSE(FS::isOlder(tree / "missing", days, tree.now)) << "days " << days;
}

TEST(FSModified, FollowsLinksAndFallsBackToADanglingLinksOwnTime) {
    // The target is 30 days old and the links are set to 5, so the two times can't be confused
    // when checking which one is returned.
    TempTree tree{file("target", 1, 30), symlinkRow("toTarget", "target"), symlinkRow("dangling", "nowhere")};
    const TimePoint linkTime = secondsBefore(tree.now, 5 * 86400);
    tree.setTime("toTarget", linkTime);
    tree.setTime("dangling", linkTime);

    EXPECT_EQ(FS::modified(tree / "toTarget"), FS::modified(tree / "target"));
    EXPECT_EQ(FS::modified(tree / "dangling"), linkTime);
    // No entry gives no time at all, rather than a zero that would read as very old.
    EXPECT_EQ(FS::modified(tree / "missing"), std::nullopt);
}

TEST(FSHasRecentFile, FindsAnyRecentEntryBelowButNotTheFolderItself) {
    struct Row {
        const char* name;
        // Subfolders are given ages of their own because a folder counts as an entry too: an empty
        // one made a day ago is enough for true.
        std::vector<Node> rows;
        bool recent;
    };
    // Every folder "f" itself keeps its fresh creation time: the walk must not count it.
    const std::vector<Row> rows{
        {"empty folder", {dir("f")}, false},
        {"everything old", {file("f/a", 1, 30), dir("f/sub", 30), file("f/sub/b", 1, 20)}, false},
        {"only recent entry is an empty subfolder", {file("f/a", 1, 30), dir("f/sub/empty", 1), dir("f/sub", 30)}, true},
        {"hidden file three levels down",
         {dir("f/a", 30), dir("f/a/b", 30), dir("f/a/b/c", 30), file("f/a/b/c/.hidden", 1, 0.5)},
         true},
        {"just inside the cutoff", {file("f/a", 1, 13.9)}, true},
        {"a link counts by its own time, not its target's", {file("target", 1, 0), symlinkRow("f/l", "../target")},
         false},
    };
    for (const auto& row : rows) {
        TempTree tree;
        tree.add(row.rows);
        // One row has this link. Ageing it by 30 days leaves its fresh target as the sole recent
        // thing, so following the link would wrongly give true.
        if (fs::is_symlink(tree / "f/l")) tree.setAge("f/l", 30);
        EXPECT_EQ(FS::hasRecentFile(tree / "f", 14, tree.now), row.recent) << row.name;
    }
    TempTree tree;
    EXPECT_FALSE(FS::hasRecentFile(tree / "missing", 14, tree.now));
}

TEST(FSIsDirectoryAndExists, FollowLinksAndDanglingLinksDoNotExist) {
    TempTree tree{dir("folder"), file("file"), symlinkRow("toFolder", "folder"), symlinkRow("toFile", "file"),
                  symlinkRow("dangling", "gone")};
    struct Row {
        const char* rel;
        bool isDirectory;
        bool exists;
    };
    // Both questions are answered for what a link points to, so a dangling link gives the same
    // answers as a missing path.
    const Row rows[] = {
        {"folder", true, true},    {"toFolder", true, true}, {"file", false, true},
        {"toFile", false, true},   {"missing", false, false}, {"dangling", false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FS::isDirectory(tree / row.rel), row.isDirectory) << row.rel;
        EXPECT_EQ(FS::exists(tree / row.rel), row.exists) << row.rel;
    }
}

TEST(FSList, ChildrenAsFullPathsHiddenIncludedNothingForFilesOrMissing) {
    TempTree tree{file("folder/.hidden"), file("folder/sub/deeper"), symlinkRow("folder/dangling", "gone"),
                  file("plain")};
    // The listing covers one level: "sub" appears but "sub/deeper" does not. The dangling link is
    // listed although FS::exists would deny it.
    auto children = FS::list(tree / "folder");
    std::sort(children.begin(), children.end());
    EXPECT_EQ(children, (std::vector<fs::path>{tree / "folder/.hidden", tree / "folder/dangling", tree / "folder/sub"}));
    // A plain file and a missing path both give an empty list, so a caller can loop over the
    // result without checking first.
    EXPECT_TRUE(FS::list(tree / "plain").empty());
    EXPECT_TRUE(FS::list(tree / "missing").empty());
}

TEST(ScanShareSurvey, OneWalkJudgesUseAndMeasuresWhatItOffers) {
    TempTree tree{file("old/a", 5000, 40), file("old/sub/b", 9000, 40), dir("old/sub", 40),
                  file("busy/a", 5000, 40), file("busy/sub/new", 10, 1), dir("busy/sub", 40)};
    // At 30 days, the 40-day entries are old and the one-day-old busy/sub/new is recent.
    const std::int64_t cutoff = rules::cutoffNanos(tree.now, 30);
    ScanShare share;
    const auto old = share.survey(tree / "old", cutoff);
    ASSERT_TRUE(old.has_value());
    EXPECT_FALSE(old->recent);
    EXPECT_EQ(old->bytes, walk::measureTree(tree / "old"));
    // The finished survey leaves its size in the share, where it can be looked up without a second
    // walk.
    EXPECT_EQ(share.measuredBelow(tree / "old").value().bytes, walk::measureTree(tree / "old"));

    // A survey that met a recent entry stopped there: it measured nothing.
    const auto busy = share.survey(tree / "busy", cutoff);
    ASSERT_TRUE(busy.has_value());
    EXPECT_TRUE(busy->recent);
    EXPECT_FALSE(share.measuredBelow(tree / "busy").has_value());
    // No value means that the folder could not be surveyed, which differs from a survey that found
    // nothing recent.
    EXPECT_FALSE(share.survey(tree / "missing", cutoff).has_value());
    // Asked again, the answer is the first walk's.
    fs::remove(tree / "old/a");
    // A new walk would miss the removed file and give a smaller size. The equal one shows that the
    // share kept its first answer.
    EXPECT_EQ(share.survey(tree / "old", cutoff)->bytes, old->bytes);
}

// A folder's listing whose visitor lists another folder on the same thread (as a walk does when it
// measures a subfolder in place of a busy worker) still names exactly the folder's own entries.
// The names are of one length, so that the inner listing lines up entry for entry with the outer.
TEST(FolderListing, AListingInsideAListingKeepsBothWhole) {
    std::vector<Node> nodes;
    std::vector<std::string> outer;
    std::vector<std::string> inner;
    // Starting at 10000 keeps five digits in each number, so the lists are already in text order
    // and can be compared directly with the sorted results.
    for (int i = 0; i < 3000; ++i) outer.push_back("a" + std::to_string(10000 + i));
    for (int i = 0; i < 500; ++i) inner.push_back("b" + std::to_string(10000 + i));
    for (const auto& name : outer) nodes.push_back(file("outer/" + name, 0));
    for (const auto& name : inner) nodes.push_back(file("inner/" + name, 0));
    TempTree tree;
    tree.add(nodes);
    const detail::Fd outerFd(::open((tree / "outer").c_str(), detail::kOpenDirFlags));
    const detail::Fd innerFd(::open((tree / "inner").c_str(), detail::kOpenDirFlags));
    ASSERT_TRUE(outerFd && innerFd);
    std::vector<std::string> seenOuter;
    std::vector<std::string> seenInner;
    bool innerOk = false;
    const bool outerOk = detail::forEachName(outerFd.get(), [&](std::string_view name, bool) {
        // The inner listing runs in full during the outer one's first callback. That name is read
        // again afterwards, so a buffer shared by the two listings would show up as a wrong or
        // missing name.
        if (seenOuter.empty()) innerOk = detail::forEachName(innerFd.get(), [&](std::string_view n, bool) { seenInner.emplace_back(n); });
        seenOuter.emplace_back(name);
    });
    EXPECT_TRUE(outerOk && innerOk);
    std::sort(seenOuter.begin(), seenOuter.end());
    std::sort(seenInner.begin(), seenInner.end());
    // The exact match also rules out repeated names and the "." and ".." entries.
    EXPECT_EQ(seenOuter, outer);
    EXPECT_EQ(seenInner, inner);
}
