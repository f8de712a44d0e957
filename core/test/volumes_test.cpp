// The volume of a path: its mount folder and free space, also for a path that is gone and for a
// mount whose device number is its parent's (a bind mount).
#include <gtest/gtest.h>

#include <unistd.h>

#include "TempTree.h"
#include "ostrel/Volumes.h"

#if defined(__linux__)
#include <sys/mount.h>
#endif

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

TEST(Volumes, AGonePathReportsTheVolumeOfItsNearestFolder) {
    TempTree tree{dir("a/b")};
    const auto held = volumeSpace(tree / "a/b");
    // Neither c nor d exists, so the answer has to come from a/b, the nearest folder that is
    // there.
    const auto gone = volumeSpace(tree / "a/b/c/d");
    ASSERT_TRUE(held && gone);
    EXPECT_EQ(held->mount, gone->mount);
    EXPECT_GT(held->totalBytes, 0);
    EXPECT_GE(held->totalBytes, held->availableBytes);
    EXPECT_FALSE(volumeSpace("relative/that/does/not/exist/below/here").value().mount.empty());
    EXPECT_EQ(volumeSpace("/")->mount, fs::path("/"));
}

#if defined(__linux__)
TEST(Volumes, AMountedFolderIsItsOwnVolume) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempTree tree{dir("disk/sub"), dir("bound"), dir("source/x")};
    const auto root = fs::canonical(tree.root());
    if (::mount("quillmere-test", (root / "disk").c_str(), "tmpfs", 0, "size=8m") != 0) GTEST_SKIP() << "no tmpfs";
    // Made after the mount, so it lies on the tmpfs; the disk/sub made with the tree is hidden
    // beneath the mount.
    fs::create_directories(root / "disk/sub/deeper");
    if (::mount((root / "source").c_str(), (root / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        ::umount2((root / "disk").c_str(), MNT_DETACH);
        GTEST_SKIP() << "no bind mount";
    }
    // All three are measured while the mounts stand, and both mounts are detached before the
    // ASSERT below, which on failure returns from the test and would leave them for the tree's
    // removal to run into.
    const auto disk = volumeSpace(root / "disk/sub/deeper/gone");
    const auto bound = volumeSpace(root / "bound/x");
    const auto outside = volumeSpace(root / "source/x");
    ::umount2((root / "bound").c_str(), MNT_DETACH);
    ::umount2((root / "disk").c_str(), MNT_DETACH);

    ASSERT_TRUE(disk && bound && outside);
    EXPECT_EQ(disk->mount, root / "disk");
    EXPECT_EQ(disk->totalBytes, 8 * 1024 * 1024);
    // bound and source show the same folder of the same file system, so only the mount folder
    // tells the two paths apart.
    EXPECT_EQ(bound->mount, root / "bound");
    EXPECT_NE(outside->mount, root / "bound");
}
#endif
