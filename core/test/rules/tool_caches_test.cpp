// The caches that their own tools clean, with the real tools where this machine has them (npm,
// pnpm, Yarn, pip, Go) filled offline, and stand-ins for the ones it cannot run (uv, Homebrew, the
// Docker daemon): the freed figure is what left the folder, a busy tool skips its rule at once, a
// hanging command is ended, and a cache whose tool is gone is removed by the engine itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <set>

#include "RunProgram.h"
#include "StandIn.h"
#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"
#include "platform/Platform.h"
#include "platform/ProcessFiles.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;

namespace {

const fs::path kPackageTools = QUILLMERE_PACKAGE_TOOLS;

void writeFile(const fs::path& path, std::int64_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(bytes), 'x');
}

// A home with the Linux layout, whose tools are looked for only in `bin` of the tree and in the
// folders given; processes and their files are the machine's own.
struct ToolHome {
    TempTree tree;
    CleanerEnvironment env;
    CleanerSettings settings;
    /// The tool processes this test started: others of the machine (a build elsewhere) are not its.
    std::shared_ptr<std::set<std::int64_t>> ours = std::make_shared<std::set<std::int64_t>>();

    explicit ToolHome(const std::vector<fs::path>& toolFolders = {}) {
        env = tree.environment();
        env.platform = OperatingSystem::Linux;
        std::string path = (tree / "bin").string();
        for (const auto& folder : toolFolders) path += ":" + folder.string();
        env.variables["PATH"] = path;
        env.variables["XDG_CACHE_HOME"] = (env.home / ".cache").string();
        env.processNamed = [ours = ours](const std::vector<std::string>& names) -> std::optional<RunningProcess> {
            for (auto& process : platform::runningProcessesNamed(names))
                if (ours->contains(process.pid)) return process;
            return std::nullopt;
        };
        env.inUseBy = [](const std::vector<std::string>& places) { return platform::processesUsing(places); };
        settings.disabledRules.clear();
        settings.ownerCommandSeconds = 60;
    }

    fs::path home(const std::string& rel) const { return env.home / rel; }
    std::vector<std::string> variables() const {
        return {"HOME=" + env.home.string(), "XDG_CACHE_HOME=" + env.home.string() + "/.cache",
                "PATH=" + env.variables.at("PATH")};
    }
    RuleScan scan(const std::string& id) const { return Cleaner{env, settings}.scanOne(*Rules::byID(id)); }
    CleanReport clean(const std::vector<RuleScan>& scans) const { return Cleaner{env, settings}.clean(scans); }
};

std::int64_t sizeOf(const fs::path& path) { return measure(path).value_or(0); }

std::vector<fs::path> urls(const RuleScan& scan) {
    std::vector<fs::path> out;
    for (const auto& item : scan.items) out.push_back(item.url);
    return out;
}

// Cleans `scan` and checks that every command succeeded and booked exactly what its folder lost.
CleanReport cleanAndCheckFreed(const ToolHome& home, const RuleScan& scan, const std::vector<std::string>& commands) {
    std::vector<std::int64_t> before;
    for (const auto& item : scan.items) before.push_back(sizeOf(item.url));
    const auto report = home.clean({scan});
    EXPECT_TRUE(report.failures.empty()) << (report.failures.empty() ? "" : report.failures[0].message);
    EXPECT_EQ(report.commands.size(), commands.size());
    std::int64_t lost = 0;
    for (std::size_t i = 0; i < report.commands.size() && i < commands.size(); ++i) {
        const auto& run = report.commands[i];
        EXPECT_EQ(run.command, commands[i]);
        EXPECT_EQ(run.status, 0) << run.command << ": " << run.output;
        EXPECT_FALSE(run.timedOut);
        const std::int64_t change = before[i] - sizeOf(run.url);
        EXPECT_EQ(run.freedBytes, change) << run.url;
        EXPECT_GT(change, 0) << run.url;
        lost += change;
    }
    EXPECT_EQ(report.freedBytes, lost);
    return report;
}

