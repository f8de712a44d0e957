// Items moved to the Trash instead of deleted: the freedesktop.org layout on Linux (a record in
// info/ with the original path and the date, the item in files/), the Trash of another volume,
// and a volume Trash folder that someone else prepared, which is refused.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/PutBack.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// Runs real cleans on temporary trees with the Trash switched on, then checks where each item
// landed, what its record says and which items were refused. item and scanOf build the scan by
// hand, trashing builds the Cleaner, and recordOf reads the record back for comparison with the
// original path. putBackFromTrash covers the way back. Mount and UnmountAllBelow bring other file
// systems into the tree and detach them at the end, which needs root, so those tests skip without
// it.
CleanItem item(const fs::path& url, std::int64_t bytes = 100) { return CleanItem{url, bytes, std::nullopt, std::nullopt}; }

// No finder runs: the rule carries just an id, so the test alone decides which paths the clean is
// given.
RuleScan scanOf(std::vector<CleanItem> items) {
    CleanRule rule;
    rule.id = "r";
    return RuleScan{rule, std::move(items), std::nullopt};
}

Cleaner trashing(const CleanerEnvironment& env, bool dryRun = false) {
    CleanerSettings settings;
    settings.useTrash = true;
    settings.dryRun = dryRun;
    return Cleaner{env, settings};
}

// Undoes percent escapes in one pass. "%2525" gives "%25": the first three characters become '%',
// the index jumps past them, and "25" is copied as it stands. Decoding twice would wrongly leave a
// bare '%'.
std::string decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound requires two characters after the '%', so a cut-off escape at the end of the
        // text is copied literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The record of a trashed item, as a reader of the Trash parses it.
struct Record {
    std::string header;
    std::string path;
    std::string date;
};

Record recordOf(const fs::path& trashedAs) {
    // The record sits beside files/, so ".../Trash/files/second.2" leads to
    // ".../Trash/info/second.2.trashinfo".
    const fs::path info = trashedAs.parent_path().parent_path() / "info" / (trashedAs.filename().string() + ".trashinfo");
    std::istringstream lines(readFile(info));
    Record r;
    std::getline(lines, r.header);
    for (std::string line; std::getline(lines, line);) {
        // 5 and 13 are the lengths of "Path=" and "DeletionDate=". A missing key leaves its field
        // empty, which the comparisons in the tests then reject.
        if (line.starts_with("Path=")) r.path = decoded(line.substr(5));
        if (line.starts_with("DeletionDate=")) r.date = line.substr(13);
    }
    return r;
}

// Formats a time like a record's date. The fields have fixed width and run from year to second, so
// comparing two such texts orders them by time.
std::string localTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// A tmpfs of this user's mounted on `folder` for the life of the value; `mounted` false when the
// system does not allow it.
struct Mount {
    explicit Mount(const fs::path& folder, const char* options = "size=16m,mode=0700") : folder(folder) {
        // The user check comes first, so without root no mount is attempted and mounted stays
        // false.
        mounted = ::geteuid() == 0 && ::mount("quillmere-test", folder.c_str(), "tmpfs", 0, options) == 0;
    }
    ~Mount() {
        // MNT_DETACH takes the mount out of the tree even when something in it is still open. A
        // Mount declared after its TempTree is destroyed first, so the tree is removed with the
        // mount already gone.
        if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
    }
    fs::path folder;
    bool mounted = false;
};

}  // namespace

