#include "HoldingProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace ostrel::test {

HoldingProcess::HoldingProcess(const std::filesystem::path& path, How how) {
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return;
    const int prepared = how == How::openFile
                             ? ::posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), O_RDONLY, 0)
                             : ::posix_spawn_file_actions_addchdir_np(&actions, path.c_str());
    char program[] = "sleep";
    char seconds[] = "600";
    char* argv[] = {program, seconds, nullptr};
    // The actions run in the child before the program starts, and posix_spawn returns only once
    // it has: the place is held by then.
    if (prepared != 0 || ::posix_spawn(&pid_, "/bin/sleep", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
}

HoldingProcess::~HoldingProcess() { stop(); }

void HoldingProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace ostrel::test
