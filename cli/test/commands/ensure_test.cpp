// Budgets on the command line and the free-space gate `ensure`, run as the built command on a
// throwaway home.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "CommandLine.h"
#include "RunProgram.h"
#include "quillmere/History.h"

namespace fs = std::filesystem;
using nlohmann::json;
using quillmere::test::CommandLine;
using quillmere::test::Result;

namespace {

// The fixture behind the tests here. It adds two helpers to `CommandLine`: a reading of free space
// made in the test process, and a home seeded with one cleanable item whose rule is on and one
// whose rule is off. The pair lets a test tell "cleaned" from "merely named" in a single run.
class Gate : public CommandLine {
protected:
    // Free bytes of the volume that holds the throwaway home, as the command reads them.
    std::int64_t freeBytes() const {
        // The `struct` keyword is required: `statvfs` also names the function called below, and
        // the function hides the type's plain name.
        struct statvfs space {};
        // A failed call gives -1, which no real reading can be, so a caller that expects more than
        // 0 notices it.
        if (::statvfs(home().c_str(), &space) != 0) return -1;
        // `f_bavail` is a count of blocks in units of `f_frsize`. Both are widened before the
        // multiplication because either type may be 32 bits wide: 2,000,000 free blocks of 4,096
        // bytes make 8,192,000,000, which would wrap.
        return static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
    }

    // A JetBrains cache (on by default) and a Unity Hub download, with the hub rule switched off.
    void twoRules(std::string& onItem, std::string& offItem) {
        // The paths come back through reference parameters because gtest's ASSERT macros need a
        // function that returns void. They are relative to `tree`, so callers join them before
        // looking at the disk.
        onItem = addJetBrainsCache("Rider2025.2");
        offItem = addHubDownload();
        ostrel::CleanerSettings settings;
        settings.disabledRules.insert("unityhub.cache");
        // A truthy result means the settings were not stored. The assertion leaves this helper
        // alone, so the calling test records the failure but carries on.
        ASSERT_FALSE(storeSettings(settings));
    }
};

// Renders a command for failure messages, which is why the trailing space does no harm.
std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& arg : args) out += arg + " ";
    return out;
}

}  // namespace

// Runs each bad command line and expects exit status 2, the telling phrase on standard error and
// nothing on standard output. The phrase is matched as a fragment, so the wording around it may
// change freely.
TEST_F(Gate, BadBudgetsAreUsageErrors) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    struct Row {
        std::vector<std::string> args;
        const char* stderrHas;
    };
    // An empty value is tried both as a separate argument and in the `--budget=` form, since the
    // two reach the argument parser differently. The rows also spread over `scan`, `clean`,
    // `ensure` and `schedule install`, so a subcommand that skipped the check would show up here.
    const Row rows[] = {
        {{"scan", "--budget", "nope=20GB"}, "unknown rule id \"nope\"; rules that take a budget: unity.bee, xcode.derived"},
        {{"clean", "--yes", "--budget", "logs=1GB"}, "the rule \"logs\" takes no budget"},
        {{"clean", "--yes", "--budget", ""}, "the value is empty"},
        {{"clean", "--yes", "--budget="}, "the value is empty"},
        {{"scan", "--budget", "xcode.derived="}, "gives no size"},
        {{"scan", "--budget", "=20GB"}, "names no rule"},
        {{"scan", "--budget", "xcode.derived"}, "is not RULE=SIZE"},
        {{"scan", "--budget", "xcode.derived=lots"}, "\"lots\" is not a free-space size"},
        {{"scan", "--budget", "xcode.derived=0"}, "must be more than 0"},
        {{"scan", "--budget", "xcode.derived=15%"}, "is a share; a budget is a size"},
        {{"scan", "--budget", "xcode.derived=1GB", "--budget", "xcode.derived=2GB"}, "is given more than one budget"},
        {{"ensure", "--free", "1GB", "--budget", "gradle.caches=-1GB"}, "is not a free-space size"},
        {{"schedule", "install", "--weekly", "--budget", "jetbrains.cache=1GB"}, "takes no budget"},
        {{"ensure"}, "--free is required"},
        {{"ensure", "--free", ""}, "the value is empty"},
        {{"ensure", "--free", "20XB"}, "\"20XB\" is not a free-space size"},
    };
    for (const auto& row : rows) {
        const Result result = run(row.args);
        EXPECT_EQ(result.status, 2) << joined(row.args) << "\n" << result.err;
        EXPECT_NE(result.err.find(row.stderrHas), std::string::npos) << joined(row.args) << "\n" << result.err;
        EXPECT_EQ(result.out, "") << joined(row.args);
    }
    // Several rows are `clean --yes`, which could have removed this cache had the bad budget been
    // ignored instead of stopping the command.
    EXPECT_TRUE(fs::exists(tree / item));
}

