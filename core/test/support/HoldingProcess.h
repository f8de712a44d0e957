#pragma once
// A real process that uses a place the way a build or an IDE does: `sleep` with a file open as its
// standard input, or working in a folder. Killed and reaped when the value goes away.

#include <sys/types.h>

#include <filesystem>

namespace ostrel::test {

class HoldingProcess {
public:
    enum class How { openFile, workingFolder };

    /// Starts `sleep 600` holding `path`. When this returns the process already holds it (the file
    /// is opened and the folder entered before the program starts); started() says whether it
    /// could be started.
    HoldingProcess(const std::filesystem::path& path, How how);
    ~HoldingProcess();
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;
    HoldingProcess(HoldingProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    /// Ends the process now.
    void stop();

private:
    pid_t pid_ = -1;
};

}  // namespace ostrel::test
