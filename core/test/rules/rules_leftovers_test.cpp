/*
 * Runs the finders of four cleaning rules on small temporary directory trees and compares the
 * paths they return. A test lays out files, folders and links with chosen sizes and ages, then
 * calls the rule through a helper that makes the paths relative to the tree. Most trees mix
 * entries that must be found with near misses that differ in one respect, such as age, letter
 * case, extension or file type. Ages are set after the contents exist, because writing to a file
 * or folder renews its modification time.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "TempTree.h"
#include "ostrel/Rules.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMiB = 1048576;

// Makes a row for a symbolic link, with the target in the last slot. Tests pass "gone", which no
// row creates, to get a dangling link.
Node symlinkRow(std::string path, std::string target) {
    return {Kind::symlink, std::move(path), 0, std::nullopt, std::move(target)};
}

// Runs the rule's finder and cuts the tree root from each path. Every path must lie below that
// root, since the prefix is removed by length and not compared. The finder's order and any
// duplicates are kept, so callers can test the order or sort it away.
std::vector<std::string> found(const TempTree& tree, const CleanRule& rule, const CleanerSettings& settings = {}) {
    std::vector<std::string> out;
    const auto root = tree.root().native() + "/";
    for (const auto& p : rule.find(tree.environment(), settings)) out.push_back(p.native().substr(root.size()));
    return out;
}

// Takes a copy and sorts it by byte value, so '.' and capitals come before small letters. Expected
// lists must be written in that order, for instance FINAL.MP4, Take.Mov, deep.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(JetBrainsCache, EveryIdeFolderWhateverItsAge) {
    const std::string base = "home/Library/Caches/JetBrains/";
    TempTree tree{dir(base + "Rider2025.2", 0), dir(base + "IntelliJIdea2024.3", 400), file(base + "cache.lock", 1, 400),
                  symlinkRow(base + "dangling", "gone")};
    // A folder of age 0 and one of 400 are both returned, so age plays no part. The equally old
    // lock file and the dangling link are left out because neither is a folder.
    EXPECT_EQ(sorted(found(tree, Rules::jetBrainsCache())),
              (std::vector<std::string>{base + "IntelliJIdea2024.3", base + "Rider2025.2"}));
}

TEST(UnityHubCache, EachOfTheThreeThatExistsInOrder) {
    const std::string caches = "home/Library/Caches/";
    TempTree hubOnly{dir(caches + "UnityHub")};
    EXPECT_EQ(found(hubOnly, Rules::unityHubCache()), std::vector<std::string>{caches + "UnityHub"});
    TempTree all{file(caches + "com.unity3d.unityhub.ShipIt"), dir(caches + "UnityHub"), dir(caches + "unityhub-updater")};
    // Compared without sorting. The tree lists the ShipIt entry first but the result has it last,
    // so the order comes from the rule. That entry is a plain file here, so the rule does not
    // insist on folders.
    EXPECT_EQ(found(all, Rules::unityHubCache()),
              (std::vector<std::string>{caches + "unityhub-updater", caches + "UnityHub",
                                        caches + "com.unity3d.unityhub.ShipIt"}));
    // Differs from UnityHub in letter case alone and must not match.
    TempTree none{dir(caches + "unityhub")};
    EXPECT_TRUE(found(none, Rules::unityHubCache()).empty());
}

TEST(OldLogs, OldFilesAtAnyDepthNeverBelowDiagnosticReports) {
    const std::string logs = "home/Library/Logs/";
    // The folder rows follow the files inside them, because creating a file would renew the
    // folder's time. Those folders are as old as the old logs yet never expected, since the rule
    // returns files and not folders.
    TempTree tree{file(logs + "Unity/old.log", 1, 30),
                  file(logs + "Unity/Editor.log", 1, 1),
                  file(logs + "DiagnosticReports/crash.ips", 1, 30),
                  file(logs + "Unity/DiagnosticReports/deep/x.ips", 1, 30),
                  file(logs + "Boundary.log"),
                  file(logs + ".hidden/a/b/old.log", 1, 30),
                  file(logs + "Report.app/Contents/old.log", 1, 30),
                  file(logs + "diagnosticreports/lower.log", 1, 30),
                  file(logs + "DiagnosticReports.log", 1, 30),
                  symlinkRow(logs + "link.log", "Unity/old.log"),
                  dir(logs + "Unity/DiagnosticReports", 30),
                  dir(logs + "Unity", 30)};
    // Exactly 14 days old and absent from the default result, so a log has to be older than the
    // limit, not equal to it.
    tree.setTime(logs + "Boundary.log", tree.now - std::chrono::seconds(14 * 86400));
    // The link and the file it points to are both old, so age cannot be the reason it is left out:
    // links are not reported.
    tree.setAge(logs + "link.log", 30);
    // DiagnosticReports is skipped at any depth, but only as a folder with exactly that name. A
    // file called DiagnosticReports.log and a lowercase folder are still searched, as are hidden
    // folders and app bundles.
    EXPECT_EQ(sorted(found(tree, Rules::oldLogs())),
              (std::vector<std::string>{logs + ".hidden/a/b/old.log", logs + "DiagnosticReports.log",
                                        logs + "Report.app/Contents/old.log", logs + "Unity/old.log",
                                        logs + "diagnosticreports/lower.log"}));
    CleanerSettings zero;
    zero.logDays = 0;
    // A limit of 0 days adds Editor.log and Boundary.log to the five above, making 7. The two
    // crash reports and the link stay out.
    EXPECT_EQ(found(tree, Rules::oldLogs(), zero).size(), 7u) << "every file but the crash reports";
    TempTree empty;
    EXPECT_TRUE(found(empty, Rules::oldLogs()).empty());
}

TEST(MontageLeftovers, RenderTempFoldersThenLargeOldRenderFiles) {
    // Of the temporary folders, MONTAGE and INTRO qualify at 14 days. OTHER has no .ts file, FRESH
    // is too young, TMP.OLD has the wrong case, and LINKED holds a link in place of a real .ts
    // file. Folder rows again come after their contents so that their ages survive.
    TempTree tree{file("tmp/tmp.MONTAGE/m.ts", 10, 20),   file("tmp/tmp.INTRO/Intro.ts", 10, 20),
                  file("tmp/tmp.OTHER/notes.txt", 10, 20), file("tmp/tmp.FRESH/m.ts", 10, 3),
                  file("tmp/TMP.OLD/m.ts", 10, 20),         file("tmp/tmp.log", 10, 20),
                  symlinkRow("tmp/tmp.LINKED/m.ts", "gone"), symlinkRow("tmp/tmp.DANGLING", "gone"),
                  dir("tmp/tmp.MONTAGE", 20),               dir("tmp/tmp.INTRO", 20),
                  dir("tmp/tmp.OTHER", 20),                 dir("tmp/tmp.FRESH", 3),
                  dir("tmp/TMP.OLD", 20),                   dir("tmp/tmp.LINKED", 20),
                  // Render files, threshold 1 MiB in most rows below.
                  file("scratch/film.ts", 2 * kMiB, 3),      file("scratch/fresh.ts", 2 * kMiB, 1),
                  file("scratch/small.mp4", kMiB / 2, 3),    file("scratch/FINAL.MP4", 2 * kMiB, 3),
                  file("scratch/clip.mkv", 3 * kMiB, 3),     file("scratch/deep/.x/y/clip.mov", 2 * kMiB, 3),
                  file("scratch/dir.mov/inside.bin", 2 * kMiB, 3), file("scratch/edge.ts", 2 * kMiB),
                  file("scratch/sparse.mov"),               dir("scratch/dir.mov", 3),
                  file("scratch/Take.Mov", 2 * kMiB, 3),     file("scratch/page.tsx", 2 * kMiB, 3),
                  file("scratch/ts", 2 * kMiB, 3)};
    // 172800 seconds is exactly two days. This file is in none of the expected lists, not even
    // with a size limit of 0, so render files must be older than two days.
    tree.setTime("scratch/edge.ts", tree.now - std::chrono::seconds(172800));
    // A sparse file: large in length, tiny on disk. Size is what is allocated.
    {
        const int fd = ::open((tree / "scratch/sparse.mov").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Extends the file to 100 MiB without writing data, so almost no disk blocks are
        // allocated. The age is set afterwards because changing the length renews the modification
        // time.
        ASSERT_EQ(::ftruncate(fd, 100 * kMiB), 0);
        ::close(fd);
        tree.setAge("scratch/sparse.mov", 3);
    }
    const std::vector<std::string> folders{"tmp/tmp.INTRO", "tmp/tmp.MONTAGE"};
    // What passes once size no longer matters. Extensions match in any letter case, while
    // clip.mkv, page.tsx and the file named just ts never match. The folder dir.mov appears here
    // but not at 1 MB, so the 2 MiB inside it are not counted towards it.
    const std::vector<std::string> everyRenderEntry{"scratch/FINAL.MP4", "scratch/Take.Mov", "scratch/deep/.x/y/clip.mov",
                                                    "scratch/dir.mov", "scratch/film.ts", "scratch/small.mp4",
                                                    "scratch/sparse.mov"};
    struct Row {
        const char* name;
        std::int64_t montageDays;
        std::int64_t largeFileMB;
        std::vector<std::string> folders;
        std::vector<std::string> files;
    };
    // The limit in MB is multiplied by 1048576 to get bytes. 8796093022207 is the largest value
    // whose product fits in 64 signed bits, and one more would reach 2 to the power 63. The lowest
    // is -8796093022208, which gives exactly the minimum. Values beyond either end must act as an
    // extreme limit and not wrap round.
    const auto maxMB = std::numeric_limits<std::int64_t>::max();
    const auto minMB = std::numeric_limits<std::int64_t>::min();
    // montageDays governs the temporary folders alone: at 30 none of them qualify, yet render
    // files three days old are still returned. The size limit is inclusive, so a 2 MiB file passes
    // at 2 and fails at 3.
    const std::vector<Row> rows{
        {"defaults but 1 MB", 14, 1, folders, {"scratch/FINAL.MP4", "scratch/Take.Mov", "scratch/deep/.x/y/clip.mov", "scratch/film.ts"}},
        {"the two-day floor ignores montageDays 0", 0, 1,
         {"tmp/tmp.FRESH", "tmp/tmp.INTRO", "tmp/tmp.MONTAGE"},
         {"scratch/FINAL.MP4", "scratch/Take.Mov", "scratch/deep/.x/y/clip.mov", "scratch/film.ts"}},
        {"size 0 lets every old render entry through", 30, 0, {}, everyRenderEntry},
        {"2 MiB is not less than 2 MiB", 14, 2, folders,
         {"scratch/FINAL.MP4", "scratch/Take.Mov", "scratch/deep/.x/y/clip.mov", "scratch/film.ts"}},
        {"3 MB is larger than every render file", 14, 3, folders, {}},
        {"largest valid value", 14, 8796093022207, folders, {}},
        {"smallest valid value", 14, -8796093022208, folders, everyRenderEntry},
        {"above the range: no file is large enough", 14, 8796093022208, folders, {}},
        {"far above the range", 14, maxMB, folders, {}},
        {"below the range: every file is large enough", 14, -8796093022209, folders, everyRenderEntry},
        {"far below the range", 14, minMB, folders, everyRenderEntry},
    };
    for (const auto& row : rows) {
        CleanerSettings settings;
        settings.montageDays = row.montageDays;
        settings.largeFileMB = row.largeFileMB;
        const auto result = found(tree, Rules::montageLeftovers(), settings);
        // Temporary folders come first, then the render files.
        const auto split = static_cast<std::ptrdiff_t>(std::min(row.folders.size(), result.size()));
        // The split is capped at the result's length, so a result that is too short shows up as a
        // failed comparison and not as an iterator past the end. Order is checked between the two
        // groups but not within them.
        EXPECT_EQ(sorted({result.begin(), result.begin() + split}), row.folders) << row.name;
        EXPECT_EQ(sorted({result.begin() + split, result.end()}), row.files) << row.name;
    }
    TempTree empty;
    // With the scratch folder gone, the rule must return an empty list and not throw.
    fs::remove(empty.environment().scratchRoot);
    EXPECT_TRUE(found(empty, Rules::montageLeftovers()).empty());
}