// A small package as a tarball, made by npm itself.
fs::path packedPackage(const ToolHome& home) {
    const fs::path package = home.tree / "left-pad-local";
    fs::create_directories(package);
    std::ofstream(package / "package.json") << R"({"name":"left-pad-local","version":"1.0.0","main":"index.js"})";
    std::ofstream(package / "index.js") << "module.exports = " << std::string(40000, '1') << ";\n";
    const auto packed = runProgram({"/bin/sh", "-c", "cd '" + package.string() + "' && npm pack --silent"}, home.variables());
    EXPECT_EQ(packed.status, 0) << packed.out;
    return package / "left-pad-local-1.0.0.tgz";
}

}  // namespace

TEST(ToolCaches, NpmCleansItsCacheWithItsOwnCommand) {
    ToolHome home({"/usr/bin"});
    const fs::path tarball = packedPackage(home);
    const auto added = runProgram({"/usr/bin/npm", "cache", "add", tarball.string()}, home.variables());
    ASSERT_EQ(added.status, 0) << added.out;

    const auto scan = home.scan("npm.cache");
    ASSERT_EQ(urls(scan), std::vector<fs::path>{home.home(".npm/_cacache")});
    EXPECT_EQ(scan.items[0].note, "Up to this much: npm cache clean --force decides what it removes.");
    cleanAndCheckFreed(home, scan, {"npm cache clean --force"});
}

TEST(ToolCaches, PnpmPrunesOnlyWhatNoProjectLinksTo) {
    ToolHome home({kPackageTools, "/usr/bin"});
    ASSERT_TRUE(fs::exists(kPackageTools / "pnpm")) << "run scripts/setup.sh";
    const fs::path tarball = packedPackage(home);
    const fs::path project = home.tree / "project";
    fs::create_directories(project);
    std::ofstream(project / "package.json")
        << R"({"name":"project","version":"1.0.0","dependencies":{"left-pad-local":"file:)" << tarball.string() << "\"}}";
    const auto installed = runProgram(
        {"/bin/sh", "-c", "cd '" + project.string() + "' && '" + (kPackageTools / "pnpm").string() + "' install --offline"},
        home.variables());
    ASSERT_EQ(installed.status, 0) << installed.out;
    // The project goes: its packages in the store are referenced no more.
    fs::remove_all(project);

    const auto scan = home.scan("pnpm.store");
    ASSERT_EQ(urls(scan), std::vector<fs::path>{home.home(".local/share/pnpm/store")});
    cleanAndCheckFreed(home, scan, {"pnpm store prune"});
    EXPECT_TRUE(fs::is_directory(home.home(".local/share/pnpm/store"))) << "the store itself stays";
}

TEST(ToolCaches, YarnCleansItsCache) {
    ToolHome home({kPackageTools, "/usr/bin"});
    ASSERT_TRUE(fs::exists(kPackageTools / "yarn")) << "run scripts/setup.sh";
    // Yarn run as the system's administrator keeps a system-wide cache unless told otherwise.
    home.env.variables["YARN_CACHE_FOLDER"] = home.home(".cache/yarn").string();
    const fs::path tarball = packedPackage(home);
    const fs::path project = home.tree / "project";
    fs::create_directories(project);
    std::ofstream(project / "package.json")
        << R"({"name":"project","version":"1.0.0","dependencies":{"left-pad-local":"file:)" << tarball.string() << "\"}}";
    auto variables = home.variables();
    variables.push_back("YARN_CACHE_FOLDER=" + home.home(".cache/yarn").string());
    const auto installed = runProgram(
        {"/bin/sh", "-c", "cd '" + project.string() + "' && '" + (kPackageTools / "yarn").string() + "' install --offline"},
        variables);
    ASSERT_EQ(installed.status, 0) << installed.out;

    const auto scan = home.scan("yarn.cache");
    ASSERT_EQ(urls(scan), std::vector<fs::path>{home.home(".cache/yarn")});
    cleanAndCheckFreed(home, scan, {"yarn cache clean"});
}

