#pragma once
// The command as a child process for the command-line tests: the built binary runs on a synthetic
// tree, with HOME, TMPDIR and the settings store pointing into that tree.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SystemHooks.h"
#include "TempTree.h"
#include "PreferencesFile.h"
#include "quillmere/PreferencesStore.h"

namespace quillmere::test {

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
    std::optional<std::string> answer;   ///< a line typed at the terminal at once; none: nothing typed
    bool withoutOverrideRights = false;  ///< a root child loses the rights that ignore file modes (Linux)
    std::optional<std::filesystem::path> home;        ///< another home folder than the tree's
    std::optional<std::filesystem::path> output;      ///< a file for standard output instead of a pipe
    std::optional<std::filesystem::path> stateHome;   ///< XDG_STATE_HOME (unset: the history is below home)
    bool errorTerminal = false;  ///< standard error is a pseudo-terminal, read like the pipe it replaces
};

inline int closeOnExec(int fd) {
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

// The built command as a running child process whose output can be read as it comes.
class Child {
public:
    Child(std::vector<std::string> args, std::vector<std::string> env, const Launch& launch) {
        args.insert(args.begin(), QUILLMERE_BINARY);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        int out[2] = {-1, -1}, err[2];
        if ((!launch.output && ::pipe(out) != 0) || (!launch.errorTerminal && ::pipe(err) != 0))
            throw std::runtime_error("pipe");
        if (launch.errorTerminal) {
            err[0] = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (err[0] < 0 || ::grantpt(err[0]) != 0 || ::unlockpt(err[0]) != 0) throw std::runtime_error("pty");
            err[1] = ::open(::ptsname(err[0]), O_RDWR | O_NOCTTY);
            if (err[1] < 0) throw std::runtime_error("pty");
        }
        for (int fd : {out[0], out[1], err[0], err[1]}) closeOnExec(fd);
        std::string slaveName;
        if (launch.input == Input::terminal) {
            master_ = closeOnExec(::posix_openpt(O_RDWR | O_NOCTTY));
            if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("pty");
            slaveName = ::ptsname(master_);
        }
        const std::string outputName = launch.output ? launch.output->string() : "";

        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            int in = -1;
            if (launch.input == Input::terminal) {
                ::setsid();
                in = ::open(slaveName.c_str(), O_RDWR);
            } else {
                in = ::open("/dev/null", O_RDONLY);
            }
            const int stdoutFd = launch.output ? ::open(outputName.c_str(), O_WRONLY) : out[1];
            ::dup2(in, STDIN_FILENO);
            ::dup2(stdoutFd, STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            if (launch.withoutOverrideRights && !ostrel::test::dropOverrideRights() && ::geteuid() == 0) ::_exit(125);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (out[1] >= 0) ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (master_ >= 0 && launch.answer) {
            const std::string line = *launch.answer + "\n";
            (void)!::write(master_, line.data(), line.size());
        }
    }

    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        finish();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /// Reads the output as it comes until standard error holds `text`; false when it ended first.
    bool waitForErr(const std::string& text) {
        while (result_.err.find(text) == std::string::npos)
            if (!pump()) return false;
        return true;
    }

    const std::string& err() const { return result_.err; }
    void signal(int sig) const { ::kill(pid_, sig); }

    /// Reads everything left and waits for the process to end.
    Result finish() {
        while (pump()) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (master_ >= 0) ::close(master_);
        master_ = -1;
        result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result_;
    }

    /// The same, but a process still running after `limit` is killed first, and `*killed` says so.
    Result finishWithin(std::chrono::milliseconds limit, bool* killed) {
        using namespace std::chrono;
        *killed = false;
        const auto deadline = steady_clock::now() + limit;
        while (out_ >= 0 || err_ >= 0) {
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
            if (left <= 0) {
                ::kill(pid_, SIGKILL);
                *killed = true;
                break;
            }
            if (!pump(static_cast<int>(left))) break;
        }
        return finish();
    }

private:
    // One round of reading, waiting at most `timeoutMs` (-1: for as long as it takes); false once
    // both outputs are closed.
    bool pump(int timeoutMs = -1) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        std::string* sinks[2] = {&result_.out, &result_.err};
        int* owners[2] = {&out_, &err_};
        if (out_ < 0 && err_ < 0) return false;
        if (::poll(fds, 2, timeoutMs) < 0) return errno == EINTR;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                *owners[i] = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int master_ = -1;
    Result result_;
};

// A folder tree whose home/, tmp/ and config/ folders are the child's HOME, TMPDIR and
// XDG_CONFIG_HOME, so neither the user's caches nor their settings are ever touched.
class CommandLine : public ::testing::Test {
protected:
    ostrel::test::TempTree tree{ostrel::test::dir("home"), ostrel::test::dir("tmp"), ostrel::test::dir("config")};

    std::filesystem::path home() const { return tree / "home"; }
    std::filesystem::path tmp() const { return tree / "tmp"; }
    std::filesystem::path storePath() const { return tree / "config" / "quillmere" / "preferences.conf"; }
    std::filesystem::path storeFile() const { return storePath(); }
    ::quillmere::store::PreferencesStore store() const { return ::quillmere::store::PreferencesStore(storeFile()); }
    std::int64_t storedTotal() const { return store().readLifetimeSaved().total.value_or(-1); }
    void storeTotal(std::int64_t bytes) const {
        const auto stored = store().readLifetimeSaved().total;
        ASSERT_TRUE(stored);
        ASSERT_FALSE(store().addToLifetimeSaved(bytes - *stored).problem);
    }
    std::optional<std::string> storeSettings(const ostrel::CleanerSettings& settings) const {
        return store().updateSettings([&](ostrel::CleanerSettings& stored) { stored = settings; }).problem;
    }
    /// Stores "settings" as `rawValue` is written in the preferences file ("@ByteArray(...)" for bytes).
    void storeRawSettings(const std::string& rawValue) const {
        std::string why;
        auto file = ::quillmere::store::detail::PreferencesFile::read(storePath(), why);
        ASSERT_TRUE(file) << why;
        std::filesystem::create_directories(storePath().parent_path());
        file->setRaw("settings", rawValue);
        ASSERT_FALSE(file->write(storePath()));
    }
    static std::string rawBytes(const std::string& bytes) { return ::quillmere::store::detail::iniByteArray(bytes); }

    // The tool folders sit where the rules look for them on macOS; the variables that move them
    // elsewhere on other systems point there too.
    std::vector<std::string> environment(const std::filesystem::path& homeFolder) const {
        std::vector<std::string> env{"HOME=" + homeFolder.string(), "TMPDIR=" + tmp().string(),
                                     "XDG_CONFIG_HOME=" + (tree / "config").string(),
                                     "XDG_CACHE_HOME=" + (homeFolder / "Library/Caches").string(),
                                     "UPM_CACHE_ROOT=" + (homeFolder / "Library/Unity/cache").string(),
                                     "LC_ALL=C", "PATH=/usr/bin:/bin"};
        for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(pass)) env.push_back(std::string(pass) + "=" + value);
        return env;
    }

    std::unique_ptr<Child> start(std::vector<std::string> args, const Launch& launch = {}) const {
        auto env = environment(launch.home.value_or(home()));
        if (launch.stateHome) env.push_back("XDG_STATE_HOME=" + launch.stateHome->string());
        return std::make_unique<Child>(std::move(args), std::move(env), launch);
    }
    Result run(std::vector<std::string> args, const Launch& launch = {}) const {
        return start(std::move(args), launch)->finish();
    }

    static nlohmann::json parse(const Result& result) {
        nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
        EXPECT_FALSE(document.is_discarded()) << "standard output is not one JSON document:\n" << result.out;
        return document;
    }

    // A JetBrains cache folder: cleaned by default, blocked only by IDEs that never run here.
    std::string addJetBrainsCache(const std::string& name, std::int64_t bytes = 64 * 1024,
                                  const std::string& under = "home") {
        const std::string rel = under + "/Library/Caches/JetBrains/" + name;
        tree.add({ostrel::test::file(rel + "/index/cache.bin", bytes)});
        return rel;
    }
    // A download of the Unity Hub's updater: the rule after the JetBrains one, cleaned by default.
    std::string addHubDownload() {
        const std::string rel = "home/Library/Caches/unityhub-updater/update.zip";
        tree.add({ostrel::test::file(rel, 32 * 1024)});
        return rel;
    }
};

}  // namespace quillmere::test
