// The volume of a path: its mount folder and free space, also for a path that is gone and for a
// mount whose device number is its parent's (a bind mount).
#include <gtest/gtest.h>

#include <unistd.h>

#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Volumes.h"

#if defined(__linux__)
#include <sys/mount.h>
#endif

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

// A path that does not exist is answered by climbing to the nearest folder that does, here from
// a/b/c/d to a/b.
TEST(Volumes, AGonePathReportsTheVolumeOfItsNearestFolder) {
    TempTree tree{dir("a/b")};
    const auto held = volumeSpace(tree / "a/b");
    const auto gone = volumeSpace(tree / "a/b/c/d");
    // Both results are optional, and the lines below read through them.
    ASSERT_TRUE(held && gone);
    EXPECT_EQ(held->mount, gone->mount);
    EXPECT_EQ(held->id, gone->id);
    EXPECT_NE(held->id, 0u);
    EXPECT_GT(held->totalBytes, 0);
    EXPECT_GE(held->totalBytes, held->availableBytes);
    // No part of this path exists, so the answer has to come from the working folder. An empty
    // result would make value() throw and fail the test.
    EXPECT_FALSE(volumeSpace("relative/that/does/not/exist/below/here").value().mount.empty());
    EXPECT_EQ(volumeSpace("/")->mount, fs::path("/"));
}

#if defined(__linux__)
TEST(Volumes, AMountedFolderIsItsOwnVolume) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempTree tree{dir("disk/sub"), dir("bound"), dir("source/x")};
    // Mount folders are reported with links resolved, so the expected paths are built from the
    // resolved root.
    const auto root = fs::canonical(tree.root());
    if (::mount("quillmere-test", (root / "disk").c_str(), "tmpfs", 0, "size=8m") != 0) GTEST_SKIP() << "no tmpfs";
    // The new file system starts empty and hides the disk/sub made with the tree, so the folders
    // are made again on top of it.
    fs::create_directories(root / "disk/sub/deeper");
    if (::mount((root / "source").c_str(), (root / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        ::umount2((root / "disk").c_str(), MNT_DETACH);
        // A skip returns at once, so the first mount has to be undone before it.
        GTEST_SKIP() << "no bind mount";
    }
    // All readings are taken while the mounts exist, and the checks wait until both are detached.
    // A failed assertion would otherwise leave the function with mounts still inside the tree that
    // is about to be deleted.
    const auto disk = volumeSpace(root / "disk/sub/deeper/gone");
    const auto bound = volumeSpace(root / "bound/x");
    const auto outside = volumeSpace(root / "source/x");
    ::umount2((root / "bound").c_str(), MNT_DETACH);
    ::umount2((root / "disk").c_str(), MNT_DETACH);

    ASSERT_TRUE(disk && bound && outside);
    EXPECT_EQ(disk->mount, root / "disk");
    EXPECT_EQ(disk->totalBytes, 8 * 1024 * 1024);
    EXPECT_EQ(bound->mount, root / "bound");
    // source/x and bound/x are the same folder on the same device. Only the path tells which mount
    // it was reached through, so comparing device numbers with the parent would miss the bind
    // mount.
    EXPECT_NE(outside->mount, root / "bound");
    // A bind mount shows the same file system; a fresh one is another volume.
    EXPECT_EQ(bound->id, outside->id);
    EXPECT_NE(disk->id, outside->id);
}
#endif

#if defined(__linux__)
TEST(Volumes, ACleanReportsTheFreeSpaceOfTheVolumeItRemovedFrom) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempTree tree{dir("tmp")};
    if (::mount("quillmere-test", (tree / "tmp").c_str(), "tmpfs", 0, "size=16m,mode=0700") != 0) GTEST_SKIP() << "no tmpfs";
    // Added after the mount, so that the files take their space on the small volume and not on the
    // disk below it.
    tree.add({file("tmp/big/a", 4 * 1024 * 1024), file("tmp/small", 64 * 1024)});
    CleanRule rule;
    rule.id = "r";
    // The scan is written by hand. The 1 given with each item is not what the report counts, since
    // freedBytes must reach 4 MiB plus 64 KiB below.
    const std::vector<RuleScan> scans{RuleScan{
        rule, {{tree / "tmp/big", 1, std::nullopt, std::nullopt}, {tree / "tmp/small", 1, std::nullopt, std::nullopt}},
        std::nullopt}};
    CleanerSettings dryRun;
    dryRun.dryRun = true;
    // The dry run goes first and must leave both items in place for the real clean.
    const auto dry = Cleaner{tree.environment(), dryRun}.clean(scans);
    const auto report = Cleaner{tree.environment(), {}}.clean(scans);
    ::umount2((tree / "tmp").c_str(), MNT_DETACH);

    EXPECT_TRUE(report.failures.empty());
    ASSERT_EQ(report.volumes.size(), 1u);
    const VolumeChange& v = report.volumes[0];
    EXPECT_EQ(v.mount, fs::canonical(tree.root()) / "tmp");
    EXPECT_EQ(v.freeAfter, 16 * 1024 * 1024) << "the volume is empty again";
    // Nothing else writes to this volume, so the gain matches the freed bytes exactly and no note
    // is due.
    EXPECT_EQ(v.freeBefore, v.freeAfter - report.freedBytes);
    EXPECT_GE(report.freedBytes, 4 * 1024 * 1024 + 64 * 1024);
    EXPECT_EQ(diskChange(report.volumes), report.freedBytes);
    EXPECT_FALSE(diskChangeNote(report));
    EXPECT_TRUE(dry.volumes.empty());
}
#endif

