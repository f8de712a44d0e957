#pragma once
// Runs an outside tool without a shell and collects its standard output and exit status.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/Records.h"

namespace ostrel::platform {

/// Where a tool's standard error goes: nowhere, or into the output after standard output's bytes
/// as they come (for tools whose complaints are shown to the user).
enum class ToolErrors { discarded, inOutput };

/// Runs `executable` with `args` (no shell; environment and working folder inherited, standard
/// input the null device, no signal blocked and SIGPIPE at its default even when this process
/// blocks or ignores them), reads the output to its end, then waits for the exit. A child killed
/// by a signal gives 128 + the signal number. When the tool cannot be started the result is
/// status -1 with empty output. Blocks; safe to call from many threads.
CommandResult runTool(const std::string& executable, const std::vector<std::string>& args,
                      ToolErrors errors = ToolErrors::discarded);

/// The outcome of a run with a time bound.
struct BoundedRun {
    /// Exit status as runTool gives it (-1 when the tool could not be started or was ended), and
    /// standard output with standard error as they came, cut to the last `outputLimit` bytes.
    CommandResult result;
    bool started = false;
    /// The bound passed: the tool, and whatever it started in its own process group, was ended.
    bool timedOut = false;
    /// `stop` read true before it exited: its group was ended the same way, at once.
    bool stopped = false;
    /// True when output was cut to fit the limit (its beginning dropped).
    bool outputCut = false;
    std::int64_t pid = 0;
};

/// Runs `executable` as runTool does, in a process group of its own, with both its standard output
/// and standard error read. When `bound` passes before it exits, that group (whose id is the
/// tool's own process id, which this call still holds unreaped) is killed and nothing else; the
/// call then returns at once, without waiting for output that a process that left the group may
/// still write. Output beyond `outputLimit` keeps only its end. Blocks; safe from many threads.
/// `environment` ("NAME=value" each) replaces this process's variables when given.
/// `errors` says whether standard error joins the output (as with runTool). `stop`, when given,
/// is looked at about ten times a second: once it reads true the group is ended as at the bound.
BoundedRun runBounded(const std::string& executable, const std::vector<std::string>& args,
                      std::chrono::milliseconds bound, const std::vector<std::string>* environment = nullptr,
                      std::size_t outputLimit = 64 * 1024, ToolErrors errors = ToolErrors::inOutput,
                      const std::atomic<bool>* stop = nullptr);

/// runBounded for a tool whose whole output is read as an answer: standard error discarded, and a
/// tool still running after `timeout`, or whose output passes `maxOutput` bytes, gives status -1
/// with empty output (a cut answer is no answer).
CommandResult runToolWithin(const std::string& executable, const std::vector<std::string>& args,
                            std::chrono::milliseconds timeout, std::size_t maxOutput);

/// The git of this machine: the first of the system's usual places that holds an executable git
/// (on macOS never the stand-in in /usr/bin, which offers to install the developer tools instead).
/// Empty when there is none.
std::optional<std::filesystem::path> gitExecutable();

/// The git function of an environment: runs `executable` with the caller's words, at most
/// `limit` long, its output bounded.
std::function<CommandResult(const std::vector<std::string>&)> gitRunner(std::string executable,
                                                                       std::chrono::milliseconds limit);

/// The simulator-tool function of an environment: runs `executable` with "simctl" followed by
/// the caller's arguments.
std::function<CommandResult(const std::vector<std::string>&)> simctlRunner(std::string executable);

/// The simulator-tool function of a machine that has no such tool: every call gives status -1 and
/// no output, as a tool that cannot be started does, and Rules::available tells it apart.
struct MissingTool {
    CommandResult operator()(const std::vector<std::string>&) const { return {-1, {}}; }
};

}  // namespace ostrel::platform
