// Reviewed plans as scripts meet them: `scan --plan` writes one, `clean --apply` removes what is
// unchanged, lists the rest and exits 1, and refuses a damaged, foreign or stale plan with exit 2.

#include <sys/stat.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CommandLine.h"
#include "quillmere/History.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace quillmere::test;
using ostrel::test::readFile;

namespace {

// Writes plans with one run of the command, applies them with another, then judges exit status,
// output and what is left in a temporary tree. The plan file carries the reviewed state between
// the two runs, so the tests scan first, then edit the tree or the plan, and apply last. One test
// changes items after the review, one damages the plan itself, one passes empty option values and
// one rewrites bytes inside an item.
class Plans : public CommandLine {};

TEST_F(Plans, ApplyRemovesTheUnchangedItemsListsTheChangedOneAndExitsOne) {
    const auto kept = addJetBrainsCache("Rider2023.1");
    const auto touched = addJetBrainsCache("IntelliJIdea2023.1");
    const auto download = addHubDownload();
    const fs::path planFile = tree / "plan.json";

    const auto scan = run({"scan", "--plan", planFile.string()});
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_NE(scan.err.find("quillmere clean --apply"), std::string::npos) << scan.err;
    EXPECT_NE(scan.out.find("JetBrains"), std::string::npos) << "the table is still shown";
    const json plan = json::parse(readFile(planFile));
    EXPECT_EQ(plan["format"], "quillmere-plan");
    EXPECT_EQ(plan["items"].size(), 3u);
    struct stat st {};
    ASSERT_EQ(::stat(planFile.c_str(), &st), 0);
    // The mask 07777 keeps the set-user, set-group and sticky bits too, so the mode must be
    // exactly owner read and write, with nothing for group or others.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Standard output holds only the plan when it goes there.
    const auto toStdout = run({"scan", "--plan", "-"});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(parse(toStdout)["items"].size(), 3u);
    EXPECT_EQ(run({"scan", "--plan", "-", "--json"}).status, 2);

    // Ageing the item after the scan makes its modification time differ from the planned one,
    // which is reported as `touched`; the last test gets `changedInside` by writing to a file
    // instead.
    tree.setAge(touched, 0.5);
    const auto applied = run({"clean", "--apply", planFile.string(), "--yes", "--json"});
    EXPECT_EQ(applied.status, 1) << applied.err;
    const json report = parse(applied);
    // Must stop the test on a mismatch: `report` is const, and indexing a const JSON array past
    // its end is undefined behaviour.
    ASSERT_EQ(report["changedSinceReview"].size(), 1u) << report.dump(2);
    EXPECT_EQ(report["changedSinceReview"][0]["path"], (tree / touched).string());
    EXPECT_EQ(report["changedSinceReview"][0]["reason"], "touched");
    EXPECT_EQ(report["removed"].size(), 2u);
    EXPECT_FALSE(fs::exists(tree / kept) || fs::exists(tree / download));
    EXPECT_TRUE(fs::exists(tree / touched));

    // Text: one line for each refused item (the removed ones are gone now).
    const auto again = run({"clean", "--apply", planFile.string(), "--yes"});
    // Applying the same plan twice is not an error of its own: the two items already removed now
    // count as changed, so the status stays 1.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("Not removed, changed since the review: " + (tree / touched).string() + ": modified since the review"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("Not removed, changed since the review: " + (tree / kept).string() + ": gone since the review"),
              std::string::npos)
        << again.out;
    EXPECT_TRUE(fs::exists(tree / touched));

    // A plan whose every item is unchanged exits 0.
    const auto fresh = run({"scan", "--plan", planFile.string()});
    // Scanning again overwrites the plan with the touched item's present state, so the item
    // refused twice above now counts as unchanged and goes.
    ASSERT_EQ(fresh.status, 0);
    const auto clean = run({"clean", "--apply", planFile.string(), "--yes", "--json"});
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_TRUE(parse(clean)["changedSinceReview"].empty());
    EXPECT_FALSE(fs::exists(tree / touched));
}