TEST(Trash, AnItemGoesToTheHomeTrashWithItsRecordAndComesBackByMovingIt) {
    // A space, a literal "%25" and a newline each test the escaping. An unescaped newline would
    // split the Path line in two, and an unescaped "%25" would come back as "%".
    const std::string odd = "odd name %25\nline";
    TempTree tree{file("tmp/" + odd + "/inside/a", 5000), file("tmp/second/a", 10)};
    const auto env = tree.environment();
    const fs::path item1 = tree / ("tmp/" + odd);
    const fs::path home = fs::canonical(tree / "home");
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);

    const auto report = trashing(env).clean({scanOf({item(item1, 5000)})});
    const auto after = std::chrono::system_clock::now();
    ASSERT_TRUE(report.failures.empty()) << report.failures[0].message;
    EXPECT_EQ(report.freedBytes, 0) << "a trashed item frees nothing yet";
    EXPECT_TRUE(report.removed.empty());
    EXPECT_TRUE(report.volumes.empty());
    ASSERT_EQ(report.trashed.size(), 1u);
    EXPECT_EQ(report.trashed[0].url, item1);
    EXPECT_EQ(report.trashed[0].bytes, 5000);
    EXPECT_EQ(report.trashedBytes, 5000);
    EXPECT_EQ(report.trashed[0].trashedAs, home / ".local/share/Trash/files" / odd);
    EXPECT_FALSE(present(item1));

    const Record record = recordOf(report.trashed[0].trashedAs);
    EXPECT_EQ(record.header, "[Trash Info]");
    EXPECT_EQ(record.path, fs::canonical(tree / "tmp").string() + "/" + odd);
    // Text comparison is enough here, given the fixed-width date format. The clean ran between the
    // two times.
    EXPECT_GE(record.date, localTime(before));
    EXPECT_LE(record.date, localTime(after));

    // Putting it back is one rename to the recorded path.
    ASSERT_EQ(::rename(report.trashed[0].trashedAs.c_str(), record.path.c_str()), 0);
    EXPECT_EQ(readFile(item1 / "inside/a").size(), 5000u);

    // The same name again takes a free one; a name held in files/ without a record is never replaced.
    const fs::path trash = home / ".local/share/Trash";
    // An empty folder that holds the name in files/ while info/ has no record for it.
    fs::create_directories(trash / "files/second");
    const auto again = trashing(env).clean({scanOf({item(item1), item(tree / "tmp/second")})});
    ASSERT_EQ(again.trashed.size(), 2u);
    // The earlier rename emptied files/ but left the old record in info/, so that name is still
    // taken and the item gets ".2".
    EXPECT_EQ(again.trashed[0].trashedAs, trash / "files" / (odd + ".2"));
    EXPECT_EQ(again.trashed[1].trashedAs, trash / "files/second.2");
    EXPECT_TRUE(fs::is_empty(trash / "files/second"));
    EXPECT_FALSE(present(trash / "info/second.trashinfo")) << "the record of a name not taken is removed";
    EXPECT_EQ(recordOf(again.trashed[0].trashedAs).path, record.path);

    // A moved data folder moves the Trash with it; a dry run moves nothing.
    auto moved = env;
    // The Trash is expected below XDG_DATA_HOME when it is set, in place of home/.local/share.
    moved.variables["XDG_DATA_HOME"] = (tree / "data").string();
    tree.add({file("tmp/later/x", 10)});
    const auto dry = trashing(moved, true).clean({scanOf({item(tree / "tmp/later", 42)})});
    // A dry run lists the item with its stated size of 42 and an empty trashedAs, since it has no
    // place in the Trash.
    EXPECT_EQ(dry.trashed, (std::vector<TrashedItem>{{tree / "tmp/later", 42, {}}}));
    EXPECT_TRUE(present(tree / "tmp/later/x"));
    const auto real = trashing(moved).clean({scanOf({item(tree / "tmp/later")})});
    ASSERT_EQ(real.trashed.size(), 1u);
    EXPECT_EQ(real.trashed[0].trashedAs, fs::canonical(tree / "data") / "Trash/files/later");
}

