#pragma once
// Runs a program as a child process, as users and scripts meet it.

#include <string>
#include <vector>

namespace ostrel::test {

struct ProgramRun {
    int status = -1;
    std::string out;  ///< standard output, and standard error unless kept apart
    std::string err;  ///< standard error when kept apart
};

/// Runs a program by path with arguments, no shell, with the variables of `env` ("NAME=value")
/// added to this process's, and collects what it prints (`errorsApart`: standard error in `err`).
/// Status -1 when it did not exit.
ProgramRun runProgram(std::vector<std::string> args, const std::vector<std::string>& env = {}, bool errorsApart = false);

}  // namespace ostrel::test
