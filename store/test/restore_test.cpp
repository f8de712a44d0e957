// Putting back what a Trash clean moved, on real trees in temporary folders with a real store,
// history and Trash: what comes back byte for byte, what is refused and left alone, and what the
// history keeps between two put-backs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "TempTree.h"
#include "quillmere/CleanSession.h"
#include "quillmere/Restore.h"

namespace fs = std::filesystem;
using ostrel::test::dir;
using ostrel::test::file;
using ostrel::test::present;
using ostrel::test::softlink;
using ostrel::test::TempTree;
using namespace quillmere::store;
using Outcome = PutBackItem::Outcome;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeAll(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every entry below `root` (not the folder itself): its kind and mode, its modification time, and its content (a hash of
// it) or its link target.
std::map<std::string, std::string> manifest(const fs::path& root) {
    std::map<std::string, std::string> out;
    const std::function<void(const fs::path&, const std::string&)> walk = [&](const fs::path& path, const std::string& rel) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return;
        std::string line = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec);
        if (S_ISLNK(st.st_mode)) line += " -> " + fs::read_symlink(path).string();
        if (S_ISREG(st.st_mode)) line += " #" + std::to_string(std::hash<std::string>{}(readAll(path))) + " " +
                                         std::to_string(st.st_size);
        out[rel] = line;
        if (S_ISDIR(st.st_mode))
            for (const auto& entry : fs::directory_iterator(path)) walk(entry.path(), rel + "/" + entry.path().filename().string());
    };
    for (const auto& entry : fs::directory_iterator(root)) walk(entry.path(), entry.path().filename().string());
    return out;
}

std::string reasonOf(const PutBackReport& report, const fs::path& path) {
    for (const auto& item : report.items)
        if (item.path == path) return item.reason;
    return "(not in the report)";
}

Outcome outcomeOf(const PutBackReport& report, const fs::path& path) {
    for (const auto& item : report.items)
        if (item.path == path) return item.outcome;
    ADD_FAILURE() << path << " is not in the report";
    return Outcome::refused;
}

class PutBack : public ::testing::Test {
protected:
    TempTree tree{dir("home/Library/A"), dir("config"), dir("state"), dir("elsewhere")};
    PreferencesStore store{tree / "config/Quillmere.conf"};
    const History history{tree / "state/history.jsonl"};
    const fs::path trash = tree / "home/.local/share/Trash";

    SessionStores stores() { return {&store, &history}; }
    ostrel::CleanerEnvironment env() const {
        auto e = tree.environment();
        e.variables["XDG_DATA_HOME"] = (tree / "home/.local/share").string();
        return e;
    }

    // Moves the named entries of home/Library/A to the Trash in one clean; its report.
    SessionReport trashClean(const std::vector<std::string>& names) {
        std::vector<fs::path> paths;
        for (const auto& name : names) paths.push_back(tree / ("home/Library/A/" + name));
        CleanRequest r;
        r.env = env();
        r.origin = "cli";
        r.rules = {ostrel::test::findRule(paths)};
        r.only = {"r"};
        r.overrides.useTrash = true;
        auto report = runCleanSession(stores(), r);
        EXPECT_EQ(report.refusal, Refusal::none) << report.reason;
        EXPECT_EQ(report.report.trashed.size(), names.size());
        return report;
    }

    PutBackReport putBackOf(const std::string& cleanID, bool dryRun = false) {
        PutBackRequest r;
        r.env = env();
        r.origin = "cli";
        r.cleanID = cleanID;
        r.dryRun = dryRun;
        return putBack(stores(), r);
    }

    fs::path at(const std::string& name) const { return tree / ("home/Library/A/" + name); }

    // Rewrites the history in place: `edit` gets each recorded Trash item of the clean `cleanID`,
    // as the line holds it, the way someone editing the file by hand would change it.
    void editTrashed(const std::string& cleanID, const std::function<void(nlohmann::ordered_json&)>& edit) {
        std::istringstream lines(readAll(history.file()));
        std::string out;
        for (std::string line; std::getline(lines, line);) {
            auto value = nlohmann::ordered_json::parse(line);
            if (value.value("id", "") == cleanID)
                for (auto& item : value["trashed"]) edit(item);
            out += value.dump() + "\n";
        }
        writeAll(history.file(), out);
    }
};

