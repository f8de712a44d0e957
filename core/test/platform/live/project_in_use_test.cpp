// A project that a running process works in keeps every build folder of it: a dev server or a
// watcher in its source folder, found through the live process table, by the scan and the clean.
#include <gtest/gtest.h>

#include <fstream>

#include "HoldingProcess.h"
#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"

namespace fs = std::filesystem;

namespace ostrel {

TEST(ProjectInUse, ADevServerWorkingInTheProjectKeepsItsBuildFolders) {
    test::TempTree tree;
    tree.add({test::file("home/src/shop/package.json", 10, 90), test::file("home/src/shop/src/index.js", 10, 90),
              test::file("home/src/shop/node_modules/vite/index.js", 8192, 90), test::dir("home/src/shop/src", 90),
              test::dir("home/src/shop/node_modules/vite", 90), test::dir("home/src/shop/node_modules", 90),
              test::dir("home/src/shop", 90), test::dir("home/src", 90)});
    auto env = tree.environment();
    env.inUseBy = CleanerEnvironment::live().inUseBy;
    const Cleaner cleaner{env, CleanerSettings{}};
    const CleanRule& rule = *Rules::byID("node.modules");
    const fs::path item = tree / "home/src/shop/node_modules";

    const RuleScan idle = cleaner.scan({rule}).get().front();
    ASSERT_EQ(idle.items.size(), 1u);
    {
        // The server works in src/, nowhere near node_modules: the whole project is in use.
        test::HoldingProcess server(tree / "home/src/shop/src", test::HoldingProcess::How::workingFolder);
        ASSERT_TRUE(server.started());
        const RuleScan scan = cleaner.scan({rule}).get().front();
        EXPECT_TRUE(scan.items.empty());
        ASSERT_EQ(scan.inUse.size(), 1u);
        EXPECT_EQ(scan.inUse.front().url, item);
        EXPECT_EQ(scan.inUse.front().process.pid, server.pid());

        // Started after the scan that offered it: the clean asks again, about the project.
        const CleanReport left = cleaner.clean({idle});
        EXPECT_TRUE(test::present(item));
        ASSERT_EQ(left.inUse.size(), 1u);
        EXPECT_EQ(left.inUse.front().url, item);
    }
    const CleanReport removed = cleaner.clean({idle});
    EXPECT_TRUE(removed.inUse.empty());
    EXPECT_FALSE(test::present(item));
    EXPECT_TRUE(test::present(tree / "home/src/shop/package.json"));
}

}  // namespace ostrel
