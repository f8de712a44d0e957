#include "platform/ProcessRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

struct Bounds {
    std::chrono::steady_clock::time_point deadline;
    std::size_t maxOutput = 0;
};

CommandResult run(const std::string& executable, const std::vector<std::string>& args, ToolErrors errors,
                  const std::optional<Bounds>& bounds) {
    const CommandResult launchFailed{-1, {}};

    int fds[2];
    if (!makeCloseOnExecPipe(fds)) return launchFailed;
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return launchFailed;
    // Unread standard error goes to the null device, so it can never fill a pipe; a tool never
    // waits on the user's terminal for input.
    const bool errorsInOutput = errors == ToolErrors::inOutput;
    if (::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO) != 0 ||
        (errorsInOutput ? ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO)
                        : ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0)) != 0)
        return launchFailed;
    // The command line blocks its interrupt signals in every thread and waits for them in one; the
    // tool gets the usual dispositions back.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    flags |= extraSpawnFlags();
    if (::posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
        ::posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0 ||
        ::posix_spawnattr_setflags(attributes.get(), flags) != 0)
        return launchFailed;

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(), environ) != 0)
        return launchFailed;
    writeEnd.reset();

    // Read to the end before waiting: a child blocked on a full pipe would never exit.
    CommandResult result;
    char buffer[64 * 1024];
    bool overrun = false;
    for (;;) {
        if (bounds) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bounds->deadline -
                                                                                   std::chrono::steady_clock::now());
            pollfd waiting{readEnd.get(), POLLIN, 0};
            const int ready = left.count() <= 0 ? 0 : ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0 && std::chrono::steady_clock::now() < bounds->deadline) continue;
            if (ready <= 0) {
                overrun = true;
                break;
            }
        }
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
            if (bounds && result.output.size() > bounds->maxOutput) {
                overrun = true;
                break;
            }
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    readEnd.reset();
    if (overrun) ::kill(pid, SIGKILL);

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    result.status = waited == pid ? exitStatus(status) : -1;
    if (overrun) return launchFailed;
    return result;
}

}  // namespace

CommandResult runTool(const std::string& executable, const std::vector<std::string>& args, ToolErrors errors) {
    return run(executable, args, errors, std::nullopt);
}

CommandResult runToolWithin(const std::string& executable, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit, std::size_t maxOutput) {
    return run(executable, args, ToolErrors::discarded, Bounds{std::chrono::steady_clock::now() + limit, maxOutput});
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

std::function<CommandResult(const std::vector<std::string>&)> simctlRunner(std::string executable) {
    return [executable = std::move(executable)](const std::vector<std::string>& arguments) {
        std::vector<std::string> args;
        args.reserve(arguments.size() + 1);
        args.emplace_back("simctl");
        args.insert(args.end(), arguments.begin(), arguments.end());
        return runTool(executable, args);
    };
}

}  // namespace ostrel::platform
