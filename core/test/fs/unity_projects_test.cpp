/*
 * Checks how Unity projects are found below given roots, how a project is judged to be in use, and
 * which folders the Unity rules then offer for cleaning. Each test builds a throwaway tree with
 * chosen ages, runs a finder on it and compares paths relative to the tree's root. The search
 * feeds the build folder rule: roots give projects, an active project drops out, and the
 * Library/Bee folder of an idle one is offered. The cache rules need no projects and look at fixed
 * places below the home folder. Ages are the shared currency, so the order in which entries are
 * made matters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "TempTree.h"
#include "ostrel/Rules.h"
#include "fs/UnityProjects.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// The target is stored as written, so it may be relative to the link's folder or name nothing at
// all, as the dangling link in the editor cache test does.
Node symlinkRow(std::string path, std::string target) {
    return {Kind::symlink, std::move(path), 0, std::nullopt, std::move(target)};
}

// Cuts the tree's root off each path and keeps the order. The slash is part of the prefix, so a
// sibling whose name merely begins like the root is not cut; a path outside the tree stays whole
// and shows up in a failed comparison.
std::vector<std::string> relative(const TempTree& tree, const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    const auto root = tree.root().native() + "/";
    for (const auto& p : paths) out.push_back(p.native().starts_with(root) ? p.native().substr(root.size()) : p.native());
    return out;
}

// Works on a copy. Used where the order among siblings depends on the directory listing and must
// not decide the test.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A Unity project at `at`, every entry of it `ageDays` old, with a build folder.
std::vector<Node> project(const std::string& at, double ageDays = 30) {
    // Files come first, then folders from the deepest up: making an entry renews the modification
    // time of the folder that holds it, so a folder's age has to be set after its contents exist.
    return {file(at + "/ProjectSettings/ProjectVersion.txt", 10, ageDays),
            file(at + "/Library/Bee/artifacts/a.o", 4096, ageDays),
            file(at + "/Assets/Art/Textures/t.png", 100, ageDays),
            dir(at + "/Assets/Art/Textures", ageDays),
            dir(at + "/Assets/Art", ageDays),
            dir(at + "/Library/Bee/artifacts", ageDays),
            dir(at + "/Library/Bee", ageDays),
            dir(at + "/Packages", ageDays),
            dir(at + "/Assets", ageDays),
            dir(at + "/Library", ageDays),
            dir(at + "/ProjectSettings", ageDays)};
}

// Takes the left side by value, so a chain of sums keeps appending to one list instead of changing
// a caller's.
std::vector<Node> operator+(std::vector<Node> a, const std::vector<Node>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(UnityProjectsFind, DepthLimitSkippedNamesAndNestedProjects) {
    TempTree tree;
    // With r at depth 0, P6 lies at depth 6 (a to e are 1 to 5) and P7 at depth 7. Inner sits
    // inside P1, where the search has already stopped, and the other projects lie below folder
    // names that the search skips.
    tree.add(project("r/P1") + project("r/a/b/c/d/e/P6") + project("r/a/b/c/d/e/f/P7") + project("r/P1/Sub/Inner") +
             project("r/Temp/P") + project("r/obj/P") + project("r/node_modules/P") + project("r/.hidden/P") +
             project("r/Library/P") + project("r/Assets/P") + project("r/Packages/P") + project("elsewhere/Linked") +
             std::vector<Node>{symlinkRow("r/link", "../elsewhere"), file("r/notAFolder.txt")});
    // A link is never followed: the project it leads to lies outside the root.
    EXPECT_EQ(sorted(relative(tree, UnityProjects::find({tree / "r"}, 6))),
              (std::vector<std::string>{"r/P1", "r/a/b/c/d/e/P6"}));
    // One more level reaches P7 and changes nothing else.
    EXPECT_EQ(sorted(relative(tree, UnityProjects::find({tree / "r"}, 7))),
              (std::vector<std::string>{"r/P1", "r/a/b/c/d/e/P6", "r/a/b/c/d/e/f/P7"}));
    // A root that is itself a project counts at depth 0, even with no depth to search.
    EXPECT_EQ(relative(tree, UnityProjects::find({tree / "r/P1"}, 0)), std::vector<std::string>{"r/P1"});
    // The root r is no project itself, and depth 0 does not look at its children.
    EXPECT_TRUE(UnityProjects::find({tree / "r"}, 0).empty());
    // Roots are searched in order and not merged; missing roots and files are skipped.
    EXPECT_EQ(relative(tree, UnityProjects::find({tree / "r/a/b/c/d/e/f", tree / "missing", tree / "r/notAFolder.txt",
                                                  tree / "r/P1", tree / "r/a/b/c/d/e/f"},
                                                 6)),
              (std::vector<std::string>{"r/a/b/c/d/e/f/P7", "r/P1", "r/a/b/c/d/e/f/P7"}));
}

TEST(UnityProjectsFind, DepthFirstASubtreesProjectsComeTogether) {
    TempTree tree;
    tree.add(project("r/x/A") + project("r/x/y/B") + project("r/z/C"));
    const auto found = relative(tree, UnityProjects::find({tree / "r"}, 6));
    // The size must be right before found[1] is read.
    ASSERT_EQ(sorted(found), (std::vector<std::string>{"r/x/A", "r/x/y/B", "r/z/C"}));
    // With three results, the two of r/x are adjacent exactly when r/z/C is first or last, so the
    // middle place is the only one to rule out. The order of x and z stays free.
    EXPECT_TRUE(found[1] != "r/z/C") << "a sibling's project came between the projects of r/x";
}

TEST(UnityProjectsIsActive, EditorMarkerAndEachActivitySignalKeepAProject) {
    struct Row {
        const char* name;
        std::vector<Node> extra;
        bool active;
    };
    // Each row is laid over a project whose entries are all 30 days old, against a limit of 14
    // days. A file added below Library/Bee renews Bee and not Library, so the row for changes
    // elsewhere leaves the watched folders old.
    const std::vector<Row> rows{
        {"nothing touched", {}, false},
        {"open in an editor, however old", {file("p/Library/EditorInstance.json", 10, 400)}, true},
        {"a texture changed yesterday", {file("p/Assets/Art/Textures/t.png", 100, 1)}, true},
        {"a hidden file deep in Assets", {file("p/Assets/Art/.meta/x", 1, 1), dir("p/Assets/Art/.meta", 30)}, true},
        {"Packages folder changed", {dir("p/Packages", 1)}, true},
        {"ProjectSettings folder changed", {dir("p/ProjectSettings", 1)}, true},
        {"Library folder changed", {dir("p/Library", 1)}, true},
        {"Assets folder changed", {dir("p/Assets", 1)}, true},
        {"changes elsewhere do not count", {file("p/Library/Bee/fresh.o", 10, 0), file("p/Logs/x.log", 10, 0),
                                            dir("p/Logs", 0), dir("p/Library/Bee", 30)},
         false},
        {"exactly at the cutoff is not recent", {dir("p/Packages", 14)}, false},
    };
    for (const auto& row : rows) {
        TempTree tree;
        tree.add(project("p"));
        tree.add(row.extra);
        // Passing the tree's own clock makes the row at exactly 14 days repeatable: an entry must
        // be newer than the limit to count.
        EXPECT_EQ(UnityProjects::isActive(tree / "p", 14, tree.now), row.active) << row.name;
    }
    TempTree bare{file("p/ProjectSettings/ProjectVersion.txt", 1, 30), dir("p/ProjectSettings", 30)};
    EXPECT_FALSE(UnityProjects::isActive(bare / "p", 14, bare.now)) << "missing folders count as inactive";
}

TEST(UnityProjectBee, RootsResolveAgainstTheEnvironmentsHome) {
    TempTree tree;
    tree.add(project("home/Documents/Games/Run") + project("home/Library/Hidden") + project("home/.cache/Hidden") +
             project("home/Desktop/NoBee") + project("home/Desktop/Open") +
             std::vector<Node>{file("home/Desktop/Open/Library/EditorInstance.json", 10, 30)});
    // An idle project without a Bee folder has nothing to offer, though the search finds it.
    std::filesystem::remove_all(tree / "home/Desktop/NoBee/Library/Bee");
    // Removing Bee has just renewed the time of Library. Without this the project would count as
    // active and be left out for that reason, not for its missing folder.
    tree.setAge("home/Desktop/NoBee/Library", 30);
    const std::string run = "home/Documents/Games/Run/Library/Bee";
    struct Row {
        std::vector<std::string> roots;
        std::vector<std::string> expected;
    };
    // A tilde stands for the home folder only alone or before a slash; other users' homes,
    // variables and relative paths give nothing. Overlapping roots report the same folder twice.
    const std::vector<Row> rows{
        {{"~/Desktop", "~/Documents"}, {run}},
        {{"~"}, {run}},
        {{"~/"}, {run}},
        {{"~", "~/Documents"}, {run, run}},
        {{}, {}},
        {{(tree / "home/Documents").native()}, {run}},
        {{"~/Missing", "Documents", "~user/Documents", "$HOME/Documents"}, {}},
    };
    for (const auto& row : rows) {
        CleanerSettings settings;
        settings.projectRoots = row.roots;
        EXPECT_EQ(relative(tree, Rules::unityProjectBee().find(tree.environment(), settings)), row.expected)
            << ::testing::PrintToString(row.roots);
    }
    CleanerSettings settings;
    // The projects are 30 days old: idle under the default limit used in the loop, recent under
    // 40.
    settings.unityProjectDays = 40;  // now everything counts as recent work
    EXPECT_TRUE(Rules::unityProjectBee().find(tree.environment(), settings).empty());
}

TEST(UnityProjectBee, RecentWorkKeepsTheBuildFolder) {
    TempTree tree;
    tree.add(project("home/Documents/Games/Run") +
             std::vector<Node>{file("home/Documents/Games/Run/Assets/Art/Textures/new.png", 1, 1)});
    EXPECT_TRUE(Rules::unityProjectBee().find(tree.environment(), CleanerSettings{}).empty());
}

TEST(UnityCaches, PackageCachesAndEditorCacheChildren) {
    TempTree upmOnly{file("home/Library/Caches/Unity/upm/p.tgz")};
    EXPECT_EQ(relative(upmOnly, Rules::unityPackageCache().find(upmOnly.environment(), {})),
              std::vector<std::string>{"home/Library/Caches/Unity/upm"});
    // The expected order below is the rule's own, not the order of creation, and packages is
    // offered although it is a plain file here.
    TempTree all{dir("home/Library/Caches/Unity/upm"), dir("home/Library/Unity/cache/npm"),
                 file("home/Library/Unity/cache/packages")};
    EXPECT_EQ(relative(all, Rules::unityPackageCache().find(all.environment(), {})),
              (std::vector<std::string>{"home/Library/Unity/cache/packages", "home/Library/Unity/cache/npm",
                                        "home/Library/Caches/Unity/upm"}));

    const std::string editor = "home/Library/Caches/com.unity3d.UnityEditor/";
    // Each child of the editor's cache folder is an item of its own; the link whose target does
    // not exist is left out.
    TempTree noBee{dir(editor + "ShaderCache"), file(editor + "gi.db"), symlinkRow(editor + "dangling", "gone")};
    EXPECT_EQ(sorted(relative(noBee, Rules::unityEditorCache().find(noBee.environment(), {}))),
              (std::vector<std::string>{editor + "ShaderCache", editor + "gi.db"}));
    TempTree withBee{dir("home/Library/Unity/cache/bee"), file(editor + "gi.db")};
    EXPECT_EQ(relative(withBee, Rules::unityEditorCache().find(withBee.environment(), {})),
              (std::vector<std::string>{"home/Library/Unity/cache/bee", editor + "gi.db"}));
    TempTree none;
    EXPECT_TRUE(Rules::unityEditorCache().find(none.environment(), {}).empty());
    EXPECT_TRUE(Rules::unityPackageCache().find(none.environment(), {}).empty());
}