TEST(Trash, AnotherVolumeUsesItsOwnTrashFolderAndRefusesOneSomeoneElsePrepared) {
    TempTree tree{dir("tmp"), dir("elsewhere")};
    // Declared after the tree, so it is detached before the tree is removed.
    const Mount volume(tree / "tmp");
    if (!volume.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    const auto env = tree.environment();
    const fs::path top = fs::canonical(tree / "tmp");
    const std::string folder = ".Trash-" + std::to_string(::geteuid());
    // Added after the mount, because anything put into tmp earlier would be hidden beneath it.
    tree.add({file("tmp/item/a", 1000)});

    const auto report = trashing(env).clean({scanOf({item(tree / "tmp/item")})});
    ASSERT_TRUE(report.failures.empty()) << report.failures[0].message;
    ASSERT_EQ(report.trashed.size(), 1u);
    EXPECT_EQ(report.trashed[0].trashedAs, top / folder / "files/item");
    EXPECT_EQ(recordOf(report.trashed[0].trashedAs).path, "item") << "relative to the top of the volume";
    struct stat st {};
    ASSERT_EQ(::lstat((top / folder).c_str(), &st), 0);
    // The mask keeps the permission bits alone, dropping the file type: the folder must be open to
    // its owner and to nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(fs::canonical(tree / "home") / ".local/share/Trash/files/item"));
    // And it comes back from there, its record with it.
    EXPECT_EQ(putBackFromTrash(report.trashed[0], env, false).outcome, PutBackResult::Outcome::cameBack);
    EXPECT_TRUE(present(tree / "tmp/item/a"));
    // Putting back removes the record too; one left behind would keep the name taken.
    EXPECT_TRUE(fs::is_empty(top / folder / "info"));

    struct Row {
        const char* name;
        std::function<void()> prepare;
        const char* why;
    };
    // Each row prepares a volume Trash that must be refused. The test runs as root here, because
    // the mount succeeded, so it can hand the folder to user 4321.
    const Row rows[] = {
        {"a link", [&] { fs::create_directory_symlink(tree / "elsewhere", top / folder); }, "is a link or not a folder"},
        {"another user's", [&] { fs::create_directory(top / folder); (void)!::chown((top / folder).c_str(), 4321, 4321); },
         "belongs to another user"},
        {"files/ a link", [&] {
             fs::create_directory(top / folder);
             fs::create_directory_symlink(tree / "elsewhere", top / folder / "files");
         }, "is a link or not a folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the previous row prepared. For a link remove_all deletes the link itself and
        // leaves its target alone.
        fs::remove_all(top / folder);
        row.prepare();
        tree.add({file("tmp/item/a", 1000)});
        const auto refused = trashing(env).clean({scanOf({item(tree / "tmp/item")})});
        ASSERT_EQ(refused.failures.size(), 1u);
        // rfind from position 0 can match just at the start, so this checks that the message
        // begins with the item's path.
        EXPECT_EQ(refused.failures[0].message.rfind((top / "item").string() + ": not moved to the Trash, ", 0), 0u)
            << refused.failures[0].message;
        EXPECT_NE(refused.failures[0].message.find(row.why), std::string::npos) << refused.failures[0].message;
        EXPECT_TRUE(refused.trashed.empty());
        EXPECT_TRUE(present(tree / "tmp/item/a")) << "a refused Trash never turns into a deletion";
        // The links point to this folder, so a file in it would mean something was written through
        // a link.
        EXPECT_TRUE(fs::is_empty(tree / "elsewhere"));
    }
}
TEST(Trash, AnUnusableHomeTrashFailsTheItemAndNeverUsesTheTopOfItsVolume) {
    TempTree tree{dir("vol")};
    // The volume is a tmpfs of the test's own, so a wrong Trash folder lands at its top, not at /.
    const Mount volume(tree / "vol");
    if (!volume.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    // Home, item and data file all lie on the mounted volume, so they are created after the mount.
    tree.add({file("vol/home/.profile", 10), file("vol/tmp/item/a", 1000), file("vol/data-file", 10)});
    auto env = tree.environment();
    env.home = tree / "vol/home";
    env.tempDir = tree / "vol/tmp";
    // XDG_DATA_HOME names a regular file, so no Trash folder can be made below it and the home
    // Trash is unusable.
    env.variables["XDG_DATA_HOME"] = (tree / "vol/data-file").string();

    const auto report = trashing(env).clean({scanOf({item(tree / "vol/tmp/item")})});
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].message.rfind(fs::canonical(tree / "vol/tmp").string() + "/item: not moved to the Trash, ", 0), 0u)
        << report.failures[0].message;
    EXPECT_TRUE(report.trashed.empty());
    EXPECT_TRUE(present(tree / "vol/tmp/item/a"));
    // This is where a fallback to the volume's own Trash would have put the item.
    EXPECT_FALSE(present(tree / ("vol/.Trash-" + std::to_string(::geteuid()))));
}

TEST(Trash, AnItemWithAFileSystemMountedInsideIsRefusedLikeADeletion) {
    TempTree tree{file("tmp/item/plain", 10), dir("tmp/item/mnt")};
    const Mount inside(tree / "tmp/item/mnt");
    if (!inside.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    { std::ofstream(tree / "tmp/item/mnt/remote-file") << "kept"; }
    const auto env = tree.environment();
    const fs::path mountPoint = fs::canonical(tree / "tmp") / "item/mnt";
    // Both ways must refuse with the same message, and the first round has to leave the item whole
    // for the second.
    for (const bool useTrash : {true, false}) {
        SCOPED_TRACE(useTrash ? "to the Trash" : "deleted");
        CleanerSettings settings;
        settings.useTrash = useTrash;
        const auto report = Cleaner{env, settings}.clean({scanOf({item(tree / "tmp/item")})});
        ASSERT_EQ(report.failures.size(), 1u);
        EXPECT_EQ(report.failures[0].message, mountPoint.string() + ": not removed, a file system is mounted there");
        EXPECT_TRUE(report.trashed.empty());
        EXPECT_TRUE(present(tree / "tmp/item/plain"));
        EXPECT_EQ(readFile(tree / "tmp/item/mnt/remote-file"), "kept");
    }
}
namespace {

// Detaches every mount below `folder`, wherever a move has carried it, deepest first.
struct UnmountAllBelow {
    fs::path folder;
    ~UnmountAllBelow() {
        std::vector<std::string> below;
        std::ifstream info("/proc/self/mountinfo");
        // The closing slash keeps a neighbour such as "/t/ab" from counting as below "/t/a".
        const std::string prefix = folder.string() + "/";
        for (std::string line; std::getline(info, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point;
            // The mount point is the fifth field of a mountinfo line. The list is read to the end
            // before the first unmount, since unmounting changes it.
            fields >> id >> parent >> device >> root >> point;
            if (point.starts_with(prefix)) below.push_back(point);
        }
        // A mount inside another has the longer path, so sorting by falling length detaches the
        // inner one before the outer.
        std::sort(below.begin(), below.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        for (const auto& point : below) ::umount2(point.c_str(), MNT_DETACH);
    }
};

}  // namespace

TEST(Trash, AFileSystemMountedInsideAfterTheGuardLookedSendsTheItemBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
    TempTree tree{file("tmp/item/plain", 10), dir("tmp/item/sub"), file("outside/precious", 10)};
    // Declared after the tree so that it runs first. With the bind mount still in place, removing
    // the tree would reach into outside through it.
    const UnmountAllBelow unmount{fs::canonical(tree.root())};
    const auto env = tree.environment();
    // The mount appears after the clean has judged its items, just before the move.
    bool mounted = false;
    CleanSteps steps;
    steps.before = [&](const RuleScan&, const CleanItem&, const CleanReport&) {
        // A bind mount from the same file system keeps the same device number, so comparing device
        // numbers would not reveal it.
        mounted = ::mount((tree / "outside").c_str(), (tree / "tmp/item/sub").c_str(), nullptr, MS_BIND, nullptr) == 0;
        return CleanSteps::Choice::clean;
    };
    const auto report = trashing(env).clean({scanOf({item(tree / "tmp/item")})}, steps);
    ASSERT_TRUE(mounted);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].message,
              (fs::canonical(tree / "tmp") / "item/sub").string() + ": not moved to the Trash, a file system is mounted there");
    EXPECT_TRUE(report.trashed.empty());
    EXPECT_TRUE(present(tree / "tmp/item/plain"));
    EXPECT_TRUE(present(tree / "tmp/item/sub/precious"));
    // Neither the item nor its record may stay behind once the item has been sent back.
    EXPECT_TRUE(fs::is_empty(tree / "home/.local/share/Trash/files"));
    EXPECT_TRUE(fs::is_empty(tree / "home/.local/share/Trash/info"));
}

TEST(Trash, AnEntrySwappedWhileItIsPutBackIsNeverTakenForTheItem) {
    // Another entry of the Trash trades places with the item's entry again and again while the
    // item is put back; whatever the timing, what the put-back reports is what happened.
    TempTree tree{dir("tmp")};
    const auto env = tree.environment();
    tree.add({dir("tmp/a"), dir("tmp/b")});
    // Tries the exchange once on two empty folders, since not every file system supports it and
    // the trials depend on it.
    if (::renameat2(AT_FDCWD, (tree / "tmp/a").c_str(), AT_FDCWD, (tree / "tmp/b").c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "the file system cannot exchange two names";
    int faults = 0, back = 0;
    constexpr int kTrials = 60;
    for (int trial = 0; trial < kTrials; ++trial) {
        const std::string name = "item" + std::to_string(trial);
        tree.add({file("tmp/" + name + "/a", 10)});
        const auto report = trashing(env).clean({scanOf({item(tree / ("tmp/" + name))})});
        ASSERT_EQ(report.trashed.size(), 1u);
        const TrashedItem trashed = report.trashed[0];
        const fs::path impostor = trashed.trashedAs.parent_path() / ("impostor" + std::to_string(trial));
        // Made in the same files/ folder as the item, so the two names can be exchanged. It has
        // its own inode, which is how a mix-up is detected afterwards.
        fs::create_directories(impostor / "other");

        // Pauses of varying length put the swaps at every point of the put-back over the trials.
        std::atomic<bool> done{false};
        std::atomic<int> swaps{0};
        // The exchange is atomic, so both names exist at every moment until the put-back moves one
        // away. From then on renameat2 fails and swaps no longer grows.
        std::thread swapper([&, spin = 0u]() mutable {
            while (!done.load(std::memory_order_relaxed)) {
                if (::renameat2(AT_FDCWD, trashed.trashedAs.c_str(), AT_FDCWD, impostor.c_str(), RENAME_EXCHANGE) == 0)
                    ++swaps;
                // A small generator that gives pauses from 0 to 99 steps. Adding the trial number
                // makes the trials differ: the first pause is 45 in trial 0 and 46 in trial 1.
                // Unsigned overflow wraps, so the arithmetic stays defined.
                spin = (spin * 1103515245u + 12345u + static_cast<unsigned>(trial)) % 100u;
                // The fence emits no instruction but keeps the compiler from dropping the
                // otherwise empty loop.
                for (unsigned n = spin; n-- > 0;) std::atomic_signal_fence(std::memory_order_seq_cst);
            }
        });
        while (swaps < 2) std::this_thread::yield();  // swapping already when the put-back begins
        const auto result = putBackFromTrash(trashed, env, false);
        // Must be set before the join, because the swapping thread ends on nothing else.
        done = true;
        swapper.join();

        struct stat st {};
        // lstat looks at the entry itself, so a link at the place would count as taken too.
        const bool placeTaken = ::lstat(trashed.place.c_str(), &st) == 0;
        if (result.outcome == PutBackResult::Outcome::cameBack) {
            ++back;
            // The inode recorded when the item was trashed identifies it whatever its name, so a
            // returned impostor counts as a fault even though the place is filled.
            if (!placeTaken || st.st_ino != trashed.inode) ++faults;
        } else if (placeTaken) {
            ++faults;  // refused, and yet something came out of the Trash
        }
    }
    // How many trials succeed depends on timing, so that number is printed and not checked; what
    // must hold is that every report matches the disk.
    EXPECT_EQ(faults, 0) << back << " of " << kTrials << " put back";
}
#endif  // Linux: the freedesktop.org Trash