TEST(ToolCaches, PipPurgesItsCache) {
    ToolHome home({"/usr/bin"});
    // The layout pip keeps: HTTP responses and wheels it built.
    writeFile(home.home(".cache/pip/http/a/b/c/d/e/0123456789abcdef"), 30000);
    writeFile(home.home(".cache/pip/wheels/ab/cd/left_pad-1.0-py3-none-any.whl"), 20000);
    const auto scan = home.scan("pip.cache");
    ASSERT_EQ(urls(scan), std::vector<fs::path>{home.home(".cache/pip")});
    cleanAndCheckFreed(home, scan, {"pip cache purge"});
}

namespace {

// A module proxy in a folder, serving example.com/dep v1.0.0, and the module fetched from it and a
// program built, so that Go fills both of its caches without the network.
void fillGoCaches(const ToolHome& home) {
    const fs::path proxy = home.tree / "proxy/example.com/dep/@v";
    fs::create_directories(proxy);
    std::ofstream(proxy / "list") << "v1.0.0\n";
    std::ofstream(proxy / "v1.0.0.info") << R"({"Version":"v1.0.0"})";
    std::ofstream(proxy / "v1.0.0.mod") << "module example.com/dep\n";
    const auto zipped = runProgram(
        {"/usr/bin/python3", "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
         "    z.writestr('example.com/dep@v1.0.0/go.mod', 'module example.com/dep\\n')\n"
         "    z.writestr('example.com/dep@v1.0.0/dep.go', 'package dep\\n\\nconst Text = \"' + 'x' * 30000 + '\"\\n')\n",
         (proxy / "v1.0.0.zip").string()});
    ASSERT_EQ(zipped.status, 0) << zipped.out;
    auto variables = home.variables();
    variables.insert(variables.end(), {"GOPROXY=file://" + (home.tree / "proxy").string(), "GOSUMDB=off",
                                       "GOFLAGS=-mod=mod", "GOTOOLCHAIN=local"});
    const auto downloaded = runProgram({"/usr/bin/go", "mod", "download", "example.com/dep@v1.0.0"}, variables);
    ASSERT_EQ(downloaded.status, 0) << downloaded.out;
    const fs::path program = home.tree / "hello";
    fs::create_directories(program);
    std::ofstream(program / "go.mod") << "module hello\n\ngo 1.19\n";
    std::ofstream(program / "main.go") << "package main\n\nimport \"fmt\"\n\nfunc main() { fmt.Println(\"hi\") }\n";
    const auto built = runProgram({"/bin/sh", "-c", "cd '" + program.string() + "' && go build -o /dev/null ."}, variables);
    ASSERT_EQ(built.status, 0) << built.out;
}

}  // namespace

