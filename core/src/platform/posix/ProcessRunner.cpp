#include "platform/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "fs/Fd.h"
#include "platform/Platform.h"

extern char** environ;

namespace ostrel::platform {
namespace {

using detail::Fd;

class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() { if (ok_) ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes() { if (ok_) ::posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};


std::int32_t exitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

namespace {

// Starts the tool with standard output (and, when asked, standard error) on the write end of a new
// pipe; the read end comes back in `readEnd`. False when it could not be started.
bool spawnTool(const std::string& executable, const std::vector<std::string>& args, ToolErrors errors,
               bool ownGroup, pid_t& pid, Fd& readEnd, const std::vector<std::string>* environment = nullptr) {
    int fds[2];
    if (!makeCloseOnExecPipe(fds)) return false;
    readEnd = Fd(fds[0]);
    Fd writeEnd(fds[1]);

    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return false;
    // Unread standard error goes to the null device, so it can never fill a pipe; a tool never
    // waits on the user's terminal for input.
    const bool errorsInOutput = errors == ToolErrors::inOutput;
    if (::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO) != 0 ||
        (errorsInOutput ? ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO)
                        : ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0)) != 0)
        return false;
    // The command line blocks its interrupt signals in every thread and waits for them in one; the
    // tool gets the usual dispositions back.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    flags |= extraSpawnFlags();
    // A group of its own: whatever the tool starts can be ended with it, and a terminal's
    // interrupt meant for this program does not reach it.
    if (ownGroup) flags |= POSIX_SPAWN_SETPGROUP;
    if (::posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
        ::posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0 ||
        (ownGroup && ::posix_spawnattr_setpgroup(attributes.get(), 0) != 0) ||
        ::posix_spawnattr_setflags(attributes.get(), flags) != 0)
        return false;

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    if (environment) {
        envp.reserve(environment->size() + 1);
        for (const auto& variable : *environment) envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
    }
    pid = -1;
    return ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(),
                         environment ? envp.data() : environ) == 0;
}

std::int32_t reap(pid_t pid) {
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == pid ? exitStatus(status) : -1;
}

std::int64_t millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

}  // namespace

CommandResult runTool(const std::string& executable, const std::vector<std::string>& args, ToolErrors errors) {
    pid_t pid = -1;
    Fd readEnd;
    if (!spawnTool(executable, args, errors, false, pid, readEnd)) return {-1, {}};

    // Read to the end before waiting: a child blocked on a full pipe would never exit.
    CommandResult result;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    readEnd.reset();
    result.status = reap(pid);
    return result;
}

BoundedRun runBounded(const std::string& executable, const std::vector<std::string>& args,
                      std::chrono::milliseconds bound, const std::vector<std::string>* environment,
                      std::size_t outputLimit, ToolErrors errors, const std::atomic<bool>* stop) {
    BoundedRun run;
    run.result.status = -1;
    pid_t pid = -1;
    Fd readEnd;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    if (!spawnTool(executable, args, errors, true, pid, readEnd, environment)) return run;
    run.started = true;
    run.pid = pid;

    const auto keep = [&](const char* bytes, std::size_t n) {
        run.result.output.append(bytes, n);
        if (run.result.output.size() > outputLimit) {
            run.result.output.erase(0, run.result.output.size() - outputLimit);
            run.outputCut = true;
        }
    };
    // The pipe ends when every holder of its write end is gone. A tool that leaves a helper
    // running with it would keep it open, so the tool's own exit is watched too, a slice at a time.
    char buffer[64 * 1024];
    bool exited = false;
    int status = 0;
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_acquire); };
    for (;;) {
        const auto left = millisecondsLeft(deadline);
        if (left <= 0 || stopped()) break;
        pollfd watched{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left, exited ? 0 : 100)));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
            if (n > 0) {
                keep(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || errno != EINTR) break;
            continue;
        }
        if (exited) break;  // drained what it left behind
        if (::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    }
    readEnd.reset();
    // The output has ended; a tool that closed it early may still be at work.
    while (!exited) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        const auto left = millisecondsLeft(deadline);
        if (left <= 0 || stopped()) break;
        ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(left, 100)));
    }
    if (exited) {
        run.result.status = exitStatus(status);
        return run;
    }
    // Still running at the bound: its group goes, and only it. The id cannot belong to anyone else
    // yet, as the tool is not reaped.
    ::kill(-pid, SIGKILL);
    reap(pid);
    (stopped() ? run.stopped : run.timedOut) = true;
    return run;
}

CommandResult runToolWithin(const std::string& executable, const std::vector<std::string>& args,
                            std::chrono::milliseconds timeout, std::size_t maxOutput) {
    auto run = runBounded(executable, args, timeout, nullptr, maxOutput, ToolErrors::discarded);
    if (run.timedOut || run.outputCut) return CommandResult{-1, {}};
    return std::move(run.result);
}

std::function<CommandResult(const std::vector<std::string>&)> simctlRunner(std::string executable) {
    return [executable = std::move(executable)](const std::vector<std::string>& arguments) {
        std::vector<std::string> args;
        args.reserve(arguments.size() + 1);
        args.emplace_back("simctl");
        args.insert(args.end(), arguments.begin(), arguments.end());
        return runTool(executable, args);
    };
}

std::optional<std::filesystem::path> gitExecutable() {
    for (const auto& candidate : gitPlaces()) {
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::function<CommandResult(const std::vector<std::string>&)> gitRunner(std::string executable,
                                                                       std::chrono::milliseconds limit) {
    return [executable = std::move(executable), limit](const std::vector<std::string>& args) {
        // What a project's git tells about its folders is a list of paths: a few megabytes is
        // more than any answer worth reading.
        return runToolWithin(executable, args, limit, 16u << 20);
    };
}

}  // namespace ostrel::platform
