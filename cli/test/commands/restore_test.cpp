// `quillmere restore` as users and scripts meet it: the built binary, after a real `clean --trash`
// of a synthetic home, with HOME, the Trash, the store and the history pointing into that tree.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempTree.h"

namespace fs = std::filesystem;
using ostrel::test::dir;
using ostrel::test::file;
using ostrel::test::present;
using ostrel::test::ProgramRun;
using ostrel::test::readFile;
using ostrel::test::writeFile;
using ostrel::test::TempTree;

namespace {

// Runs the built command as a child against a temporary tree that stands in for the home, the
// configuration and the state. `trashClean` plants a cache and moves it to the Trash. A test then
// restores it, or first spoils the conditions by occupying the old place, emptying the Trash or
// editing the history through `editTrashed`, and checks that nothing is replaced or wrongly
// reported as put back.
class RestoreCommand : public ::testing::Test {
protected:
    TempTree tree{dir("home"), dir("tmp"), dir("config"), dir("state")};
    const std::string item = "home/Library/Caches/JetBrains/Rider2025.2";

    // Points the folder variables set here into the tree, so a run works on the planted home. The
    // cache variable names `Library/Caches`, where `item` lies, and `LC_ALL=C` keeps the messages
    // in the language the checks expect.
    ProgramRun run(std::vector<std::string> args) const {
        args.insert(args.begin(), QUILLMERE_BINARY);
        return ostrel::test::runProgram(
            args, {"HOME=" + (tree / "home").string(), "TMPDIR=" + (tree / "tmp").string(),
                   "XDG_CONFIG_HOME=" + (tree / "config").string(), "XDG_STATE_HOME=" + (tree / "state").string(),
                   "XDG_CACHE_HOME=" + (tree / "home/Library/Caches").string(),
                   "XDG_DATA_HOME=" + (tree / "home/.local/share").string(), "LC_ALL=C"});
    }

    // A failed `ASSERT_*` leaves this helper but not the calling test: the failure is recorded and
    // the caller carries on.
    void trashClean() {
        tree.add({file(item + "/index/cache.bin", 64 * 1024)});
        const ProgramRun cleaned = run({"clean", "--yes", "--trash", "--only", "jetbrains.cache"});
        ASSERT_EQ(cleaned.status, 0) << cleaned.out;
        ASSERT_FALSE(present(tree / item));
    }

    // Rewrites every recorded Trash item of the history, as a hand edit would.
    void editTrashed(const std::function<void(nlohmann::json&)>& edit) const {
        const fs::path history = tree / "state/quillmere/history.jsonl";
        // The whole file is read before it is written back to the same path. Lines without
        // `trashed` are kept, though parsing and dumping may reorder their keys.
        std::istringstream lines(readFile(history));
        std::string out;
        for (std::string line; std::getline(lines, line);) {
            auto value = nlohmann::json::parse(line);
            if (value.contains("trashed"))
                for (auto& trashed : value["trashed"]) edit(trashed);
            out += value.dump() + "\n";
        }
        writeFile(history, out);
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
    // The record leaves the Trash together with the item; one left behind would describe an item
    // that is no longer there.
    EXPECT_TRUE(fs::is_empty(tree / "home/.local/share/Trash/info"));

    const ProgramRun again = run({"restore"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("Already put back: " + path + "\n"), std::string::npos) << again.out;

    // A well-formed id that no clean has, a malformed id, and `--last` together with `--clean` all
    // exit 2.
    for (const auto& args : {std::vector<std::string>{"restore", "--clean", "20000101-000000-abcdef"},
                             std::vector<std::string>{"restore", "--clean", "not an id"},
                             std::vector<std::string>{"restore", "--last", "--clean", "20000101-000000-abcdef"}}) {
        const ProgramRun refused = run(args);
        EXPECT_EQ(refused.status, 2) << args.back() << ": " << refused.out;
    }
}

TEST_F(RestoreCommand, AnItemWhosePlaceIsTakenStaysInTheTrashAndTheStatusIsOne) {
    trashClean();
    // A three-byte file now sits where the cache folder was, so putting the folder back would have
    // to replace it.
    tree.add({file(item, 3)});
    const ProgramRun result = run({"restore", "--json"});
    EXPECT_EQ(result.status, 1) << result.out;
    // Parsing without exceptions turns bad output into a discarded value, which the assertion
    // below reports with the text.
    const auto report = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << result.out;
    EXPECT_EQ(report["putBack"], nlohmann::json::array());
    ASSERT_EQ(report["notPutBack"].size(), 1u);
    EXPECT_EQ(report["notPutBack"][0]["path"], (tree / item).string());
    EXPECT_NE(report["notPutBack"][0]["reason"].get<std::string>().find("its place is taken"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(tree / item)) << "nothing replaced";
    EXPECT_TRUE(present(fs::path(report["notPutBack"][0]["trashedAs"].get<std::string>()) / "index/cache.bin"));
}

TEST_F(RestoreCommand, AnEmptiedTrashOrAnEditedLineIsNeverAPutBack) {
    // The Trash emptied and the cache folder made again with the freed inode number (recorded in
    // the line here, as the file system may hand it out); then a line whose record names a file
    // of the user's outside the Trash.
    trashClean();
    const fs::path inTrash = tree / "home/.local/share/Trash/files/Rider2025.2";
    fs::remove_all(inTrash);
    fs::remove(tree / "home/.local/share/Trash/info/Rider2025.2.trashinfo");
    fs::create_directory(tree / item);
    struct stat st {};
    ASSERT_EQ(::lstat((tree / item).c_str(), &st), 0);
    editTrashed([&](nlohmann::json& trashed) {
        // The folder at the old place now has the identity the history records for the trashed
        // item. A restore that looked at that identity alone would take it for the item already
        // put back.
        trashed["device"] = static_cast<std::uint64_t>(st.st_dev);
        trashed["inode"] = static_cast<std::uint64_t>(st.st_ino);
    });
    const ProgramRun emptied = run({"restore"});
    EXPECT_EQ(emptied.status, 1) << emptied.out;
    EXPECT_NE(emptied.out.find("Not put back: " + (tree / item).string() + ": it is no longer in the Trash"),
              std::string::npos) << emptied.out;

    fs::remove(tree / item);
    // The first copy is gone from the Trash, so the second clean can use the same name there, and
    // `inTrash` names the item again at the end.
    trashClean();
    tree.add({file("home/notes.txt", 20)});
    editTrashed([&](nlohmann::json& trashed) { trashed["trashInfo"] = (tree / "home/notes.txt").string(); });
    const ProgramRun edited = run({"restore"});
    EXPECT_EQ(edited.status, 1) << edited.out;
    EXPECT_NE(edited.out.find("nothing was put back from the clean"), std::string::npos) << edited.out;
    EXPECT_NE(edited.out.find("is not the record of"), std::string::npos) << edited.out;
    EXPECT_TRUE(present(tree / "home/notes.txt"));
    EXPECT_TRUE(present(inTrash / "index/cache.bin")) << "the item stays in the Trash";
}

}  // namespace
