// The runner of tools' own clean commands: finding a tool only where it can be trusted, the time
// bound that ends a hanging command and nothing else, and telling a busy tool without waiting on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "StandIn.h"
#include "TempTree.h"
#include "engine/OwnerCommand.h"
#include "ostrel/Cleaner.h"
#include "platform/Platform.h"
#include "platform/ProcessFiles.h"
#include "platform/ProcessRunner.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;

namespace {

// The first line of `text` that starts with `prefix`, without the prefix.
std::string lineAfter(const std::string& text, const std::string& prefix) {
    const auto at = text.find(prefix);
    if (at == std::string::npos) return {};
    const auto end = text.find('\n', at);
    return text.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size());
}

}  // namespace

// Hanging in the ways tools hang: waiting on a pipe with its output still open, or after closing
// it; each time with a helper of its own that must go with it, while a bystander started by the
// same test keeps running.
TEST(OwnerRunner, EndsAHangingCommandAtTheBoundAndOnlyIt) {
    TempTree tree;
    const fs::path pipe = makeNeverWrittenPipe(tree / "never");
    const fs::path bystanderProgram = writeStandIn(tree / "bin", "bystander", "echo ready\nread x < \"$1\"\n");
    RunningStandIn bystander(bystanderProgram, {pipe.string()});
    ASSERT_EQ(bystander.firstLine(), "ready");

    struct Row {
        const char* what;
        const char* body;
    } rows[] = {
        {"waits with its output open", "read x < \"$1\" &\necho helper $!\nread y < \"$1\"\n"},
        {"waits after closing its output", "read x < \"$1\" &\necho helper $!\nexec >&- 2>&-\nread y < \"$1\"\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path tool = writeStandIn(tree / "bin", "hangs", row.body);
        const auto started = std::chrono::steady_clock::now();
        const auto run = platform::runBounded(tool.string(), {pipe.string()}, 1s);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(run.started);
        EXPECT_TRUE(run.timedOut);
        EXPECT_EQ(run.result.status, -1);
        EXPECT_GE(took, 1s);
        EXPECT_LT(took, 3s);
        const std::string helper = lineAfter(run.result.output, "helper ");
        ASSERT_FALSE(helper.empty()) << run.result.output;
        // The helper was in the tool's own group: it was ended too (its parent reaps it).
        while (!processEnded(std::stoi(helper))) {
        }
        EXPECT_TRUE(bystander.running());
    }
}

TEST(OwnerRunner, KeepsStatusAndBothOutputsAndSaysWhenItCouldNotStart) {
    TempTree tree;
    const fs::path tool = writeStandIn(tree / "bin", "tool", "echo out\necho err >&2\nexit 3\n");
    const auto run = platform::runBounded(tool.string(), {}, 10s);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.result.status, 3);
    EXPECT_NE(run.result.output.find("out\n"), std::string::npos);
    EXPECT_NE(run.result.output.find("err\n"), std::string::npos);

    const auto missing = platform::runBounded((tree / "bin/none").string(), {}, 10s);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.result.status, -1);

    // More than the limit keeps the end, where a tool says what went wrong.
    const fs::path chatty = writeStandIn(tree / "bin", "chatty", "i=0\nwhile [ $i -lt 3000 ]; do echo line$i; i=$((i+1)); done\necho last words\n");
    const auto cut = platform::runBounded(chatty.string(), {}, 10s, nullptr, 1024);
    EXPECT_TRUE(cut.outputCut);
    EXPECT_EQ(cut.result.output.size(), 1024u);
    EXPECT_TRUE(cut.result.output.ends_with("last words\n"));
}

