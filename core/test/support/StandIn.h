#pragma once
// Small programs that stand in for tools that cannot run here (Homebrew, uv, a Docker daemon), or
// that behave as a tool does when it hangs or is busy: shell scripts written into a test's folder,
// and a running one that the test holds.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::test {

/// Writes the executable script `folder`/`name` (mode 0755): "#!/bin/sh", then `body`.
std::filesystem::path writeStandIn(const std::filesystem::path& folder, const std::string& name,
                                   const std::string& body);

/// Makes a named pipe at `path` that nobody writes to: a reader that opens it waits for ever,
/// as a tool waiting on a lock or on input does.
std::filesystem::path makeNeverWrittenPipe(const std::filesystem::path& path);

/// A program started in the background, running when the constructor returns: the constructor
/// waits for the first line it prints. Killed and reaped when the value goes.
class RunningStandIn {
public:
    RunningStandIn(const std::filesystem::path& program, const std::vector<std::string>& args = {});
    ~RunningStandIn();
    RunningStandIn(const RunningStandIn&) = delete;
    RunningStandIn& operator=(const RunningStandIn&) = delete;

    pid_t pid() const { return pid_; }
    /// The first line it printed, without the line feed.
    const std::string& firstLine() const { return firstLine_; }
    /// True while it has not exited (checked without waiting).
    bool running();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string firstLine_;
};

/// True once the process `pid` (not a child of this one) has ended: gone, or a zombie waiting to
/// be reaped by its parent. Linux only; elsewhere it answers true.
bool processEnded(pid_t pid);

}  // namespace ostrel::test