std::string stored(const fs::path& path) { return path.string(); }

// The device and inode of what is at `path` now, into a recorded Trash item.
void recordIdentityOf(nlohmann::ordered_json& item, const fs::path& path) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    item["device"] = static_cast<std::uint64_t>(st.st_dev);
    item["inode"] = static_cast<std::uint64_t>(st.st_ino);
}

TEST_F(PutBack, ATrashCleanComesBackByteForByteAndOnlyOnce) {
    const std::string odd = "odd\nname \xff\xfe";
    tree.add({file("home/Library/A/project/a.bin", 70000, 3), file("home/Library/A/project/empty", 0, 5),
              file("home/Library/A/project/" + odd + "/deep/x", 12, 9), dir("home/Library/A/project/hollow", 2),
              softlink("home/Library/A/project/link", "a.bin"), softlink("home/Library/A/project/dangling", "nowhere"),
              file("home/Library/A/single.log", 3000, 1), softlink("home/Library/A/shortcut", "/etc/hostname"),
              file("home/Library/A/" + odd, 20, 6)});
    ASSERT_EQ(::chmod(at("project/a.bin").c_str(), 0751), 0);
    ASSERT_EQ(::chmod(at("project/hollow").c_str(), 0700), 0);
    tree.setAge("home/Library/A/project/hollow", 2);
    tree.setAge("home/Library/A/project", 4);
    const auto before = manifest(tree / "home/Library/A");

    // (A link on its own measures nothing and is no item; the ones inside the folder go with it.)
    const auto clean = trashClean({"project", "single.log", odd});
    ASSERT_FALSE(clean.cleanID.empty());
    EXPECT_FALSE(present(at("project")) || present(at("single.log")) || present(at(odd)));
    ASSERT_FALSE(fs::is_empty(trash / "info"));

    // A dry run checks and moves nothing.
    const auto dry = putBackOf(clean.cleanID, true);
    ASSERT_EQ(dry.refusal, PutBackRefusal::none) << dry.reason;
    EXPECT_EQ(dry.count(Outcome::cameBack), 3u);
    EXPECT_FALSE(present(at("project")));

    const auto back = putBackOf(clean.cleanID);
    ASSERT_EQ(back.refusal, PutBackRefusal::none) << back.reason;
    EXPECT_EQ(back.count(Outcome::cameBack), 3u) << reasonOf(back, at("project"));
    EXPECT_FALSE(back.historyProblem);
    EXPECT_EQ(manifest(tree / "home/Library/A"), before);
    EXPECT_TRUE(fs::is_empty(trash / "files")) << "every entry came out of the Trash";
    EXPECT_TRUE(fs::is_empty(trash / "info")) << "and every record of it went";

    // The second put-back knows, and touches nothing.
    const auto again = putBackOf(clean.cleanID);
    ASSERT_EQ(again.refusal, PutBackRefusal::none);
    EXPECT_EQ(again.count(Outcome::alreadyBack), 3u);
    EXPECT_EQ(manifest(tree / "home/Library/A"), before);

    // Without an id the last Trash clean is meant; a dry-run clean or an unknown id has nothing.
    PutBackRequest last;
    last.env = env();
    last.origin = "app";
    EXPECT_EQ(putBack(stores(), last).cleanID, clean.cleanID);
    EXPECT_EQ(putBackOf("20261217-000000-ffffff").refusal, PutBackRefusal::noSuchClean);
}

