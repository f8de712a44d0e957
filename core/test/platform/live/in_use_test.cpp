// Items that a running process uses, found through the live process table: a scan keeps and lists
// them, a clean leaves them, whichever rule offered them and whether the process holds a file
// inside or works there.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "HoldingProcess.h"
#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"
#include "platform/ProcessFiles.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

using Holder = test::HoldingProcess;

// A file of 8 KiB below home/ whose time, and that of every folder above it up to home/, lies
// 90 days back: idle for every rule's threshold.
void addIdle(test::TempTree& tree, const std::vector<std::string>& files) {
    for (const auto& rel : files) tree.add({test::file("home/" + rel, 8192)});
    for (const auto& rel : files)
        for (fs::path path = "home/" + rel; path != "home"; path = path.parent_path()) tree.setAge(path.native(), 90);
}

struct Case {
    const char* name;
    std::function<CleanRule(const test::TempTree&)> rule;
    std::vector<std::string> idle;  ///< files below home/
    std::string item;               ///< below home/: the item the rule offers
    std::string inside;             ///< below home/: a file of the item a process may hold
    std::map<std::string, std::string, std::less<>> variables = {};
};

std::vector<Case> cases() {
    const auto rule = [](const CleanRule& r) { return [&r](const test::TempTree&) { return r; }; };
    const std::string sdk = "Android/Sdk/";
    const std::string dists = ".gradle/wrapper/dists/";
    return {
        {"an NDK version folder", rule(Rules::androidSdkVersions()),
         {sdk + "ndk/21.4.7075529/source.properties", sdk + "ndk/21.4.7075529/toolchains/bin/clang",
          sdk + "ndk/26.1.10909125/source.properties", sdk + "ndk/26.1.10909125/toolchains/bin/clang"},
         sdk + "ndk/21.4.7075529", sdk + "ndk/21.4.7075529/toolchains/bin/clang"},
        {"a Gradle distribution", rule(Rules::gradleWrapper()),
         {dists + "gradle-7.4.2-bin/h74/gradle-7.4.2/lib/gradle-launcher.jar"}, dists + "gradle-7.4.2-bin",
         dists + "gradle-7.4.2-bin/h74/gradle-7.4.2/lib/gradle-launcher.jar"},
        {"a Unity project's shader cache", rule(Rules::unityPlayerCaches()),
         {"Projects/Old/Library/ShaderCache/Metal/s.bin", "Projects/Old/Assets/Scene.unity",
          "Projects/Old/ProjectSettings/ProjectVersion.txt"},
         "Projects/Old/Library/ShaderCache", "Projects/Old/Library/ShaderCache/Metal/s.bin"},
        {"a file item",
         [](const test::TempTree& tree) { return test::findRule({tree / "home/Library/Logs/old/build.log"}); },
         {"Library/Logs/old/build.log"}, "Library/Logs/old/build.log", "Library/Logs/old/build.log"},
    };
}

// The scan of one rule through the Cleaner, whose environment asks the live process table.
RuleScan scanned(const Cleaner& cleaner, const CleanRule& rule) { return cleaner.scan({rule}).get().front(); }

bool offers(const RuleScan& scan, const fs::path& url) {
    return std::any_of(scan.items.begin(), scan.items.end(), [&](const CleanItem& item) { return item.url == url; });
}

