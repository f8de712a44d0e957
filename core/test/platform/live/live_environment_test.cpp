// The environment bound to this machine: folders, clock, running applications and the tool runner.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"
#include "platform/ProcessRunner.h"

// POSIX leaves this declaration to the program. Handing it to posix_spawn gives the child the
// environment of the test.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace ostrel {
namespace {

// Sets (or with nullptr unsets) one environment variable for the life of the value.
class ScopedEnv {
public:
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // pointer that getenv returned. The environment belongs to the whole process, so no other
    // thread may read it while a value is being set or restored.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // Puts back the earlier state, telling a variable that was empty from one that was not set.
    // Several values in one scope are undone in reverse order, so even two for the same name end
    // at the first state.
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    // A copy would restore the variable a second time, possibly over a later change.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    // Without a value when the variable was not set before.
    std::optional<std::string> old_;
};

TEST(LiveEnvironment, TwoReadsASecondApartDifferOnlyInTheirTime) {
    const auto first = CleanerEnvironment::live();
    std::this_thread::sleep_for(1s);
    const auto second = CleanerEnvironment::live();

    const auto gap = second.now - first.now;
    // The clock is read anew by each call. The upper bound leaves two seconds of slack for a busy
    // machine.
    EXPECT_GE(gap, 1s);
    EXPECT_LT(gap, 3s);
    EXPECT_EQ(first.home, second.home);
    EXPECT_EQ(first.tempDir, second.tempDir);
    EXPECT_EQ(first.scratchRoot, second.scratchRoot);
    EXPECT_TRUE(first.home.is_absolute());
    EXPECT_TRUE(first.tempDir.is_absolute());
    // Both are callables that must be set on any system, even where the tool behind simctl is
    // absent.
    ASSERT_TRUE(first.isRunning);
    ASSERT_TRUE(first.simctl);
}

#if defined(__linux__)
TEST(LiveEnvironment, FoldersComeFromAbsoluteVariablesElseTheSystem) {
    // The same value is expected with and without TMPDIR, so the scratch folder follows the user
    // id and not the variable.
    const std::string scratch = "/tmp/claude-" + std::to_string(::getuid());
    {
        ScopedEnv home("HOME", "/srv/somebody");
        // The two trailing slashes must be gone from the result.
        ScopedEnv tmp("TMPDIR", "/var/tmp/x//");
        const auto env = CleanerEnvironment::live();
        EXPECT_EQ(env.home, "/srv/somebody");
        EXPECT_EQ(env.tempDir, "/var/tmp/x");
        EXPECT_EQ(env.scratchRoot, scratch);
    }
    // Unset, empty and relative are all treated alike. The cast gives the null pointer the same
    // type as the strings, without which the list would have no single element type.
    for (const char* notAbsolute : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(notAbsolute ? notAbsolute : "(unset)");
        ScopedEnv home("HOME", notAbsolute);
        ScopedEnv tmp("TMPDIR", notAbsolute);
        const auto env = CleanerEnvironment::live();
        EXPECT_TRUE(env.home.is_absolute()) << env.home;  // from the password database
        EXPECT_EQ(env.tempDir, "/tmp");
        EXPECT_EQ(env.scratchRoot, scratch);
    }
}

TEST(LiveEnvironment, LinuxLayoutWithTheToolVariablesTheFindersHonour) {
    // The Rider cache lies where XDG_CACHE_HOME points and the IntelliJ one in the default
    // ~/.cache. Only the first may be found, so the variable replaces the default instead of
    // adding to it.
    test::TempTree tree{test::file("home/Android/Sdk/system-images/android-34/default/x86_64/system.img"),
                        test::file("elsewhere/cache/JetBrains/Rider2025.2/index/i.dat"),
                        test::file("home/.cache/JetBrains/IntelliJIdea2024.3/index/i.dat")};
    ScopedEnv home("HOME", (tree / "home").c_str());
    ScopedEnv cache("XDG_CACHE_HOME", (tree / "elsewhere/cache").c_str());
    ScopedEnv sdk("ANDROID_HOME", "relative/sdk");  // not absolute: the default SDK folder counts
    // Unset for the test, so that a value from the machine's own setup cannot change the result.
    ScopedEnv sdkRoot("ANDROID_SDK_ROOT", nullptr);
    ScopedEnv unrelated("QUILLMERE_UNRELATED", "/x");
    const auto env = CleanerEnvironment::live();

    EXPECT_EQ(env.platform, OperatingSystem::Linux);
    EXPECT_EQ(env.variables.at("XDG_CACHE_HOME"), (tree / "elsewhere/cache").native());
    // The relative value is carried along as it is; rejecting it is left to the finder, which
    // falls back to the default SDK folder below.
    EXPECT_EQ(env.variables.at("ANDROID_HOME"), "relative/sdk");
    EXPECT_FALSE(env.variables.contains("ANDROID_SDK_ROOT"));
    // Only variables that the finders use are copied, not the whole environment.
    EXPECT_FALSE(env.variables.contains("QUILLMERE_UNRELATED"));
    EXPECT_FALSE(env.variables.contains("HOME"));  // the home folder has its own field

    const CleanerSettings settings;
    EXPECT_EQ(Rules::jetBrainsCache().find(env, settings),
              std::vector<fs::path>{tree / "elsewhere/cache/JetBrains/Rider2025.2"});
    EXPECT_EQ(Rules::androidSystemImages().find(env, settings),
              std::vector<fs::path>{tree / "home/Android/Sdk/system-images/android-34/default/x86_64"});
    // A rule can be absent from a platform altogether, apart from whether it would find anything.
    EXPECT_FALSE(Rules::available(Rules::xcodeDerivedData(), env));
}

// Starts a copy of `program` under the name `name` with these arguments, and kills it at the end.
class FakeProcess {
public:
    // The program is copied, so that the executable itself bears the wanted name. Copying throws
    // if the name is already taken, so two processes of one name need separate folders. The
    // arguments are taken by value because posix_spawn wants writable pointers, which must stay
    // valid until it returns.
    FakeProcess(const fs::path& folder, const char* program, const std::string& name, std::vector<std::string> args) {
        const fs::path exe = folder / name;
        fs::copy_file(program, exe);
        fs::permissions(exe, fs::perms::owner_all);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (auto& arg : args) argv.push_back(arg.data());
        // The argument list ends with a null pointer, as exec requires.
        argv.push_back(nullptr);
        // After a failed start the id is unspecified, so it is set back to the value that means no
        // process.
        if (::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~FakeProcess() { stop(); }
    FakeProcess(const FakeProcess&) = delete;
    FakeProcess& operator=(const FakeProcess&) = delete;
    bool started() const { return pid_ > 0; }
    // Waiting after the kill removes the child from the process table, so that a check right after
    // this no longer finds it. May be called repeatedly: the id is cleared, and a later call
    // cannot hit a process that was given the same number.
    void stop() {
        // This guard matters beyond tidiness: kill with -1 would signal every process the user is
        // allowed to signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A copy of sleep under the name Unity, the process name of the Unity editor on Linux.
struct FakeUnity : FakeProcess {
    // The 300 seconds bound its life should the test die before it can stop the process.
    explicit FakeUnity(const fs::path& folder) : FakeProcess(folder, "/bin/sleep", "Unity", {"300"}) {}
};

TEST(LiveEnvironment, AProcessNamedUnityBlocksTheUnityCacheRulesUntilItExits) {
    test::TempTree tree;
    // Taken before the process starts and used until after it ends, which shows that isRunning
    // looks at the process table on each call instead of remembering an answer.
    const auto live = CleanerEnvironment::live();
    const std::string unity(BundleID::unityEditor);
    ASSERT_FALSE(live.isRunning(unity)) << "a Unity process is already running on this machine";

    FakeUnity process(tree.root());
    ASSERT_TRUE(process.started());
    EXPECT_TRUE(live.isRunning(unity));
    // Identifiers are matched exactly: a different case, a trailing space, a shortened form or the
    // bare process name does not count.
    for (const char* other : {"com.unity3d.unityeditor5.x", "COM.UNITY3D.UNITYEDITOR5.X", "com.unity3d.UnityEditor",
                              "com.unity3d.UnityEditor5.x ", "Unity", "", "com.apple.dt.Xcode"}) {
        EXPECT_FALSE(live.isRunning(other)) << other;
    }

    // Only the process check is live. The folders come from the temporary tree, so the scans do
    // not look at the user's real caches.
    auto env = tree.environment();
    env.isRunning = live.isRunning;
    const Cleaner cleaner{env, CleanerSettings{}};
    for (const auto* rule : {&Rules::unityPackageCache(), &Rules::unityEditorCache()}) {
        EXPECT_EQ(cleaner.scanOne(*rule).blockedReason, "Unity is open") << rule->id;
    }
    // An open Unity blocks its own rules and not those of other tools.
    EXPECT_EQ(cleaner.scanOne(Rules::xcodeDerivedData()).blockedReason, std::nullopt);

    process.stop();
    // The same cleaner is asked again, so a block lifts without a new environment being made.
    EXPECT_FALSE(live.isRunning(unity));
    EXPECT_EQ(cleaner.scanOne(Rules::unityPackageCache()).blockedReason, std::nullopt);
}
#endif

#ifdef __linux__
// A shell named java that waits on a pipe nobody opens, with Gradle's daemon main class among its
// arguments: it counts as a Gradle daemon; the same shell without the class does not.
TEST(LiveEnvironment, AJavaProcessRunningGradlesDaemonClassBlocksTheSdkRule) {
    test::TempTree tree;
    const auto live = CleanerEnvironment::live();
    const std::string daemon(BundleID::gradleDaemon);
    ASSERT_FALSE(live.isRunning(daemon)) << "a Gradle daemon already runs on this machine";
    const fs::path fifo = tree / "never-opened";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading blocks until someone opens it for writing, so the shell hangs in
    // its own built-in command. No second program replaces it or runs beside it, and the process
    // keeps its name and arguments.
    const std::string wait = "read x < '" + fifo.native() + "'";

    // Both processes need an executable called java, hence a folder for each.
    fs::create_directories(tree / "other");
    FakeProcess plainJava(tree / "other", "/bin/sh", "java", {"-c", wait, "org.example.Main"});
    ASSERT_TRUE(plainJava.started());
    EXPECT_FALSE(live.isRunning(daemon));

    // Words after the command string only fill the shell's $0 and $1. They have no effect on what
    // it does, but they stand in the argument list that the check reads.
    FakeProcess gradle(tree.root(), "/bin/sh", "java",
                       {"-c", wait, "org.gradle.launcher.daemon.bootstrap.GradleDaemon", "8.2"});
    ASSERT_TRUE(gradle.started());
    bool seen = false;  // the shell may not have started yet
    // Tries for up to 200 times 10 ms, about two seconds, and stops at the first hit.
    for (int i = 0; i < 200 && !seen; ++i, ::usleep(10000)) seen = live.isRunning(daemon);
    EXPECT_TRUE(seen);

    auto env = tree.environment();
    env.isRunning = live.isRunning;
    const Cleaner cleaner{env, CleanerSettings{}};
    for (const auto* rule : {&Rules::androidSdkVersions(), &Rules::gradleWrapper(), &Rules::gradleCaches()})
        EXPECT_EQ(cleaner.scanOne(*rule).blockedReason, "A Gradle daemon is open") << rule->id;
    gradle.stop();
    EXPECT_FALSE(live.isRunning(daemon));
}

// Shells named java with the main classes of a Gradle build run without a daemon and of Android
// Studio started by its script: each blocks the rules of its tool while it runs.
TEST(LiveEnvironment, AGradleBuildWithoutADaemonAndAndroidStudioStartedAsJavaBlockTheirRules) {
    // One row is one way to start a tool: the identifier it should count as, the words on its
    // command line, the rules it must block and the reason they must give.
    struct Row {
        std::string_view bundleID;
        std::vector<std::string> arguments;
        std::vector<const CleanRule*> rules;
        const char* reason;
    };
    const std::vector<const CleanRule*> gradleRules{&Rules::androidSdkVersions(), &Rules::gradleWrapper(),
                                                    &Rules::gradleCaches()};
    // Gradle appears twice, started through the wrapper and directly, and both must end in the
    // same identifier and reason.
    const Row rows[] = {
        {BundleID::gradleClient, {"-Dorg.gradle.appname=gradlew", "org.gradle.wrapper.GradleWrapperMain", "--no-daemon"},
         gradleRules, "A Gradle build is open"},
        {BundleID::gradleClient, {"org.gradle.launcher.GradleMain", "assemble"}, gradleRules, "A Gradle build is open"},
        {BundleID::androidStudio, {"-Didea.platform.prefix=AndroidStudio", "com.intellij.idea.Main"},
         {&Rules::androidSdkVersions(), &Rules::androidSystemImages()}, "Android Studio is open"},
    };
    const auto live = CleanerEnvironment::live();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.front());
        const std::string id(row.bundleID);
        ASSERT_FALSE(live.isRunning(id)) << id << " already runs on this machine";
        // A new tree for each row, because the pipe and the copied executable would otherwise
        // already exist.
        test::TempTree tree;
        const fs::path fifo = tree / "never-opened";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> arguments{"-c", "read x < '" + fifo.native() + "'"};
        // Placed after the command string, so that words beginning with a dash are not taken as
        // options of the shell.
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        FakeProcess java(tree.root(), "/bin/sh", "java", arguments);
        ASSERT_TRUE(java.started());
        bool seen = false;  // the shell may not have started yet
        for (int i = 0; i < 200 && !seen; ++i, ::usleep(10000)) seen = live.isRunning(id);
        EXPECT_TRUE(seen);

        auto env = tree.environment();
        env.platform = OperatingSystem::Linux;
        env.isRunning = live.isRunning;
        const Cleaner cleaner{env, CleanerSettings{}};
        for (const auto* rule : row.rules) EXPECT_EQ(cleaner.scanOne(*rule).blockedReason, row.reason) << rule->id;
        // Stopped before the next row, which may use the same identifier and begins by asserting
        // that nothing runs under it.
        java.stop();
        EXPECT_FALSE(live.isRunning(id));
    }
}
#endif

TEST(LiveEnvironment, UnknownOrMisspelledIdentifiersAreNeverRunning) {
    const auto live = CleanerEnvironment::live();
    // The list mixes an empty string, unknown identifiers, known ones in the wrong case, and names
    // of processes that commonly do run.
    for (const char* id : {"", "com.example.nothing", "com.jetbrains.webstorm", "COM.GOOGLE.ANDROID.STUDIO",
                           "com.apple.dt.xcode", "sh", "init"}) {
        EXPECT_FALSE(live.isRunning(id)) << id;
    }
}

TEST(LiveEnvironment, IsRunningIsSafeFromManyThreadsAtOnce) {
    const auto live = CleanerEnvironment::live();
    std::vector<std::thread> threads;
    std::atomic<int> running{0};
    for (int i = 0; i < 8; ++i) {
        // All threads share the one environment and call the same isRunning object, with no lock
        // around it.
        threads.emplace_back([&] {
            for (const auto& [id, name] : BundleID::names())
                if (live.isRunning(id)) ++running;
        });
    }
    for (auto& t : threads) t.join();
    // If each of the 8 threads counts the same k applications, the sum is 8k. With one application
    // open and one thread missing it, the sum would be 7 and the remainder 7.
    EXPECT_EQ(running.load() % 8, 0);  // every thread saw the same (normally empty) answer
}

// ---- The tool runner, against stand-in scripts --------------------------------------------

class ToolRunner : public ::testing::Test {
protected:
    // The stream is a temporary that closes at the end of its statement. That has to happen before
    // the script is run, since a file still open for writing may be refused for execution. A
    // repeated name overwrites the earlier script, which the tests with rows rely on.
    fs::path script(const std::string& name, const std::string& body) {
        const fs::path path = tree.root() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    // Made anew for each test, and the scripts go away with it.
    test::TempTree tree;
};

TEST_F(ToolRunner, OutputLargerThanAPipeBufferIsReadWhole) {
    // 1 MiB of output, far beyond the 64 KiB a pipe holds, and a final marker.
    const auto tool = script("big", "head -c 1048576 /dev/zero | tr '\\0' 'x'; printf END");
    // The output has to be read while the tool is still writing. Waiting for its exit first would
    // block both sides once the pipe is full.
    const auto result = platform::runTool(tool, {});
    EXPECT_EQ(result.status, 0);
    // The length is asserted first, because substr throws when its start lies past the end.
    ASSERT_EQ(result.output.size(), 1048576u + 3);
    EXPECT_EQ(result.output.find_first_not_of('x'), 1048576u);
    EXPECT_EQ(result.output.substr(1048576), "END");
}

TEST_F(ToolRunner, MuchOutputOnStandardErrorDoesNotStall) {
    // Sends 4 MiB to standard error, which is not part of the result by default. If it went into a
    // pipe that nobody empties, the tool would never reach its last command.
    const auto tool = script("noisy", "head -c 4194304 /dev/zero >&2; printf done");
    const auto result = platform::runTool(tool, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "done");
}

TEST_F(ToolRunner, ExitStatusIsReturnedWithTheOutput) {
    struct Row {
        const char* body;
        std::int32_t status;
        const char* output;
    };
    // A tool ended by a signal reports 128 plus the signal's number, here 137, as a shell would,
    // and what it printed before that is kept.
    for (const Row& row : {Row{"printf partial; exit 1", 1, "partial"},
                           Row{"printf '{}'; exit 0", 0, "{}"},
                           Row{"exit 42", 42, ""},
                           Row{"printf gone; kill -9 $$", 128 + 9, "gone"}}) {
        SCOPED_TRACE(row.body);
        const auto result = platform::runTool(script("status", row.body), {});
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.output, row.output);
    }
}

// A bounded run ends a tool that outlives its bound or prints past its cap (only that child, by its
// own id), and gives what a tool that cannot be started gives; one within both gives its output.
TEST_F(ToolRunner, ABoundedRunEndsAToolThatOverrunsItsTimeOrOutput) {
    using namespace std::chrono_literals;
    struct Row {
        const char* body;
        std::size_t cap;
        std::int32_t status;
        const char* output;
    };
    // In the first two rows the output is empty although something was printed: a run that is cut
    // short gives no partial result. The exec makes the sleeping program the child itself, so
    // ending that one process leaves no orphan behind.
    for (const Row& row : {Row{"printf early; exec sleep 600", 1024, -1, ""},
                           Row{"head -c 65536 /dev/zero", 1024, -1, ""},
                           Row{"printf quick; exit 3", 1024, 3, "quick"}}) {
        SCOPED_TRACE(row.body);
        const auto result = platform::runToolWithin(script("bounded", row.body), {}, 300ms, row.cap);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.output, row.output);
    }
}

TEST_F(ToolRunner, StandardErrorJoinsTheOutputOnlyWhenAsked) {
    const auto tool = script("both", "printf out; printf ' err' >&2");
    EXPECT_EQ(platform::runTool(tool, {}).output, "out");
    // One shell writes the two parts one after the other, so their order in the joined output is
    // fixed.
    EXPECT_EQ(platform::runTool(tool, {}, platform::ToolErrors::inOutput).output, "out err");
}

// The command line blocks its interrupt signals in every thread; a tool it starts must still be
// stoppable by them, and must not wait for input from the user's terminal.
TEST_F(ToolRunner, AToolGetsNoBlockedSignalsAndNoInput) {
    // A new process inherits the signal mask of the thread that starts it, so blocking SIGTERM
    // here would reach the tool unless the runner resets the mask.
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    // With the signal still blocked, the shell would outlive its own kill and print the word.
    const auto stopped = platform::runTool(script("term", "kill -TERM $$; printf survived"), {});
    // The cat command ends at once only if its input is empty; otherwise it would wait for someone
    // to type.
    const auto input = platform::runTool(script("reads", "cat; printf end"), {});
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // The mask is already restored at this point, so a failed check cannot leave the signal
    // blocked for later tests.
    EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.output;
    EXPECT_EQ(input.output, "end");
}

TEST_F(ToolRunner, AToolThatCannotStartGivesMinusOneAndNoOutput) {
    const fs::path notExecutable = tree.root() / "plain";
    std::ofstream(notExecutable) << "#!/bin/sh\necho hi\n";
    // Three ways to fail at the start: no such file, a file without execute permission, and a
    // folder. The caller sees the same result for each.
    for (const fs::path& tool : {tree.root() / "missing", notExecutable, tree.root()}) {
        SCOPED_TRACE(tool);
        const auto result = platform::runTool(tool, {"runtime", "list", "-j"});
        EXPECT_EQ(result.status, -1);
        EXPECT_TRUE(result.output.empty());
    }
}

TEST_F(ToolRunner, SimctlWordComesFirstAndArgumentsPassUnchanged) {
    // The brackets make the borders of each argument visible, so that an empty one still shows as
    // [].
    const auto tool = script("echoargs", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
    const auto simctl = platform::simctlRunner(tool);
    // Binds the path of the tool and gives back a callable that puts the word simctl before the
    // arguments of each call.
    EXPECT_EQ(simctl({}).output, "[simctl]");
    EXPECT_EQ(simctl({"runtime", "list", "-j"}).output, "[simctl][runtime][list][-j]");
    // No shell sees the words: spaces, quotes and metacharacters arrive as they were.
    EXPECT_EQ(simctl({"runtime", "delete", "a b; touch x", "$HOME", "'\"", ""}).output,
              "[simctl][runtime][delete][a b; touch x][$HOME]['\"][]");
    EXPECT_FALSE(fs::exists(tree.root() / "x"));
}

TEST_F(ToolRunner, ManyThreadsRunToolsAtOnce) {
    // The word serves as the format string of printf, which works because it holds just digits and
    // a dash.
    const auto tool = script("who", "printf \"$1\"");
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value, since the loop variable changes while the thread runs.
        // The rest is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            for (int k = 0; k < 10; ++k) {
                // Each of the 80 words is different, so output that ended up with the wrong caller
                // would be noticed.
                const std::string word = std::to_string(i) + "-" + std::to_string(k);
                const auto result = platform::runTool(tool, {word});
                if (result.status == 0 && result.output == word) ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 80);
}

TEST(LiveEnvironment, SimctlWithoutTheToolGivesMinusOne) {
    // Where xcrun is installed the call would reach the real tool and its answer could not be
    // predicted.
    if (fs::exists("/usr/bin/xcrun")) GTEST_SKIP() << "this machine has the simulator tool";
    // The callable exists without the tool and answers like any tool that cannot start, so callers
    // need no separate check.
    const auto result = CleanerEnvironment::live().simctl({"runtime", "list", "-j"});
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(result.output.empty());
}

}  // namespace
}  // namespace ostrel
