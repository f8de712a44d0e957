// Roots as a clean judges them: a home reached through a link is followed when nobody else could
// have laid or moved that link, and a root that is still not trusted is reported, never shown as
// a set of empty rules.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// Takes the home from the environment given to the finder, not from the test. An empty home yields
// no path, since joining to it would give a relative one.
CleanRule cachesOfHome() {
    CleanRule rule;
    rule.id = "caches";
    rule.find = [](const CleanerEnvironment& env, const CleanerSettings&) {
        return env.home.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{env.home / "Library/Caches/junk"};
    };
    return rule;
}

// Returns a reference into the list passed in, so a caller that passes a temporary must copy the
// result at once. A missing role throws, which ends the test with a message instead of reading
// past the list.
const RootStatus& roleOf(const std::vector<RootStatus>& roots, const std::string& role) {
    for (const auto& r : roots)
        if (r.role == role) return r;
    throw std::runtime_error("no root " + role);
}

}  // namespace

// Follows one item through the whole path: the root is judged, the scan finds the junk through the
// link, and the clean removes it from the real folder.
TEST(Roots, AHomeThatIsALinkToTheUsersOwnFolderIsFollowed) {
    TempTree tree{file("data/alice/Library/Caches/junk/blob", 50000)};
    ::chmod((tree / "data/alice").c_str(), 0700);
    fs::create_symlink(tree / "data/alice", tree / "home-link");
    auto env = tree.environment();
    env.home = tree / "home-link";

    // Copied, not bound by reference, because the list from rootStatus is gone at the end of this
    // statement.
    const auto home = roleOf(rootStatus(env), "home");
    EXPECT_TRUE(home.trusted) << home.reason;
    EXPECT_TRUE(rootNotices(rootStatus(env)).empty());

    const Cleaner cleaner{env, {}};
    const auto scan = cleaner.scanOne(cachesOfHome());
    ASSERT_EQ(scan.items.size(), 1u);
    EXPECT_GE(scan.items[0].bytes, 50000);
    const auto report = cleaner.clean({scan});
    // The streamed message is evaluated only when the expectation fails, so failures[0] is not
    // touched while the list is empty.
    EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
    // Checked at the real location: the item is gone there while its parent folder stays.
    EXPECT_FALSE(fs::exists(tree / "data/alice/Library/Caches/junk"));
    EXPECT_TRUE(fs::exists(tree / "data/alice/Library/Caches"));
}