// Each row sets freed bytes against the summed change in free space. With 1000 freed, changes of
// 950 and 1050 (600 + 450) pass without a note, while 899 and 1101 bring one. Known causes are
// subtracted first: a change of 200 plus 800 by the tool leaves no gap, so hard links must not be
// guessed at; 100 plus 400 leaves 500 open, so they are. Shared bytes bring a note even when the
// change matches, and 1500 of them read as 2 KB.
TEST(Volumes, TheNoteSaysWhyTheDiskChangedOtherwiseThanFreed) {
    struct Row {
        std::int64_t freed;
        std::vector<VolumeChange> volumes;
        bool failures;
        const char* note;  ///< a part of the note; empty: no note
        std::int64_t byTool = 0;
        std::int64_t unmeasured = 0;
        // Left empty, nothing is checked for absence.
        const char* notNote = "";  ///< a part the note must not have
    };
    const Row rows[] = {
        {1000, {{"/a", 0, 950}}, false, ""},
        {1000, {{"/a", 0, 600}, {"/b", 10, 460}}, false, ""},
        {1000, {{"/a", 0, 899}}, false, "hard links or files still held open elsewhere"},
        {1000, {{"/a", 500, 400}}, false, "snapshots"},
        {1000, {{"/a", 0, 1101}}, false, "other programs freed space meanwhile"},
        {1000, {{"/a", 0, 5000}}, true, "could not be removed whole"},
        {0, {{"/a", 0, 0}}, false, ""},
        {1000, {}, false, ""},
        // What the clean knows of is named, and the guesses only for a gap it leaves.
        {1000, {{"/a", 0, 200}}, false, "the simulator tool deleted its runtimes or devices itself", 800, 0, "hard links"},
        {1000, {{"/a", 0, 200}}, false, "volumes whose free space could not be read", 0, 800, "hard links"},
        {1000, {{"/a", 0, 100}}, false, "in its own time; some items lay on volumes", 400, 500, "hard links"},
        {1000, {{"/a", 0, 100}}, false, "in its own time; beyond that, hard links", 400, 0},
        // What stayed because files or snapshots share it leads, whatever the gap.
        {1000, {{"/a", 0, 1000, 1500, {"/s/one"}, "sudo btrfs subvolume delete '/s/one'"}}, false,
         "1 snapshot of this volume still holds 2 KB of what was removed; it goes when the snapshot is deleted "
         "(sudo btrfs subvolume delete '/s/one').", 0, 0, "elsewhere"},
        {1000, {{"/a", 0, 1000, 500, {}, "", true}}, false, "shared with files elsewhere or kept by snapshots", 0, 0,
         "disk gained"},
        {1000, {{"/a", 0, 1000, 1500}}, false, "2 KB of what was removed is shared with files elsewhere and stays", 0, 0,
         "snapshot"},
        {1000, {{"/a", 0, 0, 500}}, false, "shared with files elsewhere and stays on the disk while they do. The disk "
         "gained less than was freed"},
    };
    for (const auto& row : rows) {
        CleanReport report;
        report.freedBytes = row.freed;
        report.volumes = row.volumes;
        // The rows need only the presence of a failure; its path and reason are arbitrary.
        if (row.failures) report.failures.push_back({"/a/x", "stuck"});
        report.freedByTool = row.byTool;
        report.freedUnmeasured = row.unmeasured;
        const auto note = diskChangeNote(report);
        SCOPED_TRACE(std::to_string(row.freed) + " freed, disk changed by " + std::to_string(diskChange(row.volumes)));
        if (!*row.note) {
            EXPECT_FALSE(note) << *note;
            continue;
        }
        ASSERT_TRUE(note);
        EXPECT_NE(note->find(row.note), std::string::npos) << *note;
        if (*row.notNote) {
            EXPECT_EQ(note->find(row.notNote), std::string::npos) << *note;
        }
        // The note has to fit on one line, however many causes it joins.
        EXPECT_EQ(note->find('\n'), std::string::npos);
        // Reached only by rows that just produced a note, so its absence now is due to the dry run
        // alone.
        report.wasDryRun = true;
        EXPECT_FALSE(diskChangeNote(report));
    }
}
