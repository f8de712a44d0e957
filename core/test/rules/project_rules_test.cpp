// The build folders of idle projects on real trees, with real git: what each kind offers, what a
// workspace, git, links and the search's bounds change about it, and what is never offered.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "HoldingProcess.h"
#include "RunProgram.h"
#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"
#include "platform/ProcessRunner.h"
#include "rules/Projects.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

constexpr double kIdleDays = 94;

// Writes `text` to home/<rel>, making its folders.
void put(const TempTree& tree, const std::string& rel, const std::string& text = "x") {
    const fs::path path = tree / ("home/" + rel);
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Dates home/<rel> and everything below it (links themselves, not what they lead to) `days` back.
void age(const TempTree& tree, const std::string& rel, double days) {
    const fs::path top = tree / ("home/" + rel);
    std::vector<fs::path> all{top};
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it)
        all.push_back(it->path());
    for (const auto& path : all) tree.setAge(fs::relative(path, tree.root()).native(), days);
}

void git(const TempTree& tree, const std::string& rel, std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/git", "-C", (tree / ("home/" + rel)).native()});
    const auto run = runProgram(args, {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null"});
    ASSERT_EQ(run.status, 0) << run.out;
}

CleanerEnvironment withGit(const TempTree& tree) {
    auto env = tree.environment();
    env.git = platform::gitRunner("/usr/bin/git", std::chrono::seconds(30));
    return env;
}

struct Seen {
    std::vector<std::string> items;  ///< below home/, sorted
    std::vector<std::string> notes;
    std::vector<std::string> kept;
    std::vector<std::string> usedWith;
};

Seen scan(const CleanerEnvironment& env, std::string_view rule, CleanerSettings settings = {}) {
    settings.disabledRules.clear();
    const auto result = Cleaner{env, settings}.scanOne(*Rules::byID(rule));
    Seen seen;
    const std::string home = env.home.native() + "/";
    const auto below = [&](const fs::path& p) {
        return p.native().starts_with(home) ? p.native().substr(home.size()) : p.native();
    };
    for (const auto& item : result.items) {
        seen.items.push_back(below(item.url));
        seen.notes.push_back(item.note);
        seen.usedWith.push_back(below(item.usedWith));
    }
    std::sort(seen.items.begin(), seen.items.end());
    seen.kept = result.kept;
    return seen;
}

using Strings = std::vector<std::string>;

}  // namespace

// Each kind offers exactly its tool's folders, only once nothing else in the project changed for
// the threshold; a lockfile, a manifest, a virtual environment or a source folder never.
TEST(ProjectKinds, EachKindOffersItsBuildFoldersOnlyWhileTheProjectIsIdle) {
    struct Row {
        const char* rule;
        Strings files;     ///< below home/src/p
        Strings offered;   ///< below home/src/p
        const char* edit;  ///< a file whose change makes the project active
    };
    const Row rows[] = {
        {"node.modules",
         {"package.json", "package-lock.json", "src/index.js", "node_modules/react/index.js", ".next/cache/a",
          ".angular/cache/b", ".angular/config.json", "build/out.js"},
         {".angular/cache", ".next", "node_modules"},
         "package-lock.json"},
        {"rust.target", {"Cargo.toml", "Cargo.lock", "src/main.rs", "target/debug/p"}, {"target"}, "Cargo.lock"},
        {"flutter.build",
         {"pubspec.yaml", "pubspec.lock", "lib/main.dart", "build/app.dill", ".dart_tool/config.json"},
         {".dart_tool", "build"},
         "lib/main.dart"},
        {"swiftpm.build", {"Package.swift", "Package.resolved", "Sources/P/a.swift", ".build/debug/a.o"}, {".build"},
         "Sources/P/a.swift"},
        {"cocoapods.pods", {"Podfile", "Podfile.lock", "App/main.m", "Pods/Alamofire/a.a"}, {"Pods"}, "Podfile.lock"},
        {"gradle.builds",
         {"settings.gradle", "app/build.gradle", "app/src/main/java/com/x/A.java", "app/build/out.apk", "build/tmp",
          ".gradle/8.2/hashes", "app/.cxx/obj", "lib/feature/build.gradle", "lib/feature/build/x.jar",
          "lib/feature/src/deep/er/still/B.kt"},
         {".gradle", "app/.cxx", "app/build", "build", "lib/feature/build"},
         "lib/feature/src/deep/er/still/B.kt"},
        {"python.caches",
         {"pyproject.toml", "pkg/__init__.py", "pkg/__pycache__/a.pyc", "pkg/sub/__pycache__/b.pyc", ".pytest_cache/v",
          ".venv/lib/site.py", "venv/lib/__pycache__/c.pyc", "env/lib/__pycache__/d.pyc"},
         {".pytest_cache", "pkg/__pycache__", "pkg/sub/__pycache__"},
         "pkg/__init__.py"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        TempTree tree;
        for (const auto& file : row.files) put(tree, "src/p/" + file);
        age(tree, "src", kIdleDays);
        Strings expected;
        for (const auto& rel : row.offered) expected.push_back("src/p/" + rel);
        const auto idle = scan(tree.environment(), row.rule);
        EXPECT_EQ(idle.items, expected);
        for (std::size_t i = 0; i < idle.items.size(); ++i) {
            EXPECT_EQ(idle.notes[i], "~/src/p: nothing changed for 94 days");
            EXPECT_EQ(idle.usedWith[i], "src/p");
        }
        // Another kind's rule offers nothing of it.
        EXPECT_TRUE(scan(tree.environment(), std::string(row.rule) == "rust.target" ? "node.modules" : "rust.target")
                        .items.empty());
        // Nothing is offered while the threshold is longer than the project has been idle.
        CleanerSettings longer;
        longer.ruleDays[row.rule] = 95;
        EXPECT_TRUE(scan(tree.environment(), row.rule, longer).items.empty());
        // A change anywhere outside the build folders, however deep, makes it active.
        tree.setAge("home/src/p/" + std::string(row.edit), 1);
        EXPECT_TRUE(scan(tree.environment(), row.rule).items.empty());
    }
}

TEST(ProjectKinds, APodfileWithoutItsLockAndABuildFolderWithoutAManifestAreNoProject) {
    TempTree tree;
    for (const auto* rel : {"src/a/Podfile", "src/a/Pods/x", "src/b/node_modules/x", "src/b/target/x", "src/b/build/x"})
        put(tree, rel);
    age(tree, "src", kIdleDays);
    for (const auto* rule : {"cocoapods.pods", "node.modules", "rust.target", "gradle.builds", "flutter.build"})
        EXPECT_TRUE(scan(tree.environment(), rule).items.empty()) << rule;
}

// A workspace is one project: a member is judged with its root and its folders go with the root's.
TEST(ProjectKinds, AWorkspaceIsOneProject) {
    TempTree tree;
    put(tree, "src/mono/package.json", R"({"name": "mono", "workspaces": ["packages/*"]})");
    put(tree, "src/mono/node_modules/left-pad/index.js");
    put(tree, "src/mono/packages/web/package.json", R"({"name": "web"})");
    put(tree, "src/mono/packages/web/node_modules/.bin/vite");
    put(tree, "src/mono/packages/web/.next/cache/a");
    put(tree, "src/mono/packages/web/src/App.tsx");
    put(tree, "src/crates/Cargo.toml", "[workspace]\nmembers = [\"core\"]\n");
    put(tree, "src/crates/target/debug/x");
    put(tree, "src/crates/core/Cargo.toml", "[package]\nname = \"core\"\n");
    put(tree, "src/crates/core/target/debug/stray");
    age(tree, "src", kIdleDays);

    auto node = scan(tree.environment(), "node.modules");
    EXPECT_EQ(node.items, (Strings{"src/mono/node_modules", "src/mono/packages/web/.next",
                                   "src/mono/packages/web/node_modules"}));
    EXPECT_EQ(node.usedWith, (Strings(3, "src/mono")));
    // Cargo builds every member into the workspace's target: only that one is offered.
    EXPECT_EQ(scan(tree.environment(), "rust.target").items, (Strings{"src/crates/target"}));

    // Work in a member keeps the whole workspace, the root's folders too.
    tree.setAge("home/src/mono/packages/web/src/App.tsx", 2);
    EXPECT_TRUE(scan(tree.environment(), "node.modules").items.empty());
}

// In a git work tree a folder is offered only when git ignores it and it holds no tracked file;
// without git such a project is left with the reason, and asking git dates nothing.
TEST(ProjectKinds, InAGitWorkTreeOnlyIgnoredUntrackedFoldersAreOffered) {
    TempTree tree;
    put(tree, "src/repo/.gitignore", "build/\n.gradle/\nnode_modules/\n");
    put(tree, "src/repo/android/settings.gradle");
    put(tree, "src/repo/android/app/build.gradle");
    put(tree, "src/repo/android/app/build/out.apk");
    put(tree, "src/repo/android/build/keep.txt");     // tracked although ignored
    put(tree, "src/repo/android/.gradle/8.2/hashes");  // ignored
    put(tree, "src/repo/android/app/.cxx/obj");        // not ignored
    put(tree, "src/repo/web/package.json");
    put(tree, "src/repo/web/node_modules/x/index.js");
    git(tree, "src/repo", {"init", "-q"});
    git(tree, "src/repo", {"add", "-f", "android/build/keep.txt", ".gitignore", "android/settings.gradle"});
    age(tree, "src", kIdleDays);

    const auto env = withGit(tree);
    EXPECT_EQ(scan(env, "gradle.builds").items, (Strings{"src/repo/android/.gradle", "src/repo/android/app/build"}));
    // A project below the work tree's top is asked about from its own folder.
    EXPECT_EQ(scan(env, "node.modules").items, (Strings{"src/repo/web/node_modules"}));
    // git was asked without writing its index: the project is still idle for the next scan.
    EXPECT_EQ(scan(env, "gradle.builds").items.size(), 2u);

    auto noGit = tree.environment();
    const auto without = scan(noGit, "gradle.builds");
    EXPECT_TRUE(without.items.empty());
    EXPECT_EQ(without.kept, (Strings{"~/src/repo/android kept: it is a git work tree, and git is not installed to "
                                     "tell which folders it ignores"}));
    auto failing = tree.environment();
    failing.git = [](const std::vector<std::string>&) { return CommandResult{-1, {}}; };
    const auto failed = scan(failing, "gradle.builds");
    EXPECT_TRUE(failed.items.empty());
    EXPECT_EQ(failed.kept, (Strings{"~/src/repo/android kept: git could not be run or did not answer in time"}));
}

// The search never follows a link: a project reached through one is found at its own place only,
// a loop of links ends, and a link inside an offered folder is removed as a link.
TEST(ProjectSearch, LinksAreNeverFollowedAndALinkInsideAnItemIsRemovedAsALink) {
    TempTree tree;
    put(tree, "src/shop/package.json");
    put(tree, "src/shop/node_modules/react/index.js");
    age(tree, "src", kIdleDays);
    tree.add({file("outside/proj/package.json"), file("outside/proj/node_modules/x", 10), file("outside/data/big", 65536)});
    fs::create_directory_symlink(tree / "home/src", tree / "home/alias");
    fs::create_directory_symlink(tree / "home/src", tree / "home/src/loop");
    fs::create_directory_symlink(tree / "outside/proj", tree / "home/src/elsewhere");
    fs::create_directory_symlink(tree / "outside/data", tree / "home/src/shop/node_modules/ext");
    tree.setAge("home/src/shop/node_modules", kIdleDays);
    tree.setAge("home/src", kIdleDays);

    auto env = tree.environment();
    const auto index = rules::projects(env, CleanerSettings{});
    Strings found;
    for (const auto& project : index->projects) found.push_back(fs::relative(project.folder, env.home).native());
    EXPECT_EQ(found, (Strings{"src/shop"}));
    EXPECT_GE(index->skips.links, 3);

    const auto result = Cleaner{env, CleanerSettings{}}.scanOne(*Rules::byID("node.modules"));
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_LT(result.items[0].bytes, 65536) << "the folder behind the link was measured";
    const auto report = Cleaner{env, CleanerSettings{}}.clean({result});
    EXPECT_TRUE(report.failures.empty()) << report.failures.front().message;
    EXPECT_FALSE(present(tree / "home/src/shop/node_modules"));
    EXPECT_TRUE(present(tree / "outside/data/big"));
    EXPECT_TRUE(present(tree / "home/src/shop/package.json"));
}

// The whole home is searched, deep enough for monorepos, past a stray build script, never into
// hidden folders or the tools' own; what a project anywhere names is kept.
TEST(ProjectSearch, TheWholeHomeIsSearchedWithinItsBounds) {
    TempTree tree;
    const std::string deep = "work/a/b/c/d/e/f/g/h/i";  // ten levels below the home
    put(tree, "src/build.gradle");                     // a stray script above real projects
    put(tree, "src/app/settings.gradle");
    put(tree, "src/app/gradle/wrapper/gradle-wrapper.properties",
        "distributionUrl=https\\://services.gradle.org/distributions/gradle-8.5-bin.zip\n");
    put(tree, deep + "/package.json");
    put(tree, deep + "/x/package.json");  // eleven levels, but inside a project: found
    put(tree, deep + "z/y/package.json");
    put(tree, ".config/tool/package.json");
    put(tree, "Library/Caches/pkg/package.json");
    put(tree, ".gradle/caches/8.5/x");
    // The tools' own folders, wherever a variable puts them, and the SDKs the home holds.
    put(tree, "sdk/sources/android-34/package.json");
    put(tree, "flutter/packages/flutter/pubspec.yaml");
    put(tree, "go/pkg/mod/example.com/m@v1/package.json");
    auto env = tree.environment();
    env.variables = {{"ANDROID_HOME", (tree / "home/sdk").native()}};
    const auto index = rules::projects(env, CleanerSettings{});
    Strings found;
    for (const auto& project : index->projects)
        found.push_back(fs::relative(project.folder, tree / "home").native());
    EXPECT_EQ(found, (Strings{"src", "src/app", deep, deep + "/x"}));
    ASSERT_EQ(index->gradleVersions.size(), 1u);
    EXPECT_EQ(index->gradleVersions[0].value, "8.5");
    EXPECT_GE(index->skips.hidden, 2);
    EXPECT_GE(index->skips.tooDeep, 1);

    // The distribution that project names stays, though it lies outside the Unity project folders.
    tree.add({file("home/.gradle/wrapper/dists/gradle-8.5-bin/h/lib.jar", 100, 90),
              dir("home/.gradle/wrapper/dists/gradle-8.5-bin/h", 90), dir("home/.gradle/wrapper/dists/gradle-8.5-bin", 90)});
    const auto kept = scan(tree.environment(), "gradle.wrapper");
    EXPECT_TRUE(kept.items.empty());
    EXPECT_EQ(kept.kept, (Strings{"Gradle 8.5 kept: named by ~/src/app/gradle/wrapper/gradle-wrapper.properties"}));
}

// What cannot be read cannot be shown unchanged: the project keeps its folders.
TEST(ProjectSearch, AnUnreadableFolderInsideAProjectKeepsIt) {
    TempTree tree;
    put(tree, "src/p/package.json");
    put(tree, "src/p/node_modules/x");
    put(tree, "src/p/secret/notes.txt");
    age(tree, "src", kIdleDays);
    const auto env = tree.environment();
    const auto outcome = runBoundByPermissions([&] {
        ::chmod((tree / "home/src/p/secret").c_str(), 0);
        const auto index = rules::projects(env, CleanerSettings{});
        const auto seen = scan(env, "node.modules");
        ::chmod((tree / "home/src/p/secret").c_str(), 0755);
        return std::to_string(index->skips.unreadable) + " " + std::to_string(seen.items.size());
    });
    EXPECT_EQ(outcome, "1 0");
    EXPECT_EQ(scan(env, "node.modules").items, (Strings{"src/p/node_modules"}));
}

// Unity projects are judged as every project is: a change anywhere outside Library, Temp and obj
// keeps their build folders, not only a change of a top folder or below Assets.
TEST(ProjectSearch, UnityProjectsShareTheIdleJudgement) {
    TempTree tree;
    put(tree, "Documents/Game/ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 6000.0.0f1");
    put(tree, "Documents/Game/ProjectSettings/EditorSettings.asset");
    put(tree, "Documents/Game/Assets/Scene.unity");
    put(tree, "Documents/Game/Packages/manifest.json");
    put(tree, "Documents/Game/Library/Bee/artifacts/a.o");
    age(tree, "Documents", 30);
    EXPECT_EQ(scan(tree.environment(), "unity.bee").items, (Strings{"Documents/Game/Library/Bee"}));
    tree.setAge("home/Documents/Game/Packages/manifest.json", 1);
    EXPECT_TRUE(scan(tree.environment(), "unity.bee").items.empty());
}

namespace {

// Moves the modification time of home/<rel> `hours` ahead of now. Every file's status-change
// time is the moment the test wrote it, so only times ahead of it can order the projects' use.
void usedAhead(const TempTree& tree, const std::string& rel, double hours) {
    const auto at = std::chrono::system_clock::now() +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(hours * 3600));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tree / ("home/" + rel)).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << rel;
}

std::int64_t bytesOf(const TempTree& tree, std::initializer_list<const char*> rels) {
    std::int64_t sum = 0;
    for (const char* rel : rels) sum += *measure(tree / (std::string("home/") + rel));
    return sum;
}

}  // namespace

// Under a budget every project of the kind is a unit of all its build folders, taken least
// recently used first; a project a process uses is passed over whole, and git, a complete reading
// and the folder names still decide what may go, as without one.
TEST(ProjectKinds, ABudgetTakesWholeProjectsLeastRecentlyUsedFirst) {
    TempTree tree;
    // All young: the 30-day threshold offers none of them. By last use: held (a process holds one
    // of its sources), early, late, split (its .next was used last, its node_modules not since it
    // was made, so judged alone that folder would go before early's), edited.
    for (const char* project : {"held", "early", "late", "split", "edited"}) {
        const std::string at = std::string("src/") + project + "/";
        put(tree, at + "package.json");
        put(tree, at + "src/index.js");
        put(tree, at + "node_modules/x/a.js", std::string(64 * 1024, 'x'));
    }
    for (const char* project : {"held", "early", "split"})
        put(tree, std::string("src/") + project + "/.next/cache/b", std::string(32 * 1024, 'x'));
    usedAhead(tree, "src/early/node_modules/x/a.js", 1);
    usedAhead(tree, "src/early/.next/cache/b", 1);
    usedAhead(tree, "src/late/node_modules/x/a.js", 2);
    usedAhead(tree, "src/split/.next/cache/b", 3);
    // Edited last, although its build folder was not used since it was made: a project's own
    // change counts as a use of its build folders.
    usedAhead(tree, "src/edited/src/index.js", 5);
    // In a git work tree only what git ignores, whatever the budget asks: its .next is not ignored.
    put(tree, "src/repo/.gitignore", "node_modules/\n");
    put(tree, "src/repo/package.json");
    put(tree, "src/repo/node_modules/y/b.js", std::string(16 * 1024, 'x'));
    put(tree, "src/repo/.next/cache/c", std::string(16 * 1024, 'x'));
    git(tree, "src/repo", {"init", "-q"});
    usedAhead(tree, "src/repo/node_modules/y/b.js", 4);
    usedAhead(tree, "src/repo/.next/cache/c", 4);
    const HoldingProcess editor(tree / "home/src/held/src/index.js", HoldingProcess::How::openFile);
    ASSERT_TRUE(editor.started());
    auto env = withGit(tree);
    env.inUseBy = CleanerEnvironment::live().inUseBy;
    EXPECT_TRUE(scan(env, "node.modules").items.empty()) << "without a budget nothing young is offered";

    const auto scanWith = [&](std::int64_t budget) {
        CleanerSettings settings;
        settings.budgets["node.modules"] = budget;
        return Cleaner{env, settings}.scan({*Rules::byID("node.modules")}).get().front();
    };
    const auto below = [&](const RuleScan& scan) {
        Strings items;
        for (const auto& item : scan.items) items.push_back(fs::relative(item.url, env.home).native());
        std::sort(items.begin(), items.end());
        return items;
    };
    const auto seen = [&](const RuleScan& scan) {
        std::string text;
        for (const auto& item : below(scan)) text += item + " ";
        text += "| in use:";
        Strings inUse;
        for (const auto& held : scan.inUse) {
            inUse.push_back(fs::relative(held.url, env.home).native());
            if (held.process.pid != editor.pid()) text += " (another holder)";
        }
        std::sort(inUse.begin(), inUse.end());
        for (const auto& held : inUse) text += " " + held;
        text += " | kept:";
        for (const auto& line : scan.kept)
            if (!line.starts_with("~/src/held/")) text += " " + line.substr(0, line.find(':'));
        return text;
    };
    const std::int64_t stays = bytesOf(tree, {"src/split/node_modules", "src/split/.next", "src/held/node_modules",
                                              "src/held/.next", "src/repo/node_modules", "src/edited/node_modules"});
    // Room for split, held, repo and edited: held, the least recently used, is in use, so early and
    // late go in its place; split stays with both its folders.
    const auto fits = scanWith(stays);
    EXPECT_EQ(seen(fits), "src/early/.next src/early/node_modules src/late/node_modules "
                          "| in use: src/held/.next src/held/node_modules | kept:");
    for (const auto& item : fits.items) {
        EXPECT_TRUE(item.byBudget) << item.url;
        EXPECT_TRUE(item.note.starts_with("Least recently used (last used ")) << item.note;
        EXPECT_EQ(item.usedWith, item.url.parent_path());
    }
    // No room at all: everything that may go goes, and what stays is said.
    EXPECT_EQ(seen(scanWith(1)), "src/early/.next src/early/node_modules src/edited/node_modules src/late/node_modules "
                                 "src/repo/node_modules src/split/.next src/split/node_modules | in use: src/held/.next src/held/node_modules "
                                 "| kept: Budget not met");

    // A project that could not all be read is never taken.
    put(tree, "src/locked/package.json");
    put(tree, "src/locked/node_modules/z/c.js", std::string(16 * 1024, 'x'));
    put(tree, "src/locked/secret/notes.txt");

    const auto outcome = runBoundByPermissions([&] {
        ::chmod((tree / "home/src/locked/secret").c_str(), 0);
        auto bound = withGit(tree);  // no in-use judgement here: the child may not look at other processes
        CleanerSettings settings;
        settings.budgets["node.modules"] = 1;
        const auto scan = Cleaner{bound, settings}.scanOne(*Rules::byID("node.modules"));
        ::chmod((tree / "home/src/locked/secret").c_str(), 0755);
        std::string text;
        for (const auto& item : scan.items)
            if (item.url.native().find("/src/locked/") != std::string::npos) text += "taken ";
        for (const auto& line : scan.kept)
            if (line.starts_with("~/src/locked ")) text += line;
        return text;
    });
    EXPECT_EQ(outcome, "~/src/locked kept: part of it could not be read");
}
