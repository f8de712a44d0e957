// The command as users and scripts meet it: the built binary runs as a child process on a
// synthetic tree, with HOME, TMPDIR and the settings store pointing into that tree.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>

#include <QString>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PreferencesStore.h"
#include "TempTree.h"

namespace fs = std::filesystem;
using nlohmann::json;
using ostrel::test::dir;
using ostrel::test::file;
using ostrel::test::TempTree;

namespace {

struct Result {
    int status = -1;  ///< exit status, or 128 + signal
    std::string out;
    std::string err;
};

enum class Input {
    closed,    ///< /dev/null: not a terminal
    terminal,  ///< a pseudo-terminal that receives `answer`
};

struct Launch {
    Input input = Input::closed;
    // Sent with a newline added, and only when input is a terminal; left empty it acts as a bare
    // Enter.
    std::string answer;
    bool withoutOverrideRights = false;  ///< a root child loses the rights that ignore file modes
};

// Comparing the whole set of keys makes a test fail on an added key as well as on a missing one.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

// Reads until end of file. A read error ends the loop in the same way, so the caller gets whatever
// had arrived by then.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// A folder tree whose home/, tmp/ and config/ folders are the child's HOME, TMPDIR and
// XDG_CONFIG_HOME, so neither the user's caches nor their settings are ever touched.
class CommandLine : public ::testing::Test {
protected:
    TempTree tree{dir("home"), dir("tmp"), dir("config")};

    fs::path home() const { return tree / "home"; }
    fs::path tmp() const { return tree / "tmp"; }
    // The child finds this same file through XDG_CONFIG_HOME, so a test can seed the store before
    // a run and check afterwards what the run wrote.
    QString storeFile() const {
        return QString::fromStdString((tree / "config" / "quillmere.app" / "Quillmere.conf").string());
    }
    tarnwick::PreferencesStore store() const { return tarnwick::PreferencesStore(storeFile()); }

    // This is the child's complete environment, not an addition to the test's own, so variables of
    // the shell that started the tests can't change a result. LC_ALL=C keeps system messages such
    // as "Permission denied" in the wording the tests compare.
    std::vector<std::string> environment() const {
        std::vector<std::string> env{"HOME=" + home().string(), "TMPDIR=" + tmp().string(),
                                     "XDG_CONFIG_HOME=" + (tree / "config").string(), "LC_ALL=C",
                                     "PATH=/usr/bin:/bin"};
        for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(pass)) env.push_back(std::string(pass) + "=" + value);
        return env;
    }

