// Shared blocks and snapshots on real copy-on-write volumes: a btrfs and an XFS (reflink) volume on
// loop devices, made once for the whole binary inside a private mount namespace, so nothing is
// seen outside this process and the loop devices go with the mounts even when the process dies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

#include "RunProgram.h"
#include "fs/Fd.h"
#include "fs/SharedBlocks.h"
#include "ostrel/Cleaner.h"
#include "ostrel/FormatBytes.h"
#include "ostrel/Volumes.h"
#include "ostrel/Walker.h"
#include "platform/Platform.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kBlock = 4096;

// Why the volumes could not be made, when they could not; then every test here skips with it.
std::string unavailable;
fs::path work;
fs::path btrfsMount;
fs::path xfsMount;

bool run(std::vector<std::string> args, std::string* out = nullptr) {
    const auto ran = runProgram(std::move(args));
    if (out) *out = ran.out;
    return ran.status == 0;
}

// Makes a file system of `type` in a sparse image of `megabytes` and mounts it on `mount` through
// a loop device that detaches itself when the mount goes.
std::string makeVolume(const std::string& type, std::int64_t megabytes, const fs::path& mount) {
    const fs::path image = work / (type + ".img");
    {
        std::ofstream(image).close();
        fs::resize_file(image, static_cast<std::uintmax_t>(megabytes) << 20);
    }
    std::string out;
    const bool made = type == "btrfs" ? run({"/usr/sbin/mkfs.btrfs", "-q", "-f", image.string()}, &out)
                                      : run({"/usr/sbin/mkfs.xfs", "-q", "-f", "-m", "reflink=1", image.string()}, &out);
    if (!made) return "mkfs." + type + " failed: " + out;
    fs::create_directories(mount);
    if (!run({"/usr/bin/mount", "-o", "loop", image.string(), mount.string()}, &out))
        return "no loop device to mount " + type + " on: " + out;
    fs::remove(image);  // the loop device holds it; nothing is left behind
    return {};
}

class LoopVolumes : public ::testing::Environment {
public:
    void SetUp() override {
        if (!unavailable.empty()) return;
        char folder[] = "/tmp/quillmere-cow-XXXXXX";
        if (!::mkdtemp(folder)) {
            unavailable = "no temporary folder";
            return;
        }
        work = folder;
        btrfsMount = work / "btrfs";
        xfsMount = work / "xfs";
        if (auto why = makeVolume("btrfs", 160, btrfsMount); !why.empty()) unavailable = why;
        else if (auto whyXfs = makeVolume("xfs", 320, xfsMount); !whyXfs.empty()) unavailable = whyXfs;
        if (!unavailable.empty()) std::printf("no loop volumes: %s\n", unavailable.c_str());
    }
    void TearDown() override {
        for (const auto& mount : {btrfsMount, xfsMount})
            if (!mount.empty()) ::umount2(mount.c_str(), MNT_DETACH);
        std::error_code ignored;
        if (!work.empty()) fs::remove_all(work, ignored);
    }
};

void writeRandom(const fs::path& path, std::int64_t bytes, unsigned seed) {
    fs::create_directories(path.parent_path());
    std::mt19937_64 random(seed);
    std::string data(static_cast<std::size_t>(bytes), '\0');
    for (auto& c : data) c = static_cast<char>(random());
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

void clone(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    ASSERT_TRUE(run({"/usr/bin/cp", "--reflink=always", from.string(), to.string()})) << from << " -> " << to;
}

// A home, temporary and scratch folder on the volume, and a rule that offers `items`.
struct Place {
    CleanerEnvironment env;
    CleanRule rule;
};

Place placeOn(const fs::path& top, std::vector<fs::path> items) {
    Place place;
    for (const char* name : {"home", "tmp", "scratch"}) {
        fs::create_directories(top / name);
        fs::permissions(top / name, fs::perms::owner_all);
    }
    place.env.home = top / "home";
    place.env.tempDir = top / "tmp";
    place.env.scratchRoot = top / "scratch";
    place.env.now = std::chrono::system_clock::now();
    place.env.isRunning = [](const std::string&) { return false; };
    place.env.simctl = [](const std::vector<std::string>&) { return CommandResult{-1, {}}; };
    place.rule.id = "test.cow";
    place.rule.title = "Copies";
    place.rule.find = [items](const CleanerEnvironment&, const CleanerSettings&) { return items; };
    return place;
}

class OnVolume : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!unavailable.empty()) GTEST_SKIP() << "no loop volumes: " << unavailable;
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        top = (std::string(GetParam()) == "btrfs" ? btrfsMount : xfsMount) / name;
        fs::create_directories(top);
    }
    fs::path top;
};

