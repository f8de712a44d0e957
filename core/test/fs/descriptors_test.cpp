// A clean under a small descriptor limit: the walks and removals share what the process may open,
// and a lack of descriptors never fails an item that one thread could finish.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "TempTree.h"
#include "ostrel/Cleaner.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kChildTree = "OSTREL_DESCRIPTOR_CHILD_TREE";

CleanRule itemsOf(std::vector<fs::path> paths) {
    CleanRule rule;
    rule.id = "deep";
    rule.find = [paths](const CleanerEnvironment&, const CleanerSettings&) { return paths; };
    return rule;
}

// Six deep items, each a chain of folders with a few files and a side folder on every level.
std::vector<fs::path> makeDeepItems(const fs::path& tmp) {
    std::vector<fs::path> items;
    for (int i = 0; i < 6; ++i) {
        fs::path at = tmp / ("deep" + std::to_string(i));
        items.push_back(at);
        for (int level = 0; level < 60; ++level) {
            fs::create_directories(at / "side");
            for (int f = 0; f < 3; ++f) std::ofstream(at / ("f" + std::to_string(f))) << "data";
            std::ofstream(at / "side/s") << "side";
            at /= "d";
        }
        fs::create_directories(at);
    }
    return items;
}

}  // namespace

// Runs only inside the child that the next test starts under `ulimit -n 64`.
TEST(Descriptors, ChildCleansUnderTheLimit) {
    const char* root = std::getenv(kChildTree);
    if (!root) GTEST_SKIP() << "runs only as the child of SixDeepItemsCleanUnderUlimit64";
    CleanerEnvironment env;
    env.home = fs::path(root) / "home";
    env.tempDir = fs::path(root) / "tmp";
    env.scratchRoot = fs::path(root) / "scratch";
    env.isRunning = [](const std::string&) { return false; };
    const Cleaner cleaner{env, {}};
    const auto scans = cleaner.scan({itemsOf(makeDeepItems(env.tempDir))}).get();
    ASSERT_EQ(scans.at(0).items.size(), 6u);
    const auto report = cleaner.clean(scans);
    for (const auto& failure : report.failures) ADD_FAILURE() << failure.message;
    EXPECT_EQ(report.removed.size(), 6u);
    EXPECT_TRUE(fs::is_empty(env.tempDir));
}

TEST(Descriptors, SixDeepItemsCleanUnderUlimit64) {
    if (std::getenv(kChildTree)) GTEST_SKIP();
    TempTree tree{dir("home"), dir("tmp"), dir("scratch")};
    tree.environment();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit limit{64, 64};  // as `ulimit -n 64` sets both
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(90);
        ::setenv(kChildTree, tree.root().c_str(), 1);
        ::execl("/proc/self/exe", "ostrel_tests", "--gtest_filter=Descriptors.ChildCleansUnderTheLimit",
                static_cast<char*>(nullptr));
        ::_exit(91);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are printed above";
}
