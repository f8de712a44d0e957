// `quillmere restore` as users and scripts meet it: the built binary, after a real `clean --trash`
// of a synthetic home, with HOME, the Trash, the store and the history pointing into that tree.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempTree.h"

namespace fs = std::filesystem;
using ostrel::test::dir;
using ostrel::test::file;
using ostrel::test::present;
using ostrel::test::ProgramRun;
using ostrel::test::TempTree;

namespace {

class RestoreCommand : public ::testing::Test {
protected:
    TempTree tree{dir("home"), dir("tmp"), dir("config"), dir("state")};
    const std::string item = "home/Library/Caches/JetBrains/Rider2025.2";

    ProgramRun run(std::vector<std::string> args) const {
        args.insert(args.begin(), QUILLMERE_BINARY);
        return ostrel::test::runProgram(
            args, {"HOME=" + (tree / "home").string(), "TMPDIR=" + (tree / "tmp").string(),
                   "XDG_CONFIG_HOME=" + (tree / "config").string(), "XDG_STATE_HOME=" + (tree / "state").string(),
                   "XDG_CACHE_HOME=" + (tree / "home/Library/Caches").string(),
                   "XDG_DATA_HOME=" + (tree / "home/.local/share").string(), "LC_ALL=C"});
    }

    void trashClean() {
        tree.add({file(item + "/index/cache.bin", 64 * 1024)});
        const ProgramRun cleaned = run({"clean", "--yes", "--trash", "--only", "jetbrains.cache"});
        ASSERT_EQ(cleaned.status, 0) << cleaned.out;
        ASSERT_FALSE(present(tree / item));
    }
};

TEST_F(RestoreCommand, PutsBackTheLastTrashCleanAndSaysSoTheSecondTime) {
    trashClean();
    const std::string path = (tree / item).string();

    const ProgramRun dry = run({"restore", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_NE(dry.out.find("Would put back: " + path + "\n"), std::string::npos) << dry.out;
    EXPECT_FALSE(present(tree / item));

    const ProgramRun back = run({"restore", "--last"});
    EXPECT_EQ(back.status, 0) << back.out;
    EXPECT_NE(back.out.find("Put back: " + path + "\n"), std::string::npos) << back.out;
    EXPECT_TRUE(present(tree / item / "index/cache.bin"));
    EXPECT_TRUE(fs::is_empty(tree / "home/.local/share/Trash/info"));

    const ProgramRun again = run({"restore"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("Already put back: " + path + "\n"), std::string::npos) << again.out;

    for (const auto& args : {std::vector<std::string>{"restore", "--clean", "20000101-000000-abcdef"},
                             std::vector<std::string>{"restore", "--clean", "not an id"},
                             std::vector<std::string>{"restore", "--last", "--clean", "20000101-000000-abcdef"}}) {
        const ProgramRun refused = run(args);
        EXPECT_EQ(refused.status, 2) << args.back() << ": " << refused.out;
    }
}

TEST_F(RestoreCommand, AnItemWhosePlaceIsTakenStaysInTheTrashAndTheStatusIsOne) {
    trashClean();
    tree.add({file(item, 3)});
    const ProgramRun result = run({"restore", "--json"});
    EXPECT_EQ(result.status, 1) << result.out;
    const auto report = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << result.out;
    EXPECT_EQ(report["putBack"], nlohmann::json::array());
    ASSERT_EQ(report["notPutBack"].size(), 1u);
    EXPECT_EQ(report["notPutBack"][0]["path"], (tree / item).string());
    EXPECT_NE(report["notPutBack"][0]["reason"].get<std::string>().find("its place is taken"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(tree / item)) << "nothing replaced";
    EXPECT_TRUE(present(fs::path(report["notPutBack"][0]["trashedAs"].get<std::string>()) / "index/cache.bin"));
}

}  // namespace