// A file cloned from one outside the item is shared, and frees nothing; two clones of one file,
// both inside, share their blocks once; a file of the item's own is what it frees.
TEST_P(OnVolume, AnItemSharesWhatItClonedAndCountsEachSharedBlockOnce) {
    const fs::path item = top / "home/Library/Caches/cloned";
    writeRandom(top / "home/originals/big", 1 << 20, 1);
    clone(top / "home/originals/big", item / "big-copy");
    writeRandom(item / "inner", 256 << 10, 2);
    clone(item / "inner", item / "inner-copy");
    writeRandom(item / "own", 128 << 10, 3);
    // A clone found as an item of its own frees nothing and is still offered, with what it shares.
    const fs::path file = top / "home/Library/Caches/copy.bin";
    clone(top / "home/originals/big", file);
    ::sync();
    const auto place = placeOn(top, {item, file});
    const auto scan = Cleaner{place.env, {}}.scanOne(place.rule);
    ASSERT_EQ(scan.items.size(), 2u);
    const CleanItem& found = scan.items[0];
    EXPECT_EQ(scan.items[1].url, file);
    EXPECT_EQ(scan.items[1].bytes, 0);
    EXPECT_EQ(scan.items[1].sharedBytes, 1 << 20);
    EXPECT_NEAR(found.sharedBytes, (1 << 20) + (256 << 10), kBlock) << GetParam();
    // The item holds inner and its copy alone, but the volume marks both shared: they are not
    // counted as freed, only its own file is.
    EXPECT_NEAR(found.bytes, 128 << 10, 2 * kBlock) << GetParam();
    EXPECT_EQ(scan.sharedBytes(), found.sharedBytes + scan.items[1].sharedBytes);
}

// The figure a clean of a cloned tree reports is what the volume gained, within a block per item;
// what stayed because the originals still share it is said.
TEST_P(OnVolume, ACleanOfAClonedTreeReportsWhatTheVolumeGained) {
    std::vector<fs::path> items;
    for (int i = 0; i < 4; ++i) {
        const fs::path item = top / ("home/Library/Caches/tree" + std::to_string(i));
        for (int f = 0; f < 6; ++f) {
            const fs::path original = top / ("home/originals/" + std::to_string(i) + "-" + std::to_string(f));
            writeRandom(original, (64 << 10) * (f + 1), static_cast<unsigned>(10 * i + f));
            if (f % 3 == 0) {
                writeRandom(item / ("d/own" + std::to_string(f)), (32 << 10) * (f + 1), static_cast<unsigned>(100 + f));
            } else {
                clone(original, item / ("d/copy" + std::to_string(f)));
            }
        }
        // A clone that was written to afterwards holds the rewritten part alone.
        clone(top / ("home/originals/" + std::to_string(i) + "-5"), item / "changed");
        {
            std::fstream changed(item / "changed", std::ios::in | std::ios::out | std::ios::binary);
            const std::string patch(64 << 10, 'x');
            changed.write(patch.data(), static_cast<std::streamsize>(patch.size()));
        }
        items.push_back(item);
    }
    clone(top / "home/originals/0-1", top / "home/Library/Caches/alone.bin");
    items.push_back(top / "home/Library/Caches/alone.bin");
    ::sync();
    const auto place = placeOn(top, items);
    const Cleaner cleaner{place.env, {}};
    const auto scans = std::vector<RuleScan>{cleaner.scanOne(place.rule)};
    ASSERT_EQ(scans[0].items.size(), items.size());
    EXPECT_GT(scans[0].sharedBytes(), 0);

    const auto report = cleaner.clean(scans);
    ASSERT_TRUE(report.failures.empty()) << report.failures[0].message;
    ASSERT_EQ(report.volumes.size(), 1u);
    const std::int64_t gained = diskChange(report.volumes);
    std::printf("%s: %zu items, freed %lld bytes, the volume gained %lld, %lld stayed shared\n", GetParam(), items.size(),
                static_cast<long long>(report.freedBytes), static_cast<long long>(gained),
                static_cast<long long>(report.sharedBytes));
    EXPECT_NEAR(report.freedBytes, gained, kBlock * static_cast<double>(items.size())) << GetParam();
    EXPECT_NEAR(report.freedBytes, scans[0].bytes(), kBlock * static_cast<double>(items.size()));
    EXPECT_NEAR(report.sharedBytes, scans[0].sharedBytes(), kBlock * static_cast<double>(items.size()));
    const auto note = diskChangeNote(report);
    ASSERT_TRUE(note);
    EXPECT_NE(note->find("is shared with files elsewhere"), std::string::npos) << *note;
}

