#pragma once
// The system's own scheduler, which runs a scheduled clean: a systemd user timer on Linux, a
// launchd agent on macOS. The caller renders the files in each format (pure text, testable
// anywhere) and prints what comes back; the back end writes the files its scheduler reads, and
// loads, inspects and unloads them with the scheduler's own tool.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ostrel::scheduler {

/// A schedule to install, in both formats; the back end uses the one its scheduler reads.
struct Request {
    /// The schedule in words, for example "every day at 03:00".
    std::string description;
    std::string systemdService;
    std::string systemdTimer;
    /// The launchd agent's label.
    std::string launchdLabel;
    /// The agent's property list that appends both outputs to `logFile`.
    std::function<std::string(const std::filesystem::path& logFile)> launchdAgent;
};

/// What a step did, in lines for the user.
struct Report {
    /// Lines for standard output, each ending in a newline.
    std::string text;
    /// Why a part failed, one line each, for standard error; empty when everything succeeded.
    std::vector<std::string> problems;
    /// False when no schedule was installed to begin with (status and remove then say only that).
    bool found = true;
    /// The scheduler refuses what it was given (its own check of the files failed): nothing was
    /// installed, and the request, not the system, is at fault.
    bool refused = false;
};

/// Has the scheduler check the files where it can (systemd-analyze verify, before anything is
/// installed: a refusal leaves the installed schedule as it was), writes them (each replaced in one
/// rename) and loads them when the scheduler runs. Where no scheduler runs (a container without a user service manager) the files are
/// written and the text says how to load them; that is not a problem.
Report install(const Request& request);

/// The installed schedule: its files, whether it is loaded, and when it runs where the scheduler
/// says. `launchdLabel` names the agent where the scheduler is launchd.
Report status(const std::string& launchdLabel);

/// Unloads and deletes the installed schedule's files.
Report remove(const std::string& launchdLabel);

}  // namespace ostrel::scheduler