    // Starts the binary, types the answer if there is a terminal, collects both outputs until the
    // child's ends are closed, and then reaps it. There is no time limit, so a child that hangs
    // also hangs the test. Status 127 means the binary could not be executed, and 125 that root
    // could not give up its rights.
    Result run(std::vector<std::string> args, const Launch& launch = {}) const {
        args.insert(args.begin(), QUILLMERE_BINARY);
        std::vector<std::string> env = environment();
        // These arrays point into the strings of args and env, so neither vector may change from
        // here on. They are filled before the fork, which leaves the child with little more than
        // system calls to make, and each ends with the null that execve needs.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        int out[2], err[2];
        // Close-on-exec keeps the original pipe ends out of the started program; the copies that
        // dup2 makes on the standard descriptors don't carry the flag and stay open.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        int master = -1;
        std::string slaveName;
        if (launch.input == Input::terminal) {
            // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test
            // process itself.
            master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("pty");
            // ptsname returns a buffer that a later call may overwrite, so the name is copied at
            // once.
            slaveName = ::ptsname(master);
        }

        const pid_t pid = ::fork();
        if (pid == 0) {
            int in = -1;
            // setsid detaches the child from the test's terminal. As leader of a new session it
            // then gets the pseudo-terminal as its controlling terminal by opening it without
            // O_NOCTTY.
            if (launch.input == Input::terminal) {
                ::setsid();
                in = ::open(slaveName.c_str(), O_RDWR);
            } else {
                in = ::open("/dev/null", O_RDONLY);
            }
            ::dup2(in, STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            if (launch.withoutOverrideRights) {
                // Leaving the bounding set takes effect at execve: the program then starts without
                // these three rights even as root, so file modes bind it. A refused drop ends the
                // child only for root, because another user's child has no such rights to lose.
                for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && ::geteuid() == 0) ::_exit(125);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent's copies of the write ends are closed by now; otherwise the reads below would
        // not see end of file. The answer is written before the child has asked, and the terminal
        // holds it until a line is read.
        if (master >= 0) {
            const std::string line = launch.answer + "\n";
            (void)!::write(master, line.data(), line.size());
        }

        Result result;
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* sinks[2] = {&result.out, &result.err};
        int open = 2;
        // Both pipes are drained as data arrives. Reading one to its end first could block for
        // good, with the child stuck on writing to the other pipe once that is full.
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) break;
            for (int i = 0; i < 2; ++i) {
                // A hang-up sets revents even without POLLIN; the read below then returns 0 and
                // the pipe is closed.
                if (fds[i].fd < 0 || !fds[i].revents) continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    // poll skips negative descriptors, so a finished pipe no longer wakes the
                    // loop.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The terminal is closed only after the child was reaped, as closing it earlier would hang
        // up the child's session and could end it with SIGHUP.
        if (master >= 0) ::close(master);
        // A child that exits with 2 gives 2, and one ended by SIGKILL (9) gives 128 + 9 = 137, as
        // a shell would report it.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

    static json parse(const Result& result) {
        // With exceptions turned off, text that isn't JSON gives a discarded value, so the check
        // below can print the text itself. The check does not stop the test; the caller goes on
        // with that value.
        json document = json::parse(result.out, nullptr, false);
        EXPECT_FALSE(document.is_discarded()) << "standard output is not one JSON document:\n" << result.out;
        return document;
    }

    // A JetBrains cache folder: cleaned by default, blocked only by IDEs that never run here.
    std::string addJetBrainsCache(const std::string& name, std::int64_t bytes = 64 * 1024) {
        // The returned path is relative to the tree and not to home, so callers join it with `tree
        // /`.
        const std::string rel = "home/Library/Caches/JetBrains/" + name;
        tree.add({file(rel + "/index/cache.bin", bytes)});
        return rel;
    }
};

TEST_F(CommandLine, RulesListsTheCatalogueWithStoredAndDefaultSwitches) {
    auto settings = ostrel::CleanerSettings{};
    // The stored set replaces the default one instead of adding to it: with only "logs" stored,
    // "montage" counts as switched on. With --defaults the stored set plays no part, as the second
    // row shows.
    settings.disabledRules = {"logs"};
    store().saveSettings(settings);

    struct Row {
        std::vector<std::string> args;
        std::set<std::string> disabled;
    };
    for (const auto& row : {Row{{"rules", "--json"}, {"logs"}},
                            Row{{"rules", "--json", "--defaults"}, {"montage", "android.images", "simulator.runtimes"}}}) {
        const Result result = run(row.args);
        ASSERT_EQ(result.status, 0) << result.err;
        const json rules = parse(result);
        ASSERT_TRUE(rules.is_array());
        ASSERT_EQ(rules.size(), 13u);
        // The order of the list is part of what is checked, and the positions 3, 7 and 9 used
        // below depend on it.
        EXPECT_EQ(rules[0]["id"], "unity.packages");
        EXPECT_EQ(rules[12]["id"], "montage");
        std::set<std::string> disabled;
        for (const auto& rule : rules) {
            EXPECT_EQ(keysOf(rule), (std::set<std::string>{"id", "title", "enabled", "blockedBy"}));
            if (!rule["enabled"].get<bool>()) disabled.insert(rule["id"].get<std::string>());
        }
        EXPECT_EQ(disabled, row.disabled) << row.args.back();
        EXPECT_EQ(rules[3]["blockedBy"], json::array({"com.apple.dt.Xcode"}));
        EXPECT_EQ(rules[7]["blockedBy"].size(), 5u);
        EXPECT_EQ(rules[9]["blockedBy"], json::array());
    }

    const Result text = run({"rules"});
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("[ ] logs"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("[x] xcode.derived"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Xcode"), std::string::npos);
}

TEST_F(CommandLine, ScanJsonHasEveryKeyTimesInUtcAndReplacedBytes) {
    const std::string kept = addJetBrainsCache("Rider2025.2", 256 * 1024);
    // The byte 0xff can't occur in UTF-8, so JSON can't carry this name unchanged. The literal is
    // split because the hex escape would otherwise take the digits of "2024" as its own.
    const std::string odd = addJetBrainsCache("Idea\xff" "2024", 64 * 1024);
    // 2026-01-02T03:04:05.678Z
    const ostrel::TimePoint stamp{std::chrono::milliseconds(1767323045678)};
    // The time is set after the folder is filled, since creating an entry in a folder renews its
    // modification time.
    tree.setTime(kept, stamp);
    tree.add({file("home/Library/Caches/UnityHub/update.zip", 32 * 1024)});
    auto settings = ostrel::CleanerSettings{};
    settings.disabledRules.insert("unityhub.cache");
    store().saveSettings(settings);

    const Result result = run({"scan", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "") << "no progress line off a terminal";
    const json scan = parse(result);
    EXPECT_EQ(keysOf(scan), (std::set<std::string>{"scannedAt", "totalBytes", "selectedBytes", "rules"}));
    EXPECT_TRUE(scan["scannedAt"].is_string());
    // The sample time only supplies the expected length of 24 characters, which includes three
    // digits of milliseconds.
    EXPECT_EQ(scan["scannedAt"].get<std::string>().size(), std::string("2026-12-16T15:04:05.123Z").size());
    EXPECT_EQ(scan["scannedAt"].get<std::string>().back(), 'Z');
    ASSERT_EQ(scan["rules"].size(), 13u);

    std::int64_t total = 0;
    const json* jetBrains = nullptr;
    const json* hub = nullptr;
    for (const auto& rule : scan["rules"]) {
        EXPECT_EQ(keysOf(rule), (std::set<std::string>{"id", "title", "enabled", "blockedReason", "bytes", "items"}));
        EXPECT_TRUE(rule["blockedReason"].is_null());
        EXPECT_TRUE(rule["bytes"].is_number_integer());
        total += rule["bytes"].get<std::int64_t>();
        if (rule["id"] == "jetbrains.cache") jetBrains = &rule;
        if (rule["id"] == "unityhub.cache") hub = &rule;
    }
    ASSERT_TRUE(jetBrains && hub);
    EXPECT_EQ(scan["totalBytes"].get<std::int64_t>(), total);
    // The two sums can only be equal to one rule's bytes because the other enabled rules find
    // nothing in this tree.
    EXPECT_EQ(scan["selectedBytes"].get<std::int64_t>(), (*jetBrains)["bytes"].get<std::int64_t>())
        << "the switched-off hub rule counts in the total only";
    EXPECT_FALSE((*hub)["enabled"].get<bool>());

    const json& items = (*jetBrains)["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(keysOf(items[0]), (std::set<std::string>{"path", "bytes", "modified", "runtimeID"}));
    EXPECT_EQ(items[0]["path"], (tree / kept).string()) << "largest first";
    EXPECT_EQ(items[0]["modified"], "2026-01-02T03:04:05.678Z");
    EXPECT_TRUE(items[0]["runtimeID"].is_null());
    // Only a lower bound is checked, because the space allocated for the same content differs
    // between file systems.
    EXPECT_GE(items[0]["bytes"].get<std::int64_t>(), 256 * 1024);
    // The bytes EF BF BD are the replacement character U+FFFD, which stands in for the one invalid
    // byte.
    EXPECT_EQ(items[1]["path"], (home() / "Library/Caches/JetBrains/Idea\xEF\xBF\xBD" "2024").string());
}

TEST_F(CommandLine, ScanTextShowsMarksSizesAndTotals) {
    addJetBrainsCache("Rider2025.2");
    const Result result = run({"scan"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("[x] JetBrains Cache"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("1 item"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("[ ] Montage Leftovers"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Total "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(", selected "), std::string::npos) << result.out;
}

TEST_F(CommandLine, CleanOffATerminalWithoutYesIsRefusedAndRemovesNothing) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    // Asking for JSON does not count as consent: without a terminal to ask at, both forms need
    // --yes.
    for (const auto& args : {std::vector<std::string>{"clean"}, std::vector<std::string>{"clean", "--json"}}) {
        const Result result = run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("--yes"), std::string::npos) << result.err;
        EXPECT_TRUE(fs::exists(tree / item));
    }
    // The key must be absent and not merely 0, which shows that a refused clean doesn't touch the
    // stored total.
    EXPECT_FALSE(store().contains("lifetimeSaved"));
}

TEST_F(CommandLine, CleanWithYesRemovesByRealBytesAndAddsToTheLifetimeTotal) {
    const std::string plain = addJetBrainsCache("Rider2025.2");
    const std::string odd = addJetBrainsCache("Idea\xff" "2024");
    // Starting from 1000 instead of nothing tells adding from overwriting: the expected total is
    // 1000 + freed.
    store().saveLifetimeSaved(1000);

    const Result result = run({"clean", "--yes", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const json report = parse(result);
    EXPECT_EQ(keysOf(report),
              (std::set<std::string>{"dryRun", "freedBytes", "removed", "failures", "skipped", "lifetimeSaved"}));
    EXPECT_EQ(report["dryRun"], false);
    EXPECT_EQ(report["failures"], json::array());
    EXPECT_EQ(report["skipped"], json::array());
    const std::int64_t freed = report["freedBytes"].get<std::int64_t>();
    EXPECT_GE(freed, 2 * 64 * 1024);
    EXPECT_EQ(report["lifetimeSaved"].get<std::int64_t>(), 1000 + freed);
    EXPECT_EQ(store().loadLifetimeSaved(), 1000 + freed);

    std::set<std::string> removed;
    for (const auto& path : report["removed"]) removed.insert(path.get<std::string>());
    EXPECT_EQ(removed, (std::set<std::string>{(tree / plain).string(),
                                              (home() / "Library/Caches/JetBrains/Idea\xEF\xBF\xBD" "2024").string()}));
    EXPECT_FALSE(fs::exists(tree / plain));
    EXPECT_FALSE(fs::exists(tree / odd)) << "the folder with the invalid byte is removed by its real name";
    // What goes is the entries of the cache folder; the folder that holds them stays.
    EXPECT_TRUE(fs::exists(home() / "Library/Caches/JetBrains"));

    // With nothing left to remove, a clean still succeeds and reports 0 items.
    const Result again = run({"clean", "--yes"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("Removed 0 items"), std::string::npos) << again.out;
}

TEST_F(CommandLine, DryRunRemovesNothingAndLeavesTheLifetimeTotal) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    store().saveLifetimeSaved(777);

    struct Row {
        const char* name;
        std::vector<std::string> args;
        bool storedDryRun;
    };
    // Either source alone makes a dry run: the option with the stored flag off, or the stored flag
    // without the option. Neither row passes --yes, so a dry run is not refused off a terminal as
    // a real clean is.
    for (const auto& row : {Row{"option", {"clean", "--dry-run", "--json"}, false},
                            Row{"stored flag", {"clean", "--json"}, true}}) {
        auto settings = ostrel::CleanerSettings{};
        settings.dryRun = row.storedDryRun;
        store().saveSettings(settings);

        const Result result = run(row.args);
        ASSERT_EQ(result.status, 0) << row.name << ": " << result.err;
        const json report = parse(result);
        EXPECT_EQ(report["dryRun"], true) << row.name;
        EXPECT_GE(report["freedBytes"].get<std::int64_t>(), 64 * 1024) << row.name;
        EXPECT_EQ(report["removed"], json::array({(tree / item).string()})) << row.name;
        EXPECT_EQ(report["lifetimeSaved"].get<std::int64_t>(), 777) << row.name;
        EXPECT_EQ(store().loadLifetimeSaved(), 777) << row.name;
        EXPECT_TRUE(fs::exists(tree / item)) << row.name;
    }
}

TEST_F(CommandLine, UsageErrorsExitTwoAndHelpDocumentsTheExitCodes) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    struct Row {
        std::vector<std::string> args;
        // An empty text is found in any output, so such a row checks only the status and the empty
        // standard output.
        const char* stderrHas;
    };
    for (const auto& row : {
             Row{{}, "subcommand"},
             Row{{"vacuum"}, ""},
             Row{{"scan", "--bogus"}, "--bogus"},
             Row{{"scan", "--scale", "3"}, "--demo"},
             Row{{"scan", "--demo", "--scale", "-1"}, "--scale"},
             Row{{"clean", "--yes", "--only", "jetbrains.cache,nope"}, "valid ids: unity.packages, unity.editor"},
             Row{{"clean", "--yes", "--only"}, "--only"},
         }) {
        const Result result = run(row.args);
        std::string joined;
        for (const auto& a : row.args) joined += a + " ";
        EXPECT_EQ(result.status, 2) << joined << "\n" << result.err;
        EXPECT_NE(result.err.find(row.stderrHas), std::string::npos) << joined << "\n" << result.err;
        EXPECT_EQ(result.out, "") << joined;
    }
    // One unknown id refuses the whole command: "jetbrains.cache,nope" names a valid rule too, and
    // its item is still there.
    EXPECT_TRUE(fs::exists(tree / item));

    for (const auto& args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"clean", "--help"}}) {
        const Result help = run(args);
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Exit status"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("2  usage error"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("removes that folder"), std::string::npos) << help.out;
    }
}

TEST_F(CommandLine, OnlyCleansTheNamedRulesEvenWhenSwitchedOff) {
    const std::string jetBrains = addJetBrainsCache("Rider2025.2");
    // A render leftover: disabled by default, old enough, marked by m.ts.
    tree.add({file("tmp/tmp.render/m.ts", 16 * 1024, 30.0)});
    // The folder's age is set once its file exists, because adding the file would make the folder
    // look new again.
    tree.setAge("tmp/tmp.render", 30.0);

    // Naming a rule does two things: it cleans "montage" although that is switched off, and it
    // leaves out rules that are switched on but not named.
    const Result result = run({"clean", "--yes", "--json", "--only", "montage"});
    ASSERT_EQ(result.status, 0) << result.err;
    const json report = parse(result);
    EXPECT_EQ(report["removed"], json::array({(tmp() / "tmp.render").string()}));
    EXPECT_FALSE(fs::exists(tmp() / "tmp.render"));
    EXPECT_TRUE(fs::exists(tree / jetBrains)) << "an enabled rule that was not named stays";
}

// Whether a child can be started without the rights that let root ignore file modes.
bool canDropOverrideRights() {
    // Other users have no such rights, so there is nothing to drop and file modes already bind
    // them.
    if (::geteuid() != 0) return true;
    const pid_t pid = ::fork();
    // The drop is tried in a short-lived child because a process can't take it back; done here, it
    // would stay with the rest of the tests.
    if (pid == 0) ::_exit(::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(CommandLine, AnItemThatCannotBeRemovedGivesExitOneAndItsMessage) {
    if (!canDropOverrideRights()) GTEST_SKIP() << "running as root without the right to drop capabilities";
    const std::string stuck = addJetBrainsCache("Rider2025.2");
    tree.add({file(stuck + "/locked/keep.bin", 4096)});
    // Mode 0555 lets the folder be listed but forbids removing entries from it, so keep.bin stays,
    // and with it each folder above it.
    ASSERT_EQ(::chmod((tree / stuck / "locked").c_str(), 0555), 0);
    // The second item shows that a failure on one item doesn't stop the removal of another.
    const std::string fine = addJetBrainsCache("Idea2024.3");

    Launch launch;
    launch.withoutOverrideRights = true;
    const Result result = run({"clean", "--yes", "--json"}, launch);
    EXPECT_EQ(result.status, 1) << result.err;
    const json report = parse(result);
    ASSERT_EQ(report["failures"].size(), 1u) << result.out;
    EXPECT_EQ(report["failures"][0]["path"], (tree / stuck).string());
    const std::string message = report["failures"][0]["message"].get<std::string>();
    EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
    EXPECT_EQ(report["removed"], json::array({(tree / fine).string()}));
    EXPECT_TRUE(fs::exists(tree / stuck / "locked/keep.bin"));

    // The locked item is still there, so a second run meets the same failure and shows it as text.
    const Result text = run({"clean", "--yes"}, launch);
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("1 item(s) could not be removed"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Permission denied"), std::string::npos) << text.out;
}

// A process whose name is the Unity editor's on Linux, for as long as the value lives.
class FakeUnity {
public:
    // On Linux the kernel names a process after the file it executes, so sleep is copied to a file
    // called Unity; passing another argv[0] would not change that name. The 120 seconds bound the
    // process's life should the destructor not run.
    explicit FakeUnity(const fs::path& folder) {
        const fs::path program = folder / "Unity";
        fs::copy_file("/bin/sleep", program);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(program.c_str(), "Unity", "120", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Running once the kernel names it after the new program.
        const std::string comm = "/proc/" + std::to_string(pid_) + "/comm";
        // Until its exec, the child still carries the name of the test program. The wait is up to
        // 500 pauses of 2 ms, about a second, and ends as soon as the new name shows.
        for (int i = 0; i < 500 && name(comm) != "Unity\n"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Waiting after the kill reaps the child, so no zombie with the name Unity is left behind for
    // a later test.
    ~FakeUnity() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would kill and reap the same process a second time.
    FakeUnity(const FakeUnity&) = delete;
    FakeUnity& operator=(const FakeUnity&) = delete;

private:
    static std::string name(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // If the file can't be opened the name is empty, which the constructor's loop takes as not
        // running yet.
        if (fd < 0) return {};
        std::string text = readAll(fd);
        ::close(fd);
        return text;
    }
    pid_t pid_ = -1;
};

TEST_F(CommandLine, ARuleBlockedByARunningApplicationIsSkippedAndListed) {
    tree.add({file("home/Library/Unity/cache/packages/com.unity.ugui/pkg.tgz", 64 * 1024),
              dir("bin")});
    const std::string jetBrains = addJetBrainsCache("Rider2025.2");
    const fs::path packages = home() / "Library/Unity/cache/packages";

    // The process must live until the end of the test, since each of the three runs below has to
    // find it.
    FakeUnity unity(tree / "bin");
    const Result scan = run({"scan", "--json"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    const json scanned = parse(scan);
    EXPECT_EQ(scanned["rules"][0]["blockedReason"], "Unity is open");
    EXPECT_GT(scanned["rules"][0]["bytes"].get<std::int64_t>(), 0) << "a blocked rule is still measured";

    const Result result = run({"clean", "--yes", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const json report = parse(result);
    EXPECT_EQ(report["skipped"], json::array({{{"id", "unity.packages"}, {"reason", "Unity is open"}}}))
        << "the editor cache rule found nothing, so it is not listed";
    EXPECT_EQ(report["removed"], json::array({(tree / jetBrains).string()}));
    EXPECT_TRUE(fs::exists(packages));

    // Naming a rule overrides its switch but not its block, and a skipped rule is no failure: the
    // status stays 0.
    const Result named = run({"clean", "--yes", "--only", "unity.packages"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_NE(named.out.find("Skipped Unity Package Cache: Unity is open"), std::string::npos) << named.out;
    EXPECT_NE(named.out.find("Removed 0 items"), std::string::npos) << named.out;
    EXPECT_TRUE(fs::exists(packages));
}

TEST_F(CommandLine, OnATerminalTheCleanAsksAndOnlyYesProceeds) {
    struct Row {
        const char* answer;
        int status;
        bool removed;
    };
    // "n" and a bare Enter both decline, while letter case and surrounding blanks don't matter.
    // The item is added again in each row because an accepted clean removes it.
    for (const auto& row : {Row{"n", 2, false}, Row{"", 2, false}, Row{"YES", 0, true}, Row{" y ", 0, true}}) {
        const std::string item = addJetBrainsCache("Rider2025.2");
        Launch launch;
        launch.input = Input::terminal;
        launch.answer = row.answer;
        // Standard input is the only terminal here; both outputs are pipes, and the question is
        // asked all the same.
        const Result result = run({"clean"}, launch);
        EXPECT_EQ(result.status, row.status) << '"' << row.answer << "\"\n" << result.err;
        EXPECT_NE(result.err.find("This removes 1 item and frees"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("JetBrains Cache"), std::string::npos) << result.err;
        EXPECT_EQ(fs::exists(tree / item), !row.removed) << '"' << row.answer << '"';
    }
}

TEST_F(CommandLine, DemoRunsWorkOnTheirOwnTreeAndRemoveIt) {
    const Result scan = run({"scan", "--demo", "--scale", "1", "--json"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    const json scanned = parse(scan);
    EXPECT_GT(scanned["totalBytes"].get<std::int64_t>(), 0);
    for (const auto& rule : scanned["rules"]) {
        for (const auto& item : rule["items"]) {
            // Items with a runtimeID are left out of the path check; every other item has to lie
            // in the demo's own folder.
            if (!item["runtimeID"].is_null()) continue;
            // Searching backwards from position 0 can only match at the start, so this tests for a
            // prefix.
            EXPECT_EQ(item["path"].get<std::string>().rfind(tmp().string() + "/TarnwickDemo-", 0), 0u) << item;
        }
    }
    EXPECT_TRUE(fs::is_empty(tmp())) << "the demo tree is removed when the scan ends";

    const Result clean = run({"clean", "--demo", "--scale", "1", "--yes", "--json"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    const json report = parse(clean);
    EXPECT_GT(report["freedBytes"].get<std::int64_t>(), 0);
    EXPECT_FALSE(report["removed"].empty());
    EXPECT_TRUE(fs::is_empty(tmp())) << "the demo tree is removed when the clean ends";
}

}  // namespace