// Two clones of one file, both inside one item: the volume marks both shared, so the scan offers
// them as shared, yet removing both gives their blocks back. btrfs shows the second as the file's
// own once the first is gone, so the clean books it; XFS gives blocks back only after the removal,
// so the clean books less than the volume gained and the note says why.
TEST_P(OnVolume, ClonesOfOneFileInsideOneItemComeBackWithTheLastOfThem) {
    const fs::path item = top / "home/Library/Caches/pair";
    writeRandom(item / "a", 96 << 10, 21);
    clone(item / "a", item / "b");
    writeRandom(item / "own", 32 << 10, 22);
    ::sync();
    const auto place = placeOn(top, {item});
    const Cleaner cleaner{place.env, {}};
    const auto scans = std::vector<RuleScan>{cleaner.scanOne(place.rule)};
    ASSERT_EQ(scans[0].items.size(), 1u);
    EXPECT_NEAR(scans[0].items[0].sharedBytes, 96 << 10, kBlock);
    EXPECT_NEAR(scans[0].items[0].bytes, 32 << 10, kBlock);

    const auto report = cleaner.clean(scans);
    ASSERT_TRUE(report.failures.empty());
    const std::int64_t gained = diskChange(report.volumes);
    EXPECT_NEAR(gained, 128 << 10, kBlock);
    const auto note = diskChangeNote(report);
    if (std::string(GetParam()) == "btrfs") {
        EXPECT_NEAR(report.freedBytes, gained, kBlock);
        EXPECT_EQ(report.sharedBytes, 0);
        EXPECT_FALSE(note) << *note;
    } else {
        EXPECT_NEAR(report.freedBytes, 32 << 10, kBlock);
        ASSERT_TRUE(note);
        EXPECT_NE(note->find("blocks that removed files shared with one another came back with the last of them"),
                  std::string::npos)
            << *note;
    }
}

