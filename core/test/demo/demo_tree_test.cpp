// The one demo tree of both front ends: made with mkdir, removed only while it is still that folder.

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "TempTree.h"
#include "ostrel/DemoTree.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

int demoFolders(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("TarnwickDemo-")) ++count;
    return count;
}

}  // namespace

TEST(DemoTree, IsRemovedWithItsRunAndLeavesAloneWhatTookItsPlace) {
    TempTree tree;
    fs::path root;
    {
        const DemoTree demo(tree.root(), 0);
        root = demo.root();
        EXPECT_EQ(root.parent_path(), tree.root());
        EXPECT_EQ(demo.environment().home, root / "home");
    }
    EXPECT_FALSE(fs::exists(root)) << "the run's own tree goes with it";

    {
        DemoTree demo(tree.root(), 0);
        root = demo.root();
        fs::rename(root, tree.root() / "moved");
        tree.add({file(root.filename().string() + "/keep", 10)});
        demo.remove();
        EXPECT_TRUE(fs::exists(root / "keep")) << "a folder this run did not make stays";
    }
    EXPECT_TRUE(fs::exists(root / "keep"));
    EXPECT_TRUE(fs::is_directory(tree / "moved/home")) << "and the moved tree is not chased";
}

TEST(DemoTree, ThatFailsHalfWayRemovesWhatItMadeAndSaysWhere) {
    TempTree tree;
    std::optional<DemoFolder> told;
    try {
        DemoTree demo(tree.root(), std::numeric_limits<std::int64_t>::max(),
                      [&told](const DemoFolder& folder) { told = folder; });
        FAIL() << "a scale that large cannot be made";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(tree.root().string()), std::string::npos) << error.what();
    }
    ASSERT_TRUE(told) << "told of the folder before the tree is written";
    EXPECT_EQ(told->root.parent_path(), tree.root());
    EXPECT_EQ(demoFolders(tree.root()), 0);
}