TEST_F(Gate, ABudgetOnTheCommandLineOffersTheLeastRecentlyUsedUnits) {
    // Two young DerivedData builds; the one made first is the least recently used.
    const std::string derived = "home/Library/Developer/Xcode/DerivedData/";
    // The file in each build is 65,536 bytes, far above the 1 KB budget used later, so even one
    // build alone cannot fit in it.
    tree.add({ostrel::test::file(derived + "First/x.o", 64 * 1024, 1), ostrel::test::dir(derived + "First", 1)});
    tree.add({ostrel::test::file(derived + "Second/x.o", 64 * 1024, 1), ostrel::test::dir(derived + "Second", 1)});
    const auto ruleOf = [](const json& scan) {
        for (const auto& rule : scan["rules"])
            if (rule["id"] == "xcode.derived") return rule;
        return json();
    };
    // The scan without a budget is the baseline: it offers neither build, so whatever the next
    // scan offers is due to the budget and not to age.
    const auto plain = run({"scan", "--json", "--layout", "macos"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(ruleOf(parse(plain))["items"].empty());
    EXPECT_TRUE(ruleOf(parse(plain))["budget"].is_null());

    const auto budgeted = run({"scan", "--json", "--layout", "macos", "--budget", "xcode.derived=1KB"});
    ASSERT_EQ(budgeted.status, 0) << budgeted.err;
    const json rule = ruleOf(parse(budgeted));
    // Sizes are decimal here: `1KB` is read as 1000 bytes, not 1024.
    EXPECT_EQ(rule["budget"], 1000);
    // A fatal check, because the loop below would pass without testing anything if the list were
    // empty.
    ASSERT_EQ(rule["items"].size(), 2u) << "nothing stays within 1 KB";
    for (const auto& item : rule["items"]) {
        EXPECT_EQ(item["byBudget"], true);
        EXPECT_TRUE(item["note"].get<std::string>().starts_with("Least recently used")) << item;
    }
    // The same budget in the text output, where one line sums up the limit and the number of items
    // offered for it.
    const auto text = run({"scan", "--layout", "macos", "--budget", "xcode.derived=1KB"});
    EXPECT_NE(text.out.find("budget: keeps at most 1 KB; 2 items least recently used offered for it"), std::string::npos)
        << text.out;
}

// A project kind's build folders take a budget as a whole project each, from the command line.
TEST_F(Gate, ABudgetOnTheCommandLineTakesProjectsBuildFolders) {
    // Two young Node projects: their own judgement (idle for 30 days) offers neither.
    for (const char* project : {"shop", "blog"})
        tree.add({ostrel::test::file(std::string("home/src/") + project + "/package.json", 16, 1),
                  ostrel::test::file(std::string("home/src/") + project + "/node_modules/x/index.js", 64 * 1024, 1),
                  ostrel::test::file(std::string("home/src/") + project + "/.next/cache/a", 64 * 1024, 1)});
    const auto ruleOf = [](const json& scan) {
        for (const auto& rule : scan["rules"])
            if (rule["id"] == "node.modules") return rule;
        return json();
    };
    const auto rules = run({"rules"});
    ASSERT_EQ(rules.status, 0) << rules.err;
    const auto line = rules.out.find("node.modules");
    ASSERT_NE(line, std::string::npos) << rules.out;
    // Cuts out the single line that starts at the rule's id, so that the budget wording of another
    // rule cannot satisfy the check. If it is the last line and has no newline, the length becomes
    // huge and `substr` stops at the end of the text.
    EXPECT_NE(rules.out.substr(line, rules.out.find('\n', line) - line).find("takes a budget (--budget)"),
              std::string::npos)
        << rules.out;

    const auto plain = run({"scan", "--json"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(ruleOf(parse(plain))["items"].empty());

    const auto budgeted = run({"scan", "--json", "--budget", "node.modules=1KB"});
    ASSERT_EQ(budgeted.status, 0) << budgeted.err;
    const json rule = ruleOf(parse(budgeted));
    EXPECT_EQ(rule["budget"], 1000);
    std::vector<std::string> items;
    for (const auto& item : rule["items"]) {
        EXPECT_EQ(item["byBudget"], true) << item;
        EXPECT_TRUE(item["note"].get<std::string>().starts_with("Least recently used")) << item;
        // Paths are made relative to the throwaway home, whose location differs from run to run,
        // so they can be compared with fixed names.
        items.push_back(fs::path(item["path"].get<std::string>()).lexically_relative(home()).native());
    }
    // Sorted because the order in which the scan lists items is not what this test is about.
    std::sort(items.begin(), items.end());
    // Both folders of both projects appear. A budget that treated folders one by one could leave a
    // project half offered, with `.next` listed and `node_modules` kept.
    EXPECT_EQ(items, (std::vector<std::string>{"src/blog/.next", "src/blog/node_modules", "src/shop/.next",
                                               "src/shop/node_modules"}))
        << "nothing stays within 1 KB";
}

TEST_F(Gate, EnsureSucceedsWithEnoughFreeAndOtherwiseSaysWhatIsMissing) {
    std::string on, off;
    twoRules(on, off);

    // A need of 1 KB is met on practically any machine, so this run takes the success path without
    // depending on the disk.
    const Result enough = run({"ensure", "--free", "1KB"});
    EXPECT_EQ(enough.status, 0) << enough.err;
    EXPECT_TRUE(enough.out.ends_with("; at least 1 KB needed.\n")) << enough.out;
    EXPECT_EQ(std::count(enough.out.begin(), enough.out.end(), '\n'), 1);

    // No volume is ever entirely free: a share of 100% is always short.
    const Result shortOf = run({"ensure", "--free", "100%"});
    // Status 3 means "short of space" and stays distinct from 2, the usage error, so a script can
    // tell them apart.
    EXPECT_EQ(shortOf.status, 3) << shortOf.err;
    EXPECT_EQ(std::count(shortOf.out.begin(), shortOf.out.end(), '\n'), 1) << shortOf.out;
    EXPECT_TRUE(shortOf.out.starts_with("Not enough free space: ")) << shortOf.out;
    for (const char* part : {" missing (", "--clean could free ", " with the rules turned on",
                             "; with other rules turned on ", "unityhub.cache "})
        EXPECT_NE(shortOf.out.find(part), std::string::npos) << part << "\n" << shortOf.out;
    EXPECT_TRUE(fs::exists(tree / on) && fs::exists(tree / off)) << "without --clean nothing is removed";

    const Result asJson = run({"ensure", "--free", "100%", "--json"});
    EXPECT_EQ(asJson.status, 3);
    const json report = parse(asJson);
    EXPECT_EQ(report["enough"], false);
    EXPECT_GT(report["missingBytes"].get<std::int64_t>(), 0);
    // Compares figures within one report. Free space moves between runs, so a value taken from the
    // earlier text run or from `freeBytes()` could differ.
    EXPECT_EQ(report["missingBytes"].get<std::int64_t>(),
              report["neededBytes"].get<std::int64_t>() - report["freeBytes"].get<std::int64_t>());
    EXPECT_GT(report["selectedBytes"].get<std::int64_t>(), 0);
    // Fatal, since the next line indexes the first element.
    ASSERT_EQ(report["otherRules"].size(), 1u);
    EXPECT_EQ(report["otherRules"][0]["id"], "unityhub.cache");
    // The key is null when no clean was asked for, which separates "did not clean" from "cleaned
    // and freed nothing".
    EXPECT_TRUE(report["cleaned"].is_null());
}

TEST_F(Gate, EnsureCleanCleansTheRulesTurnedOnAndNamesWhatOthersCouldFree) {
    std::string on, off;
    twoRules(on, off);
    // A share of 100% stays out of reach even after the clean, so the run both cleans and ends
    // with status 3 on any machine.
    const Result result = run({"ensure", "--free", "100%", "--clean"});
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_FALSE(fs::exists(tree / on)) << "the enabled rule was cleaned, with no --yes asked";
    EXPECT_TRUE(fs::exists(tree / off)) << "a switched-off rule is only named";
    EXPECT_NE(result.out.find(" after freeing "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("with other rules turned on "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("unityhub.cache "), std::string::npos) << result.out;
    // The hint to use `--clean` must be gone once that very clean has run.
    EXPECT_EQ(result.out.find("--clean could free"), std::string::npos) << result.out;
    // This is the history file under the home's `.local/state`, read directly from the test
    // process to confirm what the command recorded.
    const auto history = quillmere::store::History(home() / ".local/state/quillmere/history.jsonl").read();
    ASSERT_EQ(history.entries.size(), 1u) << "one clean, recorded as every clean is";
    EXPECT_GT(history.entries[0].freedBytes, 0);
}

TEST_F(Gate, EnsureCleanWaitsForTheCleanLockOrStopsWithNoWait) {
    std::string on, off;
    twoRules(on, off);
    const fs::path lockFile = store().cleanLockFile();
    // `O_CREAT` below creates the file but not its folders, and no command has run in this home
    // yet to make them.
    fs::create_directories(lockFile.parent_path());
    // `O_CLOEXEC` matters to the test. A `flock` belongs to the open file description, which an
    // inherited descriptor would share. Without the flag the waiting child would itself keep the
    // lock alive, and closing `fd` here would not release it.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_TRUE(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
    const Result refused = run({"ensure", "--free", "100%", "--clean", "--no-wait"});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("another clean is running; nothing was removed. Stopped without waiting (--no-wait)."), std::string::npos) << refused.err;
    EXPECT_TRUE(fs::exists(tree / on));

    // Started without waiting for its end, because it has to block on the lock while this process
    // still holds it. The message on standard error proves it got that far. Releasing the lock any
    // earlier could let the command clean without ever having waited.
    auto waiting = start({"ensure", "--free", "100%", "--clean"});
    ASSERT_TRUE(waiting->waitForErr("another clean is running; waiting for it to finish")) << waiting->err();
    EXPECT_TRUE(fs::exists(tree / on));
    ::close(fd);
    // Comes after the descriptor is closed, since the child cannot finish before the lock is free.
    // The status is 3 because 100% is still out of reach, though the clean did happen.
    EXPECT_EQ(waiting->finish().status, 3);
    EXPECT_FALSE(fs::exists(tree / on));
}

TEST_F(Gate, TheReadmesGitHubActionsStepRunsAsWritten) {
    // The step's command, taken from the README so that the two cannot drift apart.
    std::ifstream readme(QUILLMERE_README);
    ASSERT_TRUE(readme) << QUILLMERE_README;
    std::string line, command;
    bool inGitHub = false;
    while (std::getline(readme, line)) {
        if (line == "GitHub Actions:") inGitHub = true;
        // Takes the first `run: ` after the heading and skips its five characters. In `      -
        // run: quillmere x` the match is at 8, so the command starts at 13.
        if (const auto at = line.find("run: "); inGitHub && at != std::string::npos) {
            command = line.substr(at + 5);
            break;
        }
    }
    ASSERT_FALSE(command.empty()) << "no `run:` line after \"GitHub Actions:\" in the README";
    // The command has to begin with the program's name, or the search path set below would not
    // decide what runs.
    ASSERT_TRUE(command.starts_with("quillmere ")) << command;

    // As the runner runs a step: bash -e, the command found on the path.
    std::string on, off;
    twoRules(on, off);
    // Only the throwaway home's variables: `env -i` leaves none of this process's behind.
    std::vector<std::string> args{"/usr/bin/env", "-i"};
    for (auto variable : environment(home())) {
        // The folder of the built binary comes first, so the name `quillmere` finds this build and
        // not an installed one. The system folders stay for whatever else the step calls.
        if (variable.starts_with("PATH=")) variable = "PATH=" + fs::path(QUILLMERE_BINARY).parent_path().string() + ":/usr/bin:/bin";
        args.push_back(std::move(variable));
    }
    // The command is passed as one argument, so bash does the word splitting and quoting just as
    // it would in the step.
    args.insert(args.end(), {"/bin/bash", "-e", "-c", command});
    const auto result = ostrel::test::runProgram(args, {}, true);

    // It asks for a fixed size, so whether this machine has it decides the status; either way it
    // is the gate's own answer, in one line.
    const std::int64_t free = freeBytes();
    ASSERT_TRUE(result.status == 0 || result.status == 3) << result.status << "\n" << result.err << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    if (result.status == 0) {
        EXPECT_NE(result.out.find(" needed."), std::string::npos) << result.out;
    } else {
        EXPECT_TRUE(result.out.starts_with("Not enough free space: ")) << result.out;
        // Checked in this branch alone: with enough space free the gate has no reason to clean,
        // and the cache may stay.
        EXPECT_FALSE(fs::exists(tree / on)) << "short of space, the step cleans the rules turned on";
    }
    // Holds for both outcomes, because a rule that is switched off is never cleaned by the gate.
    EXPECT_TRUE(fs::exists(tree / off));
    EXPECT_GT(free, 0);
}
