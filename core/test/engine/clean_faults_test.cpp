// A clean whose system calls fail part-way (through the seam of ostrel/SystemCalls.h): what it
// books as freed is exactly what left the disk, and the item that could not go all the way is a
// failure with the system's message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "Faults.h"
#include "TempTree.h"
#include "ostrel/Cleaner.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// The allocated bytes below and of `path`, each file once however many links it has there: what
// the disk gives back when all of it goes.
std::int64_t heldOnDisk(const fs::path& path) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::int64_t total = 0;
    const auto add = [&](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 && seen.insert({st.st_dev, st.st_ino}).second) total += st.st_blocks * 512;
    };
    if (!fs::exists(fs::symlink_status(path))) return 0;
    add(path);
    if (fs::is_directory(fs::symlink_status(path)))
        for (const auto& entry : fs::recursive_directory_iterator(path)) add(entry.path());
    return total;
}

struct FaultRow {
    const char* name;
    sys::Call call;
    int error;
    int after;
    int times;
    bool removed;  ///< the item goes all the way all the same
};

TEST(CleanFaults, ACleanThatMeetsFailingCallsBooksExactlyWhatLeftTheDisk) {
    const FaultRow rows[] = {
        {"EIO on the first unlink", sys::Call::unlink, EIO, 0, 1, false},
        {"EIO on one unlink half-way", sys::Call::unlink, EIO, 14, 1, false},
        {"EIO on every unlink from half-way on", sys::Call::unlink, EIO, 14, 1000, false},
        {"EACCES opening a subfolder", sys::Call::open, EACCES, 2, 1, false},
        {"EINTR on unlinks is no failure", sys::Call::unlink, EINTR, 5, 3, true},
        {"EINTR opening a subfolder is no failure", sys::Call::open, EINTR, 1, 2, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempTree tree;
        std::vector<Node> nodes;
        for (int d = 0; d < 4; ++d)
            for (int f = 0; f < 6; ++f)
                nodes.push_back(file("tmp/item/d" + std::to_string(d) + "/sub/f" + std::to_string(f), 4096 * (f + 1)));
        nodes.push_back(file("tmp/item/top", 20000));
        tree.add(nodes);
        // Two links of one file inside the item: its blocks leave only with the second.
        fs::create_hard_link(tree / "tmp/item/top", tree / "tmp/item/d3/top-again");
        const fs::path item = tree / "tmp/item";
        const std::int64_t before = heldOnDisk(item);

        CleanReport report;
        int failed = 0;
        {
            const Faults faults(row.call, row.error, row.after, row.times);
            CleanRule rule;
            rule.id = "r";
            report = Cleaner{tree.environment(), {}}.clean(
                {RuleScan{rule, {CleanItem{item, before, std::nullopt, std::nullopt}}, std::nullopt}});
            failed = faults.failed();
        }
        ASSERT_GT(failed, 0) << "the fault was never met";
        EXPECT_EQ(report.freedBytes, before - heldOnDisk(item));
        if (row.removed) {
            EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
            EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
        } else {
            ASSERT_EQ(report.failures.size(), 1u);
            EXPECT_NE(report.failures[0].message.find(std::strerror(row.error)), std::string::npos)
                << report.failures[0].message;
            EXPECT_TRUE(report.removed.empty());
        }
    }
}

}  // namespace