// Each case spoils one link in the chain of ownership or permissions and expects the same outcome
// with its own reason: root not trusted, one notice, nothing offered, and assertSafe refusing.
TEST(Roots, OnesStillNotTrustedAreReportedWithTheReason) {
    struct Case {
        const char* name;
        std::function<void(const TempTree&)> make;  // makes tree/home-link lead to the home
        const char* reason;
        // Giving a file to another user needs root, so these cases are left out for ordinary
        // users.
        bool needsRoot;
    };
    const Case cases[] = {
        {"a home its group may change",
         [](const TempTree& t) {
             ::chmod((t / "data/alice").c_str(), 0775);
             // The link is sound here; mode 0775 on the folder it leads to lets the group write
             // there.
             fs::create_symlink(t / "data/alice", t / "home-link");
         },
         "may be changed by its group or other users", false},
        {"a link into a folder others may change",
         [](const TempTree& t) {
             ::chmod((t / "data").c_str(), 0777);
             // alice keeps mode 0700, but whoever can write to data could rename it and put
             // another folder in its place.
             fs::create_symlink(t / "data/alice", t / "home-link");
         },
         "on the way to it may be changed by other users", false},
        {"a link another user laid",
         [](const TempTree& t) {
             fs::create_symlink(t / "data/alice", t / "home-link");
             // lchown changes the owner of the link itself; chown would follow it and change the
             // folder instead.
             EXPECT_EQ(::lchown((t / "home-link").c_str(), 4242, 4242), 0);
         },
         "belongs to another user", true},
        {"a link to another user's folder",
         [](const TempTree& t) {
             // Done on the folder by its real path, so the link laid next still belongs to the
             // user running the test.
             EXPECT_EQ(::chown((t / "data/alice").c_str(), 4242, 4242), 0);
             fs::create_symlink(t / "data/alice", t / "home-link");
         },
         "it belongs to another user", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Skips just this case; GTEST_SKIP would leave the test and drop the cases after it.
        if (c.needsRoot && ::geteuid() != 0) continue;
        TempTree tree{file("data/alice/Library/Caches/junk/blob", 50000)};
        ::chmod((tree / "data/alice").c_str(), 0700);
        // Runs after the folder is set to 0700, so the only looseness is what the case itself
        // adds.
        c.make(tree);
        auto env = tree.environment();
        env.home = tree / "home-link";

        const auto roots = rootStatus(env);
        // A reference is enough here, as roots lives to the end of the loop body.
        const auto& home = roleOf(roots, "home");
        EXPECT_FALSE(home.trusted);
        // Matched as part of the reason, so the text around it, such as the folder concerned, may
        // vary.
        EXPECT_NE(home.reason.find(c.reason), std::string::npos) << home.reason;
        const auto notices = rootNotices(roots);
        // Exactly one notice: distrust of the home does not spread to the other roots, as the temp
        // check below confirms.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], "Not searched or cleaned: " + env.home.string() + " (home): " + home.reason);
        EXPECT_TRUE(roleOf(roots, "temp").trusted);

        const Cleaner cleaner{env, {}};
        EXPECT_TRUE(cleaner.scanOne(cachesOfHome()).items.empty());
        // A second barrier beside the empty scan: a path under the untrusted home is refused even
        // when it is handed over directly.
        EXPECT_THROW(cleaner.assertSafe(env.home / "Library/Caches/junk"), CleanerError);
    }
}

// Not trusted and not there are separate answers. Both hold for a missing folder, but a notice is
// meant for a place that exists and is left out, so none appears.
TEST(Roots, AMissingScratchFolderIsNoNotice) {
    TempTree tree;
    auto env = tree.environment();
    env.scratchRoot = tree / "no-such-folder";
    const auto roots = rootStatus(env);
    const auto& scratch = roleOf(roots, "scratch");
    EXPECT_FALSE(scratch.trusted);
    EXPECT_FALSE(scratch.exists);
    EXPECT_TRUE(rootNotices(roots).empty());
}

// A folder that a tool's own variable names outside the home is a root of its own when it can be
// trusted as the home is, so what a scan offers there a clean removes. One that cannot be trusted
// is not searched at all and is listed with its reason.
TEST(Roots, ToolFoldersNamedByTheirVariablesOutsideTheHomeAreRootsOnlyWhenTrusted) {
    // One tool folder per case, run twice: once as created and once writable by its group.
    struct Case {
        const char* variable;
        const char* folder;  ///< the variable's value, below the tree
        const char* rule;
        std::vector<Node> rows;
        const char* offered;  ///< the item, below the tree
    };
    // The Android case has two CMake versions and expects only the older, 3.10.2, to be offered;
    // 3.22.1 must stay.
    const Case cases[] = {
        {"ANDROID_HOME", "opt/android-sdk", "android.sdkversions",
         {file("opt/android-sdk/cmake/3.10.2/bin/cmake", 8000), file("opt/android-sdk/cmake/3.10.2/source.properties"),
          file("opt/android-sdk/cmake/3.10.2/package.xml"), file("opt/android-sdk/cmake/3.22.1/bin/cmake", 8000),
          file("opt/android-sdk/cmake/3.22.1/source.properties"), file("opt/android-sdk/cmake/3.22.1/package.xml")},
         "opt/android-sdk/cmake/3.10.2"},
        {"XDG_CACHE_HOME", "var/cache", "jetbrains.cache", {file("var/cache/JetBrains/IdeaIC2023.1/index", 8000)},
         "var/cache/JetBrains/IdeaIC2023.1"},
        {"GRADLE_USER_HOME", "data/gradle", "gradle.caches", {file("data/gradle/daemon/8.2/daemon-1.out.log", 8000, 400)},
         "data/gradle/daemon/8.2/daemon-1.out.log"},
    };
    for (const auto& c : cases)
        for (const bool trusted : {true, false}) {
            SCOPED_TRACE(std::string(c.variable) + (trusted ? ", trusted" : ", writable by its group"));
            TempTree tree;
            tree.add(c.rows);
            // Only the folder the variable names is loosened, so the distrust can come from
            // nowhere else.
            if (!trusted) ::chmod((tree / c.folder).c_str(), 0775);
            auto env = tree.environment();
            // Set by hand so that the outcome does not depend on the system the test runs on.
            env.platform = OperatingSystem::Linux;
            env.variables[c.variable] = (tree / c.folder).native();

            const auto roots = rootStatus(env);
            const auto& root = roleOf(roots, c.variable);
            EXPECT_EQ(root.trusted, trusted) << root.reason;
            const Cleaner cleaner{env, {}};
            // Collected over all rules, so the comparison below also proves that no other rule
            // offers anything in this tree.
            std::vector<fs::path> offered;
            for (const auto& scan : cleaner.scan(Rules::all()).get())
                for (const auto& item : scan.items) offered.push_back(item.url);
            if (!trusted) {
                // The whole reason is compared here, since the notice is built from it word for
                // word.
                EXPECT_EQ(root.reason, "it may be changed by its group or other users");
                EXPECT_EQ(rootNotices(roots), std::vector<std::string>{"Not searched or cleaned: " + (tree / c.folder).string() +
                                                                       " (" + c.variable + "): " + root.reason});
                EXPECT_TRUE(offered.empty()) << offered[0];
                continue;
            }
            EXPECT_TRUE(rootNotices(roots).empty());
            EXPECT_EQ(offered, std::vector<fs::path>{tree / c.offered});
            CleanerSettings settings;
            // The list is emptied so that no rule is held back from the clean for being disabled
            // by default.
            settings.disabledRules.clear();
            const Cleaner everything{env, settings};
            // Scanned again with the same cleaner, so the scan and the clean share one set of
            // settings.
            const auto report = everything.clean(everything.scan(Rules::all()).get());
            EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
            EXPECT_FALSE(present(tree / c.offered));
        }
}

// A tool folder that holds the home would let its rules reach into the home's top folders: refused.
TEST(Roots, AToolFolderThatHoldsTheHomeIsNoRoot) {
    TempTree tree{file("home/JetBrains/IdeaIC2023.1/index", 8000)};
    auto env = tree.environment();
    env.platform = OperatingSystem::Linux;
    // The tree's root is the parent of the home, so the variable names a folder with the home
    // inside it.
    env.variables["XDG_CACHE_HOME"] = tree.root().native();
    const auto roots = rootStatus(env);
    const auto& root = roleOf(roots, "XDG_CACHE_HOME");
    EXPECT_FALSE(root.trusted);
    // Checks only the start of the explanation, enough to tell this refusal from one about owners
    // or permissions.
    EXPECT_NE(root.reason.find("it holds"), std::string::npos) << root.reason;
}