// Folders of many files have their extents read in parts on other threads while the walk goes
// on: the figures are those of reading file by file. A child made by fork, which has none of those
// threads, reads on its own.
TEST_P(OnVolume, WideFoldersAreMeasuredAsFileByFileAndAForkedChildReadsOnItsOwn) {
    const fs::path item = top / "home/Library/Caches/wide";
    constexpr int kFiles = 300;
    for (int f = 0; f < kFiles; ++f) {
        const fs::path file = item / (f % 2 ? "" : "sub") / std::to_string(f);
        if (f % 3 == 0) {
            const fs::path original = top / "home/originals/wide" / std::to_string(f);
            writeRandom(original, 8 << 10, static_cast<unsigned>(f));
            clone(original, file);
        } else {
            writeRandom(file, 8 << 10, static_cast<unsigned>(f));
        }
    }
    ::sync();
    std::int64_t own = 0;
    std::int64_t shared = 0;
    detail::SharedTally byFile(platform::blockSharing(item));
    for (const fs::path& folder : {item, item / "sub"}) {
        const detail::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (const auto& entry : fs::directory_iterator(folder)) {
            struct stat st {};
            ASSERT_EQ(::fstatat(fd.get(), entry.path().filename().c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
            const std::int64_t fileShared = byFile.file(fd.get(), entry.path().filename().c_str(), st);
            own += static_cast<std::int64_t>(st.st_blocks) * 512 - fileShared;
            shared += fileShared;
        }
    }
    EXPECT_NEAR(shared, (kFiles / 3) * (8 << 10), kBlock) << GetParam();
    const auto survey = walk::surveyTree(item, std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(survey);
    EXPECT_EQ(survey->sharedBytes, shared);
    EXPECT_EQ(survey->bytes, own);

    // The child hands a folder to those threads as the walk would (a whole walk there could wait
    // on a lock that some thread of this process held at the fork).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60);  // a task that never runs ends the child, not the test
        const detail::Fd folder(::open(item.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat mine {};
        ::fstat(folder.get(), &mine);
        bool same = false;
        platform::runWithOwnDescriptors(folder.get(), [&](int passed) {
            struct stat theirs {};
            same = passed >= 0 && ::fstat(passed, &theirs) == 0 && theirs.st_ino == mine.st_ino && theirs.st_dev == mine.st_dev;
        });
        ::_exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

INSTANTIATE_TEST_SUITE_P(CopyOnWrite, OnVolume, ::testing::Values("btrfs", "xfs"),
                         [](const auto& info) { return std::string(info.param); });

// Read-only snapshots keep what a clean removed: the note counts them, says what they hold and how
// to delete them, and they are left as they are.
TEST(Snapshots, ACleanNamesTheSnapshotsThatKeepWhatItRemoved) {
    if (!unavailable.empty()) GTEST_SKIP() << "no loop volumes: " << unavailable;
    const fs::path subvolume = btrfsMount / "snapshotted";
    ASSERT_TRUE(run({"/usr/bin/btrfs", "subvolume", "create", subvolume.string()}));
    const fs::path item = subvolume / "home/Library/Caches/kept";
    writeRandom(item / "a", 512 << 10, 7);
    writeRandom(item / "b", 256 << 10, 8);
    ::sync();
    fs::create_directories(btrfsMount / "snaps");
    for (const char* name : {"one", "two"})
        ASSERT_TRUE(run({"/usr/bin/btrfs", "subvolume", "snapshot", "-r", subvolume.string(),
                         (btrfsMount / "snaps" / name).string()}));
    const auto place = placeOn(subvolume, {item});
    const Cleaner cleaner{place.env, {}};
    const auto scans = std::vector<RuleScan>{cleaner.scanOne(place.rule)};
    ASSERT_EQ(scans[0].items.size(), 1u);
    EXPECT_NEAR(scans[0].items[0].sharedBytes, 768 << 10, kBlock);

    const auto report = cleaner.clean(scans);
    ASSERT_TRUE(report.failures.empty());
    ASSERT_EQ(report.removed.size(), 1u);
    EXPECT_NEAR(report.sharedBytes, 768 << 10, kBlock);
    ASSERT_EQ(report.volumes.size(), 1u);
    EXPECT_EQ(report.volumes[0].snapshots,
              (std::vector<std::string>{(btrfsMount / "snaps/one").string(), (btrfsMount / "snaps/two").string()}));
    const auto note = diskChangeNote(report);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->rfind("2 snapshots of this volume still hold " + formatBytes(report.sharedBytes) +
                              " of what was removed; they go when the "
                          "snapshots are deleted (sudo btrfs subvolume delete '" +
                              (btrfsMount / "snaps/one").string() + "' '" + (btrfsMount / "snaps/two").string() + "').",
                          0),
              0u)
        << *note;
    EXPECT_TRUE(fs::exists(btrfsMount / "snaps/one/home/Library/Caches/kept/a"));
}

// Where nothing can share blocks, nothing more is read and nothing is shared.
TEST(Snapshots, AVolumeThatCannotShareReadsNoExtents) {
    const detail::Fd tmp(::open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tmp) GTEST_SKIP() << "no /dev/shm to look at";
    EXPECT_EQ(detail::SharedTally::kindOf(tmp.get()), platform::BlockSharing::none);
    if (!unavailable.empty()) GTEST_SKIP() << "no loop volumes: " << unavailable;
    const detail::Fd btrfs(::open(btrfsMount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(detail::SharedTally::kindOf(btrfs.get()), platform::BlockSharing::extents);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A mount namespace of this process's own, before any thread starts, with nothing shared back.
    if (::geteuid() != 0)
        unavailable = "making volumes needs root";
    else if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        unavailable = std::string("no private mount namespace: ") + std::strerror(errno);
    ::testing::AddGlobalTestEnvironment(new LoopVolumes);
    return RUN_ALL_TESTS();
}
