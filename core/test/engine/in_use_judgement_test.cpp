// How the engine asks which items are in use: once for a whole scan and once per clean step, and
// what it does with the answer.
#include <gtest/gtest.h>

#include <mutex>

#include "TempTree.h"
#include "ostrel/Cleaner.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// An inUseBy that records every question and says `user` uses the places ending in "held".
struct Asked {
    std::mutex lock;
    std::vector<std::vector<std::string>> calls;

    std::function<std::vector<std::optional<RunningProcess>>(const std::vector<std::string>&)> answer() {
        return [this](const std::vector<std::string>& places) {
            std::lock_guard hold(lock);
            calls.push_back(places);
            std::vector<std::optional<RunningProcess>> out;
            for (const auto& place : places)
                out.push_back(place.ends_with("held") ? std::optional(RunningProcess{"java", 4242}) : std::nullopt);
            return out;
        };
    }
};

}  // namespace

TEST(InUseJudgement, OneQuestionPerScanAndPerClean) {
    TempTree tree{file("home/Library/A/free", 4096), file("home/Library/A/held/x", 4096),
                  file("home/Library/B/free2", 4096), dir("home/Library/C")};
    Asked asked;
    auto env = tree.environment();
    env.inUseBy = asked.answer();
    CleanerSettings dry;
    dry.dryRun = true;
    const Cleaner cleaner{env, dry};

    const auto scans = cleaner.scan({folderRule("a", "A"), folderRule("b", "B"), folderRule("c", "C")}).get();
    ASSERT_EQ(asked.calls.size(), 1u) << "one reading of the process table for the whole scan";
    EXPECT_EQ(asked.calls[0].size(), 3u);
    ASSERT_EQ(scans[0].items.size(), 1u);
    EXPECT_EQ(scans[0].items[0].url, tree / "home/Library/A/free");
    ASSERT_EQ(scans[0].inUse.size(), 1u);
    EXPECT_EQ(scans[0].inUse[0].url, tree / "home/Library/A/held");
    EXPECT_GT(scans[0].inUse[0].bytes, 0);
    EXPECT_EQ(scans[0].kept, (std::vector<std::string>{"~/Library/A/held kept: in use by java (pid 4242)"}));
    EXPECT_EQ(inUseReason({"java", 4242}), "in use by java (pid 4242)");

    // A clean asks once more, and lists what the scan kept beside what it left itself; a dry run too.
    asked.calls.clear();
    auto stale = scans;
    stale[0].items.push_back({tree / "home/Library/A/held", 8192, std::nullopt, std::nullopt});
    const auto report = cleaner.clean(stale);
    EXPECT_EQ(asked.calls.size(), 1u);
    EXPECT_EQ(report.inUse.size(), 2u);
    for (const auto& item : report.inUse) EXPECT_EQ(item.url, tree / "home/Library/A/held");
    EXPECT_EQ(report.removed.size(), 2u);  // free and free2, which nobody uses
}