TEST(ToolCaches, GoCleansItsModuleAndBuildCaches) {
    ToolHome home({"/usr/bin"});
    fillGoCaches(home);
    if (HasFatalFailure()) return;
    struct stat st {};
    ASSERT_EQ(::stat(home.home("go/pkg/mod/example.com/dep@v1.0.0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "Go writes its modules read-only";

    auto scan = home.scan("go.caches");
    std::sort(scan.items.begin(), scan.items.end(), [](const CleanItem& a, const CleanItem& b) { return a.url < b.url; });
    ASSERT_EQ(urls(scan), (std::vector<fs::path>{home.home(".cache/go-build"), home.home("go/pkg/mod")}));
    cleanAndCheckFreed(home, scan, {"go clean -cache", "go clean -modcache"});
    EXPECT_FALSE(fs::exists(home.home("go/pkg/mod/example.com")));
}

// With Go gone, its caches are the engine's to remove: read-only folders inside them are made
// writable first, and nothing outside them is changed. Bound by permissions, as a user is.
TEST(ToolCaches, AStaleGoModuleCacheIsRemovedWholeReadOnlyFoldersAndAll) {
    ToolHome home;
    TempTree& tree = home.tree;
    tree.add({file("home/go/pkg/mod/example.com/dep@v1.0.0/dep.go", 30000),
              file("home/go/pkg/mod/cache/download/example.com/dep/@v/v1.0.0.zip", 20000),
              file("home/go/pkg/keep/notes.txt", 100), file("home/.cache/go-build/ab/abcdef-d", 5000),
              file("home/.cache/go-build/README", 10)});
    for (const char* folder : {"home/go/pkg/mod/example.com/dep@v1.0.0", "home/go/pkg/mod/example.com",
                               "home/go/pkg/mod/cache/download/example.com/dep/@v", "home/.cache/go-build/ab",
                               "home/go/pkg/keep"})
        fs::permissions(tree / folder, fs::perms(0555));
    const auto scan = home.scan("go.caches");
    ASSERT_EQ(scan.items.size(), 2u);
    EXPECT_EQ(scan.items[0].note, "go is not installed: its leftover cache is removed as it is.");

    const std::string out = runBoundByPermissions([&] {
        const auto report = home.clean({scan});
        std::string text = "freed " + std::to_string(report.freedBytes);
        for (const auto& failure : report.failures) text += "\nfailed " + failure.message;
        return text;
    });
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(tree / "home/go/pkg/mod"));
    EXPECT_TRUE(fs::is_directory(tree / "home/.cache/go-build")) << "too shallow to remove: emptied";
    EXPECT_TRUE(fs::is_empty(tree / "home/.cache/go-build"));
    struct stat keep {};
    ASSERT_EQ(::stat((tree / "home/go/pkg/keep").c_str(), &keep), 0);
    EXPECT_EQ(keep.st_mode & 07777, 0555u) << "a read-only folder outside the item stays as it was";
    EXPECT_TRUE(fs::exists(tree / "home/go/pkg/keep/notes.txt"));
    for (const char* folder : {"home/go/pkg/keep"}) fs::permissions(tree / folder, fs::perms(0755));
}

// uv cannot run here: a stand-in answers "cache prune" by removing what it finds unused.
TEST(ToolCaches, UvPrunesThroughItsOwnCommandStandIn) {
    ToolHome home;
    writeFile(home.home(".cache/uv/archive-v0/old/lib.py"), 40000);
    writeFile(home.home(".cache/uv/archive-v0/used/lib.py"), 10000);
    writeStandIn(home.tree / "bin", "uv",
                 "[ \"$1 $2\" = \"cache prune\" ] || exit 2\nrm -r \"$HOME/.cache/uv/archive-v0/old\"\necho Removed 1 file\n");
    const auto scan = home.scan("uv.cache");
    ASSERT_EQ(urls(scan), std::vector<fs::path>{home.home(".cache/uv")});
    const auto report = cleanAndCheckFreed(home, scan, {"uv cache prune"});
    EXPECT_EQ(report.commands[0].output, "Removed 1 file\n");
    EXPECT_TRUE(fs::exists(home.home(".cache/uv/archive-v0/used/lib.py")));
}

namespace {

// Homebrew cannot run here. The stand-in answers "--cache" by running `cacheAnswer` (by default
// its usual answer: HOMEBREW_CACHE, else the usual folder), noting each time it is asked in
// `asked`; its dry run lists `old` (with a size of its own that is not believed), and the clean
// removes it.
fs::path writeBrewStandIn(const ToolHome& home, const fs::path& old,
                          const std::string& cacheAnswer = "echo \"${HOMEBREW_CACHE:-$HOME/.cache/Homebrew}\"") {
    const fs::path asked = home.tree / "asked";
    writeStandIn(home.tree / "bin", "brew",
                 "if [ \"$1\" = --cache ]; then\necho asked >> '" + asked.string() + "'\n" + cacheAnswer +
                     "\nexit $?\nfi\n"
                     "[ \"$1 $2\" = \"cleanup --prune=all\" ] || exit 2\n"
                     "if [ \"$3\" = \"-n\" ]; then echo \"Would remove: " + old.string() + " (4GB)\"; "
                     "echo 'Would remove: /opt/elsewhere/Cellar/wget/1.21 (9GB)'; exit 0; fi\n"
                     "rm \"" + old.string() + "\"\necho \"Removing: " + old.string() + "\"\n");
    return asked;
}

std::size_t linesIn(const fs::path& file) {
    std::ifstream in(file);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
}

}  // namespace

TEST(ToolCaches, HomebrewOffersWhatItsDryRunListsMeasuredHere) {
    ToolHome home;
    const fs::path old = home.home(".cache/Homebrew/downloads/0a1b--wget-1.21.tar.gz");
    writeFile(old, 60000);
    writeFile(home.home(".cache/Homebrew/downloads/2c3d--wget-1.24.tar.gz"), 30000);
    const fs::path asked = writeBrewStandIn(home, old);
    const auto scan = home.scan("homebrew.cache");
    ASSERT_EQ(urls(scan), std::vector<fs::path>{home.home(".cache/Homebrew")});
    EXPECT_EQ(scan.items[0].bytes, sizeOf(old));
    EXPECT_EQ(scan.items[0].note, "What brew cleanup --prune=all -n lists; brew cleanup --prune=all removes it.");
    EXPECT_TRUE(scan.kept.empty()) << "the usual folder needs no word";
    EXPECT_EQ(linesIn(asked), 1u);
    cleanAndCheckFreed(home, scan, {"brew cleanup --prune=all"});
}

// A cache that HOMEBREW_CACHE moved is where brew says it is: found, cleaned and measured there,
// and the usual folder is left alone. Brew is asked once for the whole scan.
TEST(ToolCaches, HomebrewCacheMovedByItsVariableIsFoundAndCleanedThere) {
    ToolHome home;
    const fs::path moved = home.home("big/brew-cache");
    home.env.variables["HOMEBREW_CACHE"] = moved.string();
    const fs::path old = moved / "downloads/0a1b--wget-1.21.tar.gz";
    writeFile(old, 60000);
    writeFile(moved / "downloads/2c3d--wget-1.24.tar.gz", 30000);
    const fs::path usual = home.home(".cache/Homebrew/downloads/5e6f--curl-8.0.tar.gz");
    writeFile(usual, 20000);
    const fs::path asked = writeBrewStandIn(home, old);

    const auto scans = Cleaner{home.env, home.settings}.scan({*Rules::byID("homebrew.cache")}).get();
    ASSERT_EQ(scans.size(), 1u);
    const auto& scan = scans[0];
    ASSERT_EQ(urls(scan), std::vector<fs::path>{moved});
    EXPECT_EQ(scan.items[0].bytes, sizeOf(old));
    EXPECT_EQ(scan.kept, std::vector<std::string>{"Homebrew's cache is ~/big/brew-cache, as brew --cache answers."});
    EXPECT_EQ(linesIn(asked), 1u);
    cleanAndCheckFreed(home, scan, {"brew cleanup --prune=all"});
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(usual));
}

// Whatever brew answers is checked before it is used; an answer that fails falls back to the usual
// folder, and the scan says why.
TEST(ToolCaches, HomebrewAnswersThatFailTheChecksFallBackToTheUsualFolder) {
    ToolHome home;
    const fs::path old = home.home(".cache/Homebrew/downloads/0a1b--wget-1.21.tar.gz");
    writeFile(old, 60000);
    const fs::path real = home.home("big/real");
    writeFile(real / "downloads/x.tar.gz", 5000);
    fs::create_symlink(real, home.home("big/link"));
    fs::create_directories(home.home("big/open"));
    fs::permissions(home.home("big/open"), fs::perms(0777));
    const fs::path outside = home.tree / "outside/Homebrew";
    writeFile(outside / "downloads/y.tar.gz", 5000);
    const fs::path answer = home.tree / "answer";
    const fs::path status = home.tree / "status";
    writeBrewStandIn(home, old, "cat '" + answer.string() + "'\nexit $(cat '" + status.string() + "')");
    struct Row {
        const char* name;
        std::string answer;
        int status;
        std::string why;
    } rows[] = {
        {"empty", "", 0, "it is empty"},
        {"relative", "big/real\n", 0, "it is not an absolute path"},
        {"two lines", real.string() + "\n" + real.string() + "\n", 0, "it is not one line"},
        {"a NUL inside", real.string() + std::string(1, '\0') + "x\n", 0, "it is not one line"},
        {"huge", "/" + std::string(5000, 'a') + "\n", 0, "it is too long"},
        {"outside every root", outside.string() + "\n", 0, "lies outside the folders cleaned here"},
        {"a link", home.home("big/link").string() + "\n", 0, "~/big/link is a link"},
        {"others may change it", home.home("big/open").string() + "\n", 0, "may be changed by its group or other users"},
        {"the whole machine", "/\n", 0, "it is the whole machine (/)"},
        {"missing", home.home("big/none").string() + "\n", 0, "it does not exist"},
        {"failed", real.string() + "\n", 1, "failed (exit status 1)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(answer, std::ios::binary | std::ios::trunc) << row.answer;
        std::ofstream(status, std::ios::trunc) << row.status << "\n";
        const auto scan = home.scan("homebrew.cache");
        EXPECT_EQ(urls(scan), std::vector<fs::path>{home.home(".cache/Homebrew")});
        ASSERT_EQ(scan.kept.size(), 1u);
        EXPECT_NE(scan.kept[0].find(row.why), std::string::npos) << scan.kept[0];
        EXPECT_TRUE(scan.kept[0].starts_with("brew --cache ")) << scan.kept[0];
        EXPECT_TRUE(scan.kept[0].ends_with("Homebrew's cache is looked for in ~/.cache/Homebrew.")) << scan.kept[0];
    }
    fs::permissions(home.home("big/open"), fs::perms(0755));
}

// A brew that never answers where its cache is gets the short bound, and only it is ended.
TEST(ToolCaches, HomebrewThatHangsOnItsCacheQuestionIsEndedAndTheUsualFolderUsed) {
    ToolHome home;
    home.settings.ownerCommandSeconds = 1;
    const fs::path old = home.home(".cache/Homebrew/downloads/0a1b--wget-1.21.tar.gz");
    writeFile(old, 60000);
    const fs::path pipe = makeNeverWrittenPipe(home.tree / "never");
    const fs::path pidFile = home.tree / "brew.pid";
    writeBrewStandIn(home, old, "echo $$ > '" + pidFile.string() + "'\nread x < '" + pipe.string() + "'");
    const auto started = std::chrono::steady_clock::now();
    const auto scan = home.scan("homebrew.cache");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(urls(scan), std::vector<fs::path>{home.home(".cache/Homebrew")});
    EXPECT_EQ(scan.kept, std::vector<std::string>{"brew --cache gave no answer within 1 s and was ended: Homebrew's "
                                                  "cache is looked for in ~/.cache/Homebrew."});
    std::ifstream in(pidFile);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid);
    // Killed at the bound; its parent's reaper may take a moment to collect it.
    for (const auto until = std::chrono::steady_clock::now() + 5s;
         !processEnded(pid) && std::chrono::steady_clock::now() < until;) {
    }
    EXPECT_TRUE(processEnded(pid));
}

// Cancel reaches a tool the scan waits on: brew asked for its cache, or running its dry run, is
// ended as soon as the scan is stopped, not at the bound a minute later, so that a scan begun
// right after finds no brew of ours still running and skips nothing for it.
TEST(ToolCaches, AStoppedScanEndsTheToolItWaitsOn) {
    struct Row {
        const char* what;
        const char* hangsOn;  // the first argument that the stand-in hangs on
    } rows[] = {{"the cache question", "--cache"}, {"the dry run", "cleanup"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ToolHome home;
        ASSERT_EQ(home.settings.ownerCommandSeconds, 60);
        writeFile(home.home(".cache/Homebrew/downloads/0a1b--wget-1.21.tar.gz"), 60000);
        const fs::path pipe = makeNeverWrittenPipe(home.tree / "never");
        const fs::path pidFile = home.tree / "brew.pid";
        writeStandIn(home.tree / "bin", "brew",
                     std::string("if [ \"$1\" = ") + row.hangsOn + " ]; then echo $$ > '" + pidFile.string() +
                         "'; read x < '" + pipe.string() + "'; fi\n"
                         "[ \"$1\" = --cache ] && echo \"$HOME/.cache/Homebrew\"\nexit 0\n");
        std::atomic<bool> stop{false};
        auto scanned = Cleaner{home.env, home.settings}.scan({*Rules::byID("homebrew.cache")}, {}, &stop);
        pid_t pid = 0;
        // Until the stand-in says it waits (or the scan ended without asking it, which fails below).
        while (pid == 0 && scanned.wait_for(0s) != std::future_status::ready) {
            std::ifstream in(pidFile);
            if (!(in >> pid)) pid = 0;
        }
        ASSERT_NE(pid, 0) << "brew was not asked";
        stop.store(true);
        ASSERT_EQ(scanned.wait_for(5s), std::future_status::ready) << "the scan waited for the tool's bound";
        scanned.get();
        EXPECT_TRUE(processEnded(pid));
    }
}

// The Docker daemon cannot run here: the stand-in answers the three commands used. Only what is
// older than the threshold goes, and never volumes, images or containers.
TEST(ToolCaches, DockerPrunesTheBuildCacheOlderThanTheThreshold) {
    ToolHome home;
    const fs::path root = home.tree / "docker-root";
    fs::create_directories(root);
    writeStandIn(home.tree / "bin", "docker",
                 "case \"$1 $2\" in\n"
                 "'info --format') echo '" + root.string() + "' ;;\n"
                 "'system df') printf 'Images\\t2GB\\nBuild Cache\\t1.5GB\\nLocal Volumes\\t3GB\\n' ;;\n"
                 "'builder prune') echo \"pruned: $*\" ;;\n"
                 "*) exit 2 ;;\nesac\n");
    auto scan = home.scan("docker.buildcache");
    ASSERT_EQ(urls(scan), std::vector<fs::path>{root});
    EXPECT_EQ(scan.items[0].bytes, 1500000000);
    EXPECT_NE(scan.items[0].note.find("virtual disk does not shrink"), std::string::npos);
    const auto report = home.clean({scan});
    ASSERT_EQ(report.commands.size(), 1u);
    EXPECT_EQ(report.commands[0].command, "docker builder prune --force --filter until=720h");
    EXPECT_EQ(report.commands[0].output, "pruned: builder prune --force --filter until=720h\n");
    EXPECT_TRUE(report.failures.empty());
}

// A tool that is running, as a process of any of its names, skips its rule with the reason, at
// scan time and again when the clean begins; nothing of it is run.
TEST(ToolCaches, ARunningToolSkipsItsRule) {
    ToolHome home;
    const fs::path pipe = makeNeverWrittenPipe(home.tree / "never");
    const fs::path ran = home.tree / "ran";
    struct Row {
        const char* rule;
        const char* process;  // a name of the tool's processes
        const char* tool;     // as the reason names it
        std::vector<std::string> cache;
    } rows[] = {
        {"npm.cache", "npx", "npm", {".npm/_cacache/index-v5/x"}},
        {"pnpm.store", "pnpm", "pnpm", {".local/share/pnpm/store/v3/files/x"}},
        {"yarn.cache", "yarn", "yarn", {".cache/yarn/v6/x"}},
        {"pip.cache", "pip3", "pip", {".cache/pip/http/x"}},
        {"uv.cache", "uvx", "uv", {".cache/uv/archive-v0/x"}},
        {"go.caches", "go", "go", {"go/pkg/mod/cache/x"}},
        {"homebrew.cache", "brew", "brew", {".cache/Homebrew/downloads/x"}},
        {"cargo.registry", "rustc", "cargo", {".cargo/registry/cache/index.crates.io-1/serde-1.0.crate"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        for (const auto& rel : row.cache) writeFile(home.home(rel), 5000);
        home.tree.setAge("home/" + row.cache.front(), 400);
        writeStandIn(home.tree / "bin", row.tool, "touch '" + ran.string() + "'\n");
        const fs::path busy = writeStandIn(home.tree / "busy", row.process, "echo ready\nread x < \"$1\"\n");
        RunningStandIn running(busy, {pipe.string()});
        ASSERT_EQ(running.firstLine(), "ready");
        home.ours->insert(running.pid());
        const std::string reason = std::string(row.tool) + " is running (pid " + std::to_string(running.pid()) + ")";
        const auto scan = home.scan(row.rule);
        ASSERT_FALSE(scan.items.empty());
        EXPECT_EQ(scan.blockedReason, reason);
        // Started since the scan: the clean finds it before running anything.
        RuleScan unblocked = scan;
        unblocked.blockedReason.reset();
        const auto report = home.clean({unblocked});
        ASSERT_EQ(report.skipped.size(), 1u);
        EXPECT_EQ(report.skipped[0].reason, reason);
        EXPECT_TRUE(report.commands.empty());
        EXPECT_FALSE(fs::exists(ran)) << "not even a dry run while it runs";
        EXPECT_TRUE(fs::exists(home.home(row.cache.front())));
        fs::remove(ran);
    }
}

// A command that hangs is ended at the bound, and only it; one that fails is that item's failure.
// Either way the clean goes on with the next rule.
TEST(ToolCaches, AHangingOrFailingCommandFailsItsItemNotTheClean) {
    ToolHome home;
    home.settings.ownerCommandSeconds = 1;
    const fs::path pipe = makeNeverWrittenPipe(home.tree / "never");
    writeFile(home.home(".npm/_cacache/index-v5/x"), 5000);
    writeFile(home.home(".cache/pip/http/x"), 5000);
    writeFile(home.home(".cache/uv/archive-v0/x"), 5000);
    writeStandIn(home.tree / "bin", "npm", "read x < '" + pipe.string() + "'\n");
    writeStandIn(home.tree / "bin", "pip", "echo 'ERROR: the cache is on fire' >&2\nexit 1\n");
    writeStandIn(home.tree / "bin", "uv", "rm -r \"$HOME/.cache/uv/archive-v0\"\n");
    const fs::path bystanderProgram = writeStandIn(home.tree / "other", "bystander", "echo ready\nread x < \"$1\"\n");
    RunningStandIn bystander(bystanderProgram, {pipe.string()});
    ASSERT_EQ(bystander.firstLine(), "ready");

    const auto scans = std::vector<RuleScan>{home.scan("npm.cache"), home.scan("pip.cache"), home.scan("uv.cache")};
    const auto started = std::chrono::steady_clock::now();
    const auto report = home.clean(scans);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_EQ(report.failures[0].url, home.home(".npm/_cacache"));
    EXPECT_EQ(report.failures[0].message, "npm cache clean --force was still running after 1 s and was ended");
    EXPECT_EQ(report.failures[1].message,
              "Command failed: pip cache purge (exit status 1): ERROR: the cache is on fire");
    ASSERT_EQ(report.commands.size(), 3u);
    EXPECT_TRUE(report.commands[0].timedOut);
    EXPECT_EQ(report.commands[1].status, 1);
    EXPECT_EQ(report.removed, std::vector<fs::path>{home.home(".cache/uv")});
    EXPECT_GT(report.freedBytes, 0);
    EXPECT_TRUE(bystander.running());
}

// What a scan of the tool caches costs against du -s over the same folders is printed by
// bench/tool_caches.sh; here only that a found tool that cannot be trusted is never run.
TEST(ToolCaches, AToolFoundWhereOthersMayWriteIsNeverRun) {
    ToolHome home;
    writeFile(home.home(".npm/_cacache/index-v5/x"), 5000);
    const fs::path ran = home.tree / "ran";
    writeStandIn(home.tree / "bin", "npm", "touch '" + ran.string() + "'\n");
    fs::permissions(home.tree / "bin", fs::perms(0777));
    const auto scan = home.scan("npm.cache");
    ASSERT_TRUE(scan.blockedReason);
    EXPECT_NE(scan.blockedReason->find("is writable by others"), std::string::npos) << *scan.blockedReason;
    RuleScan unblocked = scan;
    unblocked.blockedReason.reset();
    const auto report = home.clean({unblocked});
    EXPECT_FALSE(fs::exists(ran));
    EXPECT_TRUE(fs::exists(home.home(".npm/_cacache/index-v5/x")));
    EXPECT_EQ(report.skipped.size(), 1u);
    fs::permissions(home.tree / "bin", fs::perms(0755));
}