TEST(InUse, AnItemAProcessHoldsIsKeptByTheScanAndLeftByTheClean) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        test::TempTree tree;
        addIdle(tree, c.idle);
        tree.add({test::file("home/elsewhere.txt")});
        auto env = tree.environment();
        env.variables = {{"ANDROID_HOME", (tree / "home/Android/Sdk").native()}};
        env.inUseBy = CleanerEnvironment::live().inUseBy;
        CleanerSettings settings;
        settings.projectRoots = {"~/Projects"};
        settings.disabledRules.clear();
        const Cleaner cleaner{env, settings};
        const CleanRule rule = c.rule(tree);
        const fs::path item = tree / ("home/" + c.item);

        // Nobody holds it, or only a file beside it: offered.
        const RuleScan idle = scanned(cleaner, rule);
        ASSERT_TRUE(offers(idle, item));
        {
            Holder beside(tree / "home/elsewhere.txt", Holder::How::openFile);
            ASSERT_TRUE(beside.started());
            const RuleScan scan = scanned(cleaner, rule);
            EXPECT_TRUE(offers(scan, item));
            EXPECT_TRUE(scan.inUse.empty());
        }

        std::vector<std::pair<fs::path, Holder::How>> holdings{{tree / ("home/" + c.inside), Holder::How::openFile}};
        if (c.item != c.inside) holdings.emplace_back((tree / ("home/" + c.inside)).parent_path(), Holder::How::workingFolder);
        for (const auto& [held, how] : holdings) {
            SCOPED_TRACE(held);
            Holder holder(held, how);
            ASSERT_TRUE(holder.started());
            const RunningProcess sleeper{"sleep", holder.pid()};

            // Held when the scan ends: not offered, listed with the process.
            const RuleScan scan = scanned(cleaner, rule);
            EXPECT_FALSE(offers(scan, item));
            ASSERT_EQ(scan.inUse.size(), 1u);
            EXPECT_EQ(scan.inUse.front().url, item);
            EXPECT_EQ(scan.inUse.front().process, sleeper);
            EXPECT_NE(std::find(scan.kept.begin(), scan.kept.end(),
                                "~/" + c.item + " kept: in use by sleep (pid " + std::to_string(holder.pid()) + ")"),
                      scan.kept.end());
            const CleanReport kept = cleaner.clean({scan});
            EXPECT_TRUE(test::present(item));
            ASSERT_EQ(kept.inUse.size(), 1u);
            EXPECT_EQ(kept.inUse.front().process, sleeper);

            // Held only since the scan that offered it: the clean checks again and leaves it.
            const CleanReport left = cleaner.clean({idle});
            EXPECT_TRUE(test::present(item));
            EXPECT_TRUE(left.removed.empty());
            EXPECT_TRUE(left.failures.empty());
            ASSERT_EQ(left.inUse.size(), 1u);
            EXPECT_EQ(left.inUse.front().url, item);
            EXPECT_EQ(left.inUse.front().process, sleeper);
        }

        // Once the process is gone, the same clean removes it.
        const CleanReport removed = cleaner.clean({idle});
        EXPECT_TRUE(removed.inUse.empty());
        EXPECT_FALSE(test::present(item));
    }
}

// The same judgement moves nothing to the Trash either.
TEST(InUse, AHeldItemIsNotMovedToTheTrash) {
    test::TempTree tree;
    addIdle(tree, {"Library/Logs/old/build.log"});
    auto env = tree.environment();
    env.variables = {{"XDG_DATA_HOME", (tree / "home/.local/share").native()}};
    env.inUseBy = CleanerEnvironment::live().inUseBy;
    CleanerSettings settings;
    settings.useTrash = true;
    const Cleaner cleaner{env, settings};
    const fs::path folder = tree / "home/Library/Logs/old";
    const RuleScan scan = scanned(cleaner, test::findRule({folder}));
    ASSERT_TRUE(offers(scan, folder));

    Holder holder(folder, Holder::How::workingFolder);
    ASSERT_TRUE(holder.started());
    const CleanReport report = cleaner.clean({scan});
    EXPECT_TRUE(report.trashed.empty());
    ASSERT_EQ(report.inUse.size(), 1u);
    EXPECT_EQ(report.inUse.front().process.pid, holder.pid());
    EXPECT_TRUE(test::present(folder / "build.log"));
}

// What the system names for a held file: its path with links resolved, and a file deleted since
// it was opened still counts where it lay.
TEST(InUse, TheLiveTableNamesResolvedPathsAndDeletedFiles) {
    test::TempTree tree{test::file("real/cache/a.bin"), test::file("real/cache/b.bin"), test::softlink("link", "real")};
    const fs::path top = fs::canonical(tree.root());
    Holder open(top / "link/cache/a.bin", Holder::How::openFile);
    ASSERT_TRUE(open.started());
#if defined(__linux__)  // /proc names a deleted file by its old path; other systems may not
    ASSERT_TRUE(fs::remove(top / "real/cache/a.bin"));
#endif
    const auto users = platform::processesUsing({(top / "real/cache").native(), (top / "link/cache").native(),
                                                 (top / "real/cache/b.bin").native(), (top / "real/cache2").native()});
    ASSERT_EQ(users.size(), 4u);
    EXPECT_EQ(users[0], (RunningProcess{"sleep", open.pid()}));
    EXPECT_EQ(users[1], std::nullopt) << "places are asked about with links resolved";
    EXPECT_EQ(users[2], std::nullopt);
    EXPECT_EQ(users[3], std::nullopt);
}

}  // namespace
}  // namespace ostrel
