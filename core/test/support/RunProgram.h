#pragma once
// Running a built program as a child process, as a user or a script runs it.

#include <string>
#include <vector>

namespace ostrel::test {

struct ProgramRun {
    int status = -1;
    std::string out;  ///< standard output and error
};

/// Runs the program at `args[0]` with the arguments after it, no shell, with this process's
/// environment changed by `env` ("NAME=value" entries), and collects what it prints.
ProgramRun runProgram(std::vector<std::string> args, const std::vector<std::string>& env = {});

}  // namespace ostrel::test