TEST_F(PutBack, WhatCannotComeBackIsRefusedAndLeftAsItIs) {
    for (const auto* name : {"taken", "emptied", "swapped", "fine", "folderGone", "folderLinked", "byHand"})
        tree.add({file(std::string("home/Library/A/") + name + "/inner/data", 4000)});
    const auto clean =
        trashClean({"taken", "emptied", "swapped", "fine", "folderGone/inner", "folderLinked/inner", "byHand"});
    std::map<std::string, fs::path> inTrash;
    for (const auto& item : clean.report.trashed) inTrash[item.url.lexically_relative(tree / "home/Library/A").string()] = item.trashedAs;

    // The original place taken since; the entry emptied from the Trash; the entry replaced there by
    // another one of the same name; the folder that held an item removed, or swapped for a link.
    tree.add({file("home/Library/A/taken", 5)});
    writeAll(at("taken"), "new!!");
    fs::remove_all(inTrash["emptied"]);
    // (The one it replaces is kept elsewhere until then, so that its inode cannot be reused.)
    fs::rename(inTrash["swapped"], tree / "state/swappedOut");
    writeAll(inTrash["swapped"], "someone else's");
    fs::remove_all(at("folderGone"));
    fs::remove_all(at("folderLinked"));
    fs::create_symlink(tree / "elsewhere", at("folderLinked"));
    // Put back some other way (by hand, or by a put-back cut short before it was recorded).
    fs::rename(inTrash["byHand"], at("byHand"));

    const auto report = putBackOf(clean.cleanID);
    ASSERT_EQ(report.refusal, PutBackRefusal::none) << report.reason;
    EXPECT_EQ(outcomeOf(report, at("fine")), Outcome::cameBack);
    EXPECT_EQ(outcomeOf(report, at("byHand")), Outcome::alreadyBack) << reasonOf(report, at("byHand"));
    EXPECT_TRUE(present(at("fine/inner/data")));
    struct Row {
        std::string name;
        std::string reasonHas;
    };
    for (const auto& row : {Row{"taken", "its place is taken"}, Row{"emptied", "no longer in the Trash"},
                            Row{"swapped", "is no longer the item that was moved there"},
                            Row{"folderGone/inner", "no longer exists"}, Row{"folderLinked/inner", "is now a link"}}) {
        EXPECT_EQ(outcomeOf(report, at(row.name)), Outcome::refused) << row.name;
        EXPECT_NE(reasonOf(report, at(row.name)).find(row.reasonHas), std::string::npos)
            << row.name << ": " << reasonOf(report, at(row.name));
    }
    // Nothing overwritten, nothing made, nothing moved out of the Trash that did not come back.
    EXPECT_EQ(readAll(at("taken")), "new!!");
    EXPECT_TRUE(present(inTrash["taken"] / "inner/data"));
    EXPECT_EQ(readAll(inTrash["swapped"]), "someone else's");
    EXPECT_FALSE(present(at("swapped")));
    EXPECT_FALSE(present(at("folderGone")));
    EXPECT_TRUE(fs::is_empty(tree / "elsewhere"));
    EXPECT_TRUE(present(inTrash["folderGone/inner"]) && present(inTrash["folderLinked/inner"]));

    // Once its place is free again, an item refused before comes back; what came back stays back.
    fs::remove(at("taken"));
    const auto later = putBackOf(clean.cleanID);
    EXPECT_EQ(outcomeOf(later, at("taken")), Outcome::cameBack) << reasonOf(later, at("taken"));
    EXPECT_EQ(outcomeOf(later, at("fine")), Outcome::alreadyBack);
    EXPECT_TRUE(present(at("taken/inner/data")));
}

