#pragma once
// The macOS process table as the platform layer reads it, without any framework, so that the
// cross-compiling check covers it.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform::mac {

/// Every process id of the system, lowest first; empty when the table cannot be read.
std::vector<pid_t> allProcesses();

/// The arguments of a process as NUL-separated text; empty when it has gone or may not be
/// inspected.
std::string argumentsOf(pid_t pid);

/// True when a process of this user whose executable is `java` passes `test` (executable path,
/// NUL-separated arguments), as isGradleDaemon and its kind do.
bool javaProcessRuns(bool (*test)(std::string_view executable, std::string_view arguments));

}  // namespace ostrel::platform::mac