TEST(OwnerRunner, RunsTheToolWithTheEnvironmentsHomeAndVariablesAndNoInput) {
    TempTree tree;
    auto env = tree.environment();
    env.variables["PATH"] = (tree / "bin").string();
    env.variables["XDG_CACHE_HOME"] = (env.home / ".cache").string();
    const fs::path tool = writeStandIn(tree / "bin", "tool", "echo \"$HOME|$XDG_CACHE_HOME\"\nread x; echo \"read:$?\"\n");
    const auto variables = owner::toolEnvironment(env);
    const auto run = platform::runBounded(tool.string(), {}, 10s, &variables);
    EXPECT_EQ(run.result.output, env.home.string() + "|" + (env.home / ".cache").string() + "\nread:1\n");
}

// PATH comes from outside: a tool found where someone else could have put it is never run.
TEST(OwnerRunner, FindsATrustedToolOnPathOrInTheUsualPlacesOnly) {
    TempTree tree;
    auto env = tree.environment();
    const auto tool = [&](const std::string& folder) { return writeStandIn(tree / folder, "npm", "exit 0\n"); };
    struct Row {
        const char* what;
        std::string path;
        std::function<void()> arrange;
        std::string found;       // relative to the tree, empty when none is run
        std::string passedOver;  // a part of the reason, empty when nothing was passed over
    } rows[] = {
        {"on PATH", (tree / "a").string(), [&] { tool("a"); }, "a/npm", ""},
        {"first on PATH wins", (tree / "a").string() + ":" + (tree / "b").string(), [&] { tool("a"); tool("b"); }, "a/npm", ""},
        {"relative and empty entries are skipped", "bin::.", [&] { tool("bin"); }, "", ""},
        {"in ~/.local/bin", "", [&] { tool("home/.local/bin"); }, "home/.local/bin/npm", ""},
        {"folder writable by others",
         (tree / "open").string() + ":" + (tree / "b").string(),
         [&] { tool("open"); fs::permissions(tree / "open", fs::perms(0777)); tool("b"); }, "b/npm", "is writable by others"},
        {"executable writable by others", (tree / "c").string(),
         [&] { fs::permissions(tool("c"), fs::perms(0757)); }, "", "is writable by others"},
        {"another user's executable", (tree / "d").string(),
         [&] { ASSERT_EQ(::chown(tool("d").c_str(), 65534, 65534), 0); }, "", "belongs to another user"},
        {"a link into a folder others may write to", (tree / "e").string(),
         [&] {
             tool("drop");
             fs::permissions(tree / "drop", fs::perms(0777));
             fs::create_directories(tree / "e");
             fs::create_symlink(tree / "drop/npm", tree / "e/npm");
         },
         "", "is writable by others"},
        {"nowhere", (tree / "none").string(), [] {}, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const char* folder : {"a", "b", "bin", "open", "c", "d", "drop", "e", "home/.local/bin"}) {
            std::error_code ignored;
            fs::permissions(tree / folder, fs::perms(0755), ignored);
            fs::remove_all(tree / folder, ignored);
        }
        row.arrange();
        env.variables["PATH"] = row.path;
        const auto found = owner::findTool(env, "npm");
        EXPECT_EQ(found.path, row.found.empty() ? fs::path() : tree / row.found);
        if (row.passedOver.empty()) EXPECT_EQ(found.passedOver, "");
        else EXPECT_NE(found.passedOver.find(row.passedOver), std::string::npos) << found.passedOver;
        EXPECT_EQ(found.installed(), !row.found.empty() || !row.passedOver.empty());
    }
    EXPECT_FALSE(owner::findTool(env, "../npm").installed());
}