TEST_F(Plans, ADamagedForeignOrStalePlanIsRefusedWithExitTwoAndRemovesNothing) {
    const auto cache = addJetBrainsCache("Rider2023.1");
    const fs::path planFile = tree / "plan.json";
    ASSERT_EQ(run({"scan", "--plan", planFile.string()}).status, 0);
    const json good = json::parse(readFile(planFile));
    const auto now = std::chrono::system_clock::now();
    // Counts backwards from now, so a negative argument lies ahead: `at(-2h)` is now + 2 hours.
    const auto at = [&](std::chrono::hours ago) { return quillmere::store::utcTimeText(now - ago); };

    struct Row {
        const char* name;
        std::string document;  ///< empty: no file at all
        std::vector<std::string> options;
        const char* says;
    };
    // Starts from a fresh copy of the good plan and replaces one top-level key, so a row differs
    // from it in that key alone.
    const auto edited = [&](const char* key, json value) {
        json copy = good;
        copy[key] = std::move(value);
        return copy.dump();
    };
    // Settings nested far deeper than any plan: copying them out of the plan overflowed the stack.
    std::string nestedSettings = good.dump();
    const std::string noExclusions = R"("excludedPaths":[])";
    // `dump()` without an indent writes no spaces, so the literal matches as spelt. If it were
    // missing, `replace` would throw on `npos` instead of failing with the text shown.
    ASSERT_NE(nestedSettings.find(noExclusions), std::string::npos) << nestedSettings;
    // The brackets balance, so the document is well-formed JSON and has to be refused for its
    // depth, not as a syntax error.
    nestedSettings.replace(nestedSettings.find(noExclusions), noExclusions.size(),
                           R"("excludedPaths":)" + std::string(100000, '[') + std::string(100000, ']'));
    // The age rows work against a limit: 30 hours exceeds the default of 24, and 2 hours is 120
    // minutes, over the 90 given by `--max-age`.
    const Row rows[] = {
        {"not JSON", "{\"format\": \"quillmere-pl", {}, "it is not JSON"},
        {"foreign", edited("format", "another-tool"), {}, "it is not a plan"},
        {"newer version", edited("version", 7), {}, "another version"},
        {"version 1, without the content of its items", edited("version", 1), {}, "scan again"},
        {"nested 100,000 deep", nestedSettings, {}, "nested deeper than 32 levels"},
        {"from the future", edited("scannedAt", at(std::chrono::hours(-2))), {}, "lies in the future"},
        {"older than a day", edited("scannedAt", at(std::chrono::hours(30))), {}, "longer ago than the limit of 1 day"},
        {"older than its limit", edited("scannedAt", at(std::chrono::hours(2))), {"--max-age", "90m"}, "limit of 90 minutes"},
        {"missing", "", {}, "could not read the plan"},
    };
    for (const auto& row : rows) {
        // Clears the previous row's document; otherwise the `missing` row would read the one
        // before it.
        fs::remove(planFile);
        if (!row.document.empty()) std::ofstream(planFile) << row.document;
        std::vector<std::string> args{"clean", "--apply", planFile.string(), "--yes"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const auto result = run(args);
        EXPECT_EQ(result.status, 2) << row.name << ": " << result.err;
        EXPECT_NE(result.err.find(row.says), std::string::npos) << row.name << ": " << result.err;
        EXPECT_NE(result.err.find("Nothing was removed"), std::string::npos) << row.name;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << row.name << ": one line\n" << result.err;
    }
    EXPECT_TRUE(fs::exists(tree / cache));
    EXPECT_EQ(run({"clean", "--apply", planFile.string(), "--max-age", "soon"}).status, 2);
    EXPECT_EQ(run({"clean", "--apply", planFile.string(), "--only", "jetbrains"}).status, 2);
}

// A script's unset variable must never widen what a command does: `--apply ""` is no plan, not
// "clean everything", and `--plan ""` is no file. Every option that takes a value refuses an empty one.
TEST_F(Plans, EveryOptionThatTakesAValueRefusesAnEmptyOne) {
    const auto cache = addJetBrainsCache("Rider2023.1");
    const fs::path planFile = tree / "plan.json";
    ASSERT_EQ(run({"scan", "--plan", planFile.string()}).status, 0);
    const std::string before = readFile(planFile);
    // Covers both spellings, `--apply ""` and `--apply=`, and for `--only` also a leading or
    // trailing comma, which leaves an empty id next to a good one.
    const std::vector<std::vector<std::string>> rows{
        {"clean", "--apply", "", "--yes"},
        {"clean", "--apply=", "--yes"},
        {"scan", "--plan", ""},
        {"clean", "--apply", planFile.string(), "--max-age", "", "--yes"},
        {"clean", "--only", "", "--yes"},
        {"clean", "--only", "jetbrains.cache,", "--yes"},
        {"clean", "--only", ",jetbrains.cache", "--yes"},
        {"clean", "--exclude", "", "--yes"},
        {"clean", "--if-free-below", "", "--yes"},
        {"clean", "--until-free", "", "--yes"},
        {"clean", "--if-full-within", "", "--yes"},
        {"clean", "--layout", "", "--yes"},
        {"clean", "--origin", "", "--yes"},
        {"scan", "--demo", "--scale", ""},
        {"history", "--since", ""},
        {"restore", "--clean", ""},
        {"trend", "--days", ""},
        {"rules", "--layout", ""},
        {"exclude", "add", ""},
        {"exclude", "remove", ""},
        {"schedule", "install", "--daily", "--at", ""},
        {"schedule", "install", "--daily", "--until-free", ""},
    };
    for (const auto& args : rows) {
        const auto result = run(args);
        std::string shown;
        for (const auto& arg : args) shown += " " + (arg.empty() ? "\"\"" : arg);
        EXPECT_EQ(result.status, 2) << shown << ": " << result.err;
        // `args[2]` is the `--only` value: `jetbrains.cache,` is not empty as a whole and must be
        // refused for the empty rule id, while `""` gets the general message.
        const bool listed = args[1] == "--only" && !args[2].empty();
        EXPECT_NE(result.err.find(listed ? "an empty rule id" : "the value is empty"), std::string::npos) << shown << ": " << result.err;
    }
    EXPECT_TRUE(fs::exists(tree / cache)) << "nothing was cleaned";
    EXPECT_EQ(readFile(planFile), before);
    EXPECT_FALSE(fs::exists(tree / "config/systemd") || fs::exists(tree / "home/.config/systemd")) << "no schedule was written";
}

TEST_F(Plans, AnItemRewrittenInsideAtTheSameSizeIsRefusedAsChangedInside) {
    const auto rewritten = addJetBrainsCache("Rider2023.1");
    const auto kept = addJetBrainsCache("IntelliJIdea2023.1");
    const fs::path planFile = tree / "plan.json";
    ASSERT_EQ(run({"scan", "--plan", planFile.string()}).status, 0);
    const json plan = json::parse(readFile(planFile));
    std::int64_t newest = 0;
    // Takes the latest change time in the plan, in nanoseconds as the loop below compares it; an
    // item without `content` or `changed` counts as 0.
    for (const auto& item : plan["items"])
        newest = std::max(newest, item.value("content", json::object()).value("changed", std::int64_t{0}));
    // Change times advance in ticks: wait until a change made now shows as one.
    for (struct stat st {}; std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec <= newest;) {
        // `st` starts zeroed, so the probe is written at least once, then again until its change
        // time is later than `newest`. A write within the same clock tick gives an equal time, and
        // `<=` keeps the loop going.
        std::ofstream(tree / "probe") << "tick";
        ASSERT_EQ(::stat((tree / "probe").c_str(), &st), 0);
    }
    {
        // Opening for both reading and writing does not truncate, so seven bytes are overwritten
        // in place and the directory entries stay the same. The enclosing block closes the stream,
        // which flushes the bytes before the apply runs.
        std::fstream data(tree / rewritten / "index/cache.bin", std::ios::in | std::ios::out | std::ios::binary);
        data << "changed";
    }

    const auto applied = run({"clean", "--apply", planFile.string(), "--yes", "--json"});
    EXPECT_EQ(applied.status, 1) << applied.err;
    const json report = parse(applied);
    ASSERT_EQ(report["changedSinceReview"].size(), 1u) << report.dump(2);
    EXPECT_EQ(report["changedSinceReview"][0]["reason"], "changedInside");
    EXPECT_EQ(report["changedSinceReview"][0]["message"], "its content changed since the review");
    EXPECT_TRUE(fs::exists(tree / rewritten / "index/cache.bin"));
    EXPECT_FALSE(fs::exists(tree / kept));
}

}  // namespace
