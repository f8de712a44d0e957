/*
 * Runs a program in a forked child and returns its output and exit status. The child sends its
 * output into a pipe and replaces itself with the program. The parent reads to the end of the pipe
 * and only then waits, because a child blocked on a full pipe would never exit.
 */
#include "RunProgram.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace ostrel::test {

ProgramRun runProgram(std::vector<std::string> args, const std::vector<std::string>& env, bool errorsApart) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    // Standard error goes to a file, so that neither pipe can fill while the other is read.
    std::FILE* errors = errorsApart ? std::tmpfile() : nullptr;
    if (errorsApart && !errors) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(errors ? ::fileno(errors) : pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        // putenv keeps the pointer and does not copy; the strings stay alive until execv replaces
        // the process.
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ProgramRun run;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal gives -1; one that could not be executed gives 127.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (errors) {
        // The child wrote through the same open file, so the shared position is at the end.
        std::rewind(errors);
        while ((n = static_cast<ssize_t>(std::fread(buffer, 1, sizeof buffer, errors))) > 0)
            run.err.append(buffer, static_cast<std::size_t>(n));
        std::fclose(errors);
    }
    return run;
}

}  // namespace quillmere::test
