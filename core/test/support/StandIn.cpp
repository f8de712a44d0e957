/*
 * Writes shell scripts and named pipes for tests, starts such a program and follows its life. The
 * constructor spawns the program with its output on a pipe and reads up to the first line feed, so
 * a script must print a line once it is ready. The running check and the destructor share the
 * reaped flag, so the child is waited for successfully only once.
 */
#include "StandIn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace ostrel::test {

fs::path writeStandIn(const fs::path& folder, const std::string& name, const std::string& body) {
    fs::create_directories(folder);
    const fs::path path = folder / name;
    {
        std::ofstream out(path, std::ios::trunc);
        out << "#!/bin/sh\nPATH=/usr/bin:/bin\n" << body;
        if (!body.empty() && body.back() != '\n') out << '\n';
    }
    fs::permissions(path, fs::perms(0755));
    return path;
}

fs::path makeNeverWrittenPipe(const fs::path& path) {
    // A pipe left from an earlier call is accepted, but EEXIST also lets through any other file
    // already at the path.
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) throw std::runtime_error("mkfifo " + path.string());
    return path;
}

RunningStandIn::RunningStandIn(const fs::path& program, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char c = 0;
    // The write end here is closed by now, so a program that exits without printing ends the loop
    // at end of file.
    while (pid_ > 0) {
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        firstLine_ += c;
    }
    ::close(fds[0]);
}

RunningStandIn::~RunningStandIn() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

bool RunningStandIn::running() {
    if (pid_ <= 0 || reaped_) return false;
    int status = 0;
    // Reaping frees the pid for reuse; the flag keeps the destructor from killing a stranger.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

bool processEnded(pid_t pid) {
#ifdef __linux__
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The command name may itself contain ')', so the last one counts: in "7 (a) b) Z 1" the state
    // Z stands two characters after it.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
#else
    (void)pid;
    return true;
#endif
}

}  // namespace ostrel::test