// A tool that runs, or holds its lock, is never waited for: the reason names it at once.
TEST(OwnerRunner, ABusyToolIsToldWithoutWaitingOnIt) {
    TempTree tree({dir("home/.cache/uv"), file("home/.cache/uv/.lock", 0)});
    auto env = tree.environment();
    env.processNamed = [](const std::vector<std::string>& names) { return platform::runningProcessNamed(names); };
    env.inUseBy = [](const std::vector<std::string>& places) { return platform::processesUsing(places); };
    const OwnerCommand uv{"uv", {"uv", "uvx"}, {".lock"}, {{"", {"cache", "prune"}}}};
    const std::vector<fs::path> folders{env.home / ".cache/uv"};
    const fs::path pipe = makeNeverWrittenPipe(tree / "never");

    EXPECT_EQ(owner::busyReason(env, uv, folders), std::nullopt);
    {
        const fs::path uvx = writeStandIn(tree / "bin", "uvx", "echo ready\nread x < \"$1\"\n");
        RunningStandIn running(uvx, {pipe.string()});
        ASSERT_EQ(running.firstLine(), "ready");
        EXPECT_EQ(owner::busyReason(env, uv, folders), "uv is running (pid " + std::to_string(running.pid()) + ")");
    }
    {
        // Another program holds uv's lock, as a uv started under another name would.
        const fs::path holder = writeStandIn(tree / "bin", "holder",
                                             "exec 9<\"$2\"\nflock -x 9 || exit 1\necho ready\nread x < \"$1\"\n");
        RunningStandIn holding(holder, {pipe.string(), (env.home / ".cache/uv/.lock").string()});
        ASSERT_EQ(holding.firstLine(), "ready");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(owner::busyReason(env, uv, folders),
                  "uv's lock ~/.cache/uv/.lock is held by holder (pid " + std::to_string(holding.pid()) + ")");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
    EXPECT_EQ(owner::busyReason(env, uv, folders), std::nullopt);
}

TEST(OwnerRunner, ToolProcessesAreToldByNameExecutableOrScript) {
    const std::vector<std::string> names{"npm", "pip"};
    struct Row {
        const char* listed;
        const char* executable;
        std::string arguments;
        bool tool;
    } rows[] = {
        {"npm", "/usr/bin/node", std::string("npm\0install", 11), true},
        {"node", "/usr/bin/node", std::string("node\0/usr/lib/node_modules/npm/bin/npm", 39), true},
        {"python3", "/usr/bin/python3.11", std::string("python3\0-m\0pip\0install", 22), true},
        {"python3", "/usr/bin/python3.11", std::string("python3\0/usr/bin/pip", 20), true},
        {"vim", "/usr/bin/vim", std::string("vim\0npm", 7), false},
        {"python3", "/usr/bin/python3.11", std::string("python3\0-m\0venv", 15), false},
        {"npm-helper", "/opt/npm-helper", std::string("npm-helper", 10), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(platform::isToolProcess(names, row.listed, row.executable, row.arguments), row.tool) << row.listed;
}

// A dry run may list a folder and also what lies in it, or one place twice: each byte counts once.
// "a b" sorts between "a" and "a/big", so a check of only the previous place would count "a/big".
TEST(OwnerRunner, ADryRunsListingCountsEachByteOnce) {
    TempTree tree({file("cache/a/big", 40000), file("cache/a/small", 9000), file("cache/a b/other", 20000),
                   file("cache/c", 5000), file("elsewhere/x", 7000)});
    const auto bytes = [](const fs::path& path) { return measure(path).value_or(0); };
    const std::string listing = "Would remove: " + (tree / "cache/a").string() + " (3GB)\n" +
                                "Would remove: " + (tree / "cache/a b").string() + "\n" +
                                "Would remove: " + (tree / "cache/a/big").string() + " (2GB)\n" +
                                "Would remove: " + (tree / "cache/c").string() + "\n" +
                                "Would remove: " + (tree / "cache/c").string() + "\n" +
                                "Would remove: " + (tree / "cache").string() + "\n" +
                                "Would remove: " + (tree / "elsewhere/x").string() + "\n" + "Removing: nothing\n";
    EXPECT_EQ(owner::listedBytes(listing, tree / "cache"),
              bytes(tree / "cache/a") + bytes(tree / "cache/a b") + bytes(tree / "cache/c"));
}