TEST_F(PutBack, HostileHistoryLinesRoundTripOrAreRefused) {
    // Paths that are not UTF-8 or hold a line feed survive the history line byte for byte.
    HistoryEntry entry;
    entry.time = std::chrono::system_clock::now();
    entry.id = newCleanID(entry.time);
    entry.origin = "cli";
    entry.trashedItems = 1;
    entry.trashed.push_back({tree / "home/Library/A/caf\xe9\nx%41", 10, trash / "files/caf\xe9\nx%41",
                             tree / "home/Library/A/caf\xe9\nx%41", trash / "info/caf\xe9\nx%41.trashinfo", 7, 99});
    const std::string line = historyLine(entry);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    std::string why;
    const auto parsed = parseHistoryLine(line, &why);
    ASSERT_TRUE(parsed) << why;
    EXPECT_EQ(parsed->trashed, entry.trashed);
    EXPECT_EQ(parsed->id, entry.id);

    // A line edited to send an item outside the folders a clean may act in moves nothing there.
    tree.add({file("home/Library/A/item/x", 100)});
    const auto clean = trashClean({"item"});
    const auto read = history.read();
    ASSERT_EQ(read.entries.size(), 1u);
    HistoryEntry forged = read.entries[0];
    forged.id = "forged";
    forged.trashed[0].place = tree / "elsewhere/item";
    forged.trashed[0].url = forged.trashed[0].place;
    ASSERT_FALSE(history.append(forged));
    const auto refused = putBackOf("forged");
    EXPECT_EQ(outcomeOf(refused, tree / "elsewhere/item"), Outcome::refused);
    EXPECT_NE(reasonOf(refused, tree / "elsewhere/item").find("outside the folders"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(tree / "elsewhere"));

    // Damaged lines are skipped with a warning; the rest of the history still serves.
    std::ofstream(history.file(), std::ios::app)
        << R"({"time":"2026-12-17T10:00:00.000Z","origin":"cli","putBackOf":"x","putBack":["relative/path"]})" << "\n"
        << R"({"time":"2026-12-17T10:00:00.000Z","id":"a b","origin":"cli","dryRun":false,"freedBytes":0,"items":0,"failures":0})" << "\n"
        << R"({"time":"2026-12-17T10:00:00.000Z","origin":"cli","dryRun":false,"freedBytes":0,"items":0,"failures":0,"trashed":[{"path":{"escaped":"%G1"}}]})" << "\n";
    const auto back = putBackOf(clean.cleanID);
    EXPECT_EQ(back.warnings.size(), 3u);
    EXPECT_EQ(outcomeOf(back, at("item")), Outcome::cameBack) << reasonOf(back, at("item"));
}

TEST_F(PutBack, OnlyTheVeryItemAtItsPlaceCountsAsAlreadyPutBack) {
    // The Trash emptied and a new folder made at the place, which the file system gave the freed
    // inode number (made certain here by recording the new folder's number in the line); the
    // item put back by hand, with the line as written and as a line from before birth times were
    // recorded: the last is the same as the first to anyone who looks at device and inode only.
    struct Row {
        std::string name;
        bool emptied;            // removed from the Trash (else: renamed back to its place)
        bool withoutBirthTime;   // the line predates birth times
        Outcome expected;
    };
    const Row rows[] = {{"reused", true, false, Outcome::refused},
                        {"byHand", false, false, Outcome::alreadyBack},
                        {"byHandOldLine", false, true, Outcome::refused}};
    for (auto row : rows) {
        SCOPED_TRACE(row.name);
        tree.add({file("home/Library/A/" + row.name + "/x", 100)});
        const auto clean = trashClean({row.name});
        ASSERT_EQ(clean.report.trashed.size(), 1u);
        const auto trashed = clean.report.trashed[0];
        // Where the file system keeps no birth time, nothing is ever taken as already back.
        if (!trashed.birthTime) row.expected = Outcome::refused;
        if (row.emptied) {
            fs::remove_all(trashed.trashedAs);
            fs::remove(trashed.trashInfo);
            fs::create_directory(at(row.name));
        } else {
            fs::rename(trashed.trashedAs, at(row.name));
        }
        editTrashed(clean.cleanID, [&](nlohmann::ordered_json& item) {
            if (row.emptied) recordIdentityOf(item, at(row.name));
            if (row.withoutBirthTime) item.erase("birthTime");
        });
        const auto report = putBackOf(clean.cleanID);
        ASSERT_EQ(report.refusal, PutBackRefusal::none) << report.reason;
        EXPECT_EQ(outcomeOf(report, at(row.name)), row.expected) << reasonOf(report, at(row.name));
        if (row.expected == Outcome::refused) {
            EXPECT_NE(reasonOf(report, at(row.name)).find("no longer in the Trash"), std::string::npos)
                << reasonOf(report, at(row.name));
            // Not recorded as back: the next put-back says the same.
            EXPECT_EQ(outcomeOf(putBackOf(clean.cleanID), at(row.name)), Outcome::refused);
        }
    }
}

TEST_F(PutBack, ALineNamingAnythingButItsOwnTrashEntryAndRecordTouchesNothing) {
    // What an edited line may point a put-back at: a folder and a file of the user's outside any
    // Trash, another entry's record, and a folder laid out like a Trash that is none.
    tree.add({file("elsewhere/docs/letter", 300), file("elsewhere/notes.txt", 40), file("elsewhere/fake/files/docs/a", 30),
              file("elsewhere/fake/info/docs.trashinfo", 30), file("home/Library/A/other", 10)});
    const std::string volumeTrash = "elsewhere/.Trash-" + std::to_string(::geteuid());
    tree.add({file(volumeTrash + "/files/docs/a", 30), file(volumeTrash + "/info/docs.trashinfo", 30)});
    const auto otherClean = trashClean({"other"});
    const fs::path otherRecord = otherClean.report.trashed.at(0).trashInfo;
    struct Row {
        std::string name;
        std::function<void(nlohmann::ordered_json&)> edit;
        std::string reasonHas;
        bool wholeLine;  // refused before any item is looked at
    };
    const auto entry = [&](nlohmann::ordered_json& item, const fs::path& as, const fs::path& info) {
        item["trashedAs"] = stored(as);
        item["trashInfo"] = stored(info);
        recordIdentityOf(item, as);
    };
    const Row rows[] = {
        {"a folder outside the Trash",
         [&](auto& item) { entry(item, tree / "elsewhere/docs", trash / "info/docs.trashinfo"); },
         "is not an entry of a Trash's files folder", true},
        {"a way out of the Trash",
         [&](auto& item) {
             entry(item, trash / "files/../../../../../elsewhere/docs", trash / "files/../../../../../elsewhere/docs.trashinfo");
         },
         "is not a plain absolute path", true},
        {"a file of the user's as the record",
         [&](auto& item) { item["trashInfo"] = stored(tree / "elsewhere/notes.txt"); }, "is not the record of", true},
        {"another entry's record", [&](auto& item) { item["trashInfo"] = stored(otherRecord); }, "is not the record of", true},
        {"a folder laid out like a Trash",
         [&](auto& item) {
             entry(item, tree / "elsewhere/fake/files/docs", tree / "elsewhere/fake/info/docs.trashinfo");
         },
         "is not a Trash of this user's", false},
        {"a volume's Trash folder below the top of the volume",
         [&](auto& item) {
             entry(item, tree / volumeTrash / "files/docs", tree / volumeTrash / "info/docs.trashinfo");
         },
         "is not a Trash folder at the top of its volume", false},
    };
    const auto outside = manifest(tree / "elsewhere");
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "item" + std::to_string(++n);
        tree.add({file("home/Library/A/" + name + "/x", 100)});
        const auto clean = trashClean({name});
        const auto trashed = clean.report.trashed.at(0);
        editTrashed(clean.cleanID, row.edit);

        const auto report = putBackOf(clean.cleanID);
        if (row.wholeLine) {
            EXPECT_EQ(report.refusal, PutBackRefusal::damagedLine);
            EXPECT_TRUE(report.items.empty());
            EXPECT_NE(report.reason.find(row.reasonHas), std::string::npos) << report.reason;
        } else {
            EXPECT_EQ(outcomeOf(report, at(name)), Outcome::refused);
            EXPECT_NE(reasonOf(report, at(name)).find(row.reasonHas), std::string::npos) << reasonOf(report, at(name));
        }
        EXPECT_FALSE(present(at(name))) << "nothing came to the place";
        EXPECT_TRUE(present(trashed.trashedAs / "x") && present(trashed.trashInfo)) << "the item stays in the Trash";
        EXPECT_TRUE(present(otherRecord));
        EXPECT_EQ(manifest(tree / "elsewhere"), outside) << "nothing outside the Trash moved or went";
        EXPECT_TRUE(history.read().putBacks.empty());
    }
}

}  // namespace
