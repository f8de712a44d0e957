// The scheduler on macOS: a launchd agent in ~/Library/LaunchAgents, loaded into the user's GUI
// domain with launchctl, with both outputs appended to a log in ~/Library/Logs.
#include <unistd.h>

#include <optional>

#include "ostrel/Scheduler.h"
#include "platform/Platform.h"
#include "platform/SchedulerCommon.h"

namespace fs = std::filesystem;

namespace ostrel::scheduler {
namespace {

const char* const kLaunchctl = "/bin/launchctl";

struct Agent {
    fs::path file;
    fs::path log;
};

Agent agent(const std::string& label) {
    const fs::path home = platform::homeFolder();
    return {home / "Library/LaunchAgents" / (label + ".plist"), home / "Library/Logs/Quillmere/clean.log"};
}

std::string domain() { return "gui/" + std::to_string(::getuid()); }

CommandResult launchctl(const std::vector<std::string>& args) { return platform::runSchedulerTool(kLaunchctl, args); }

}  // namespace

Report install(const Request& request) {
    const Agent at = agent(request.launchdLabel);
    Report report;
    std::error_code made;
    fs::create_directories(at.log.parent_path(), made);
    if (made) {
        report.problems.push_back("could not create " + at.log.parent_path().string() + ": " + made.message() +
                                  "; no schedule was installed");
        return report;
    }
    // A schedule loaded before is unloaded first: bootstrap refuses a label that is loaded.
    launchctl({"bootout", domain() + "/" + request.launchdLabel});
    if (const auto error = platform::writeUnitFile(at.file, request.launchdAgent(at.log))) {
        report.problems.push_back(*error + "; no schedule was installed");
        return report;
    }
    report.text += "Wrote " + at.file.string() + "\n";
    const auto loaded = launchctl({"bootstrap", domain(), at.file.string()});
    if (loaded.status != 0) {
        report.problems.push_back("launchctl bootstrap " + domain() + " " + at.file.string() + " failed: " + loaded.output);
        return report;
    }
    report.text += "Scheduled " + request.description + " (launchd agent " + request.launchdLabel +
                   "; log: " + at.log.string() + ")\n";
    return report;
}

Report status(const std::string& launchdLabel) {
    const Agent at = agent(launchdLabel);
    Report report;
    if (!platform::readUnitFile(at.file)) {
        report.found = false;
        report.text = "No schedule is installed.\n";
        return report;
    }
    const std::string target = domain() + "/" + launchdLabel;
    const auto printed = launchctl({"print", target});
    std::string& out = report.text;
    out += "Installed: " + at.file.string() + "\n";
    out += printed.status == 0 ? "Loaded: yes (" + target + ")\n" : "Loaded: no (launchctl print " + target + " failed)\n";
    // launchd keeps no time of the next run; its own report carries the last exit status.
    for (const char* field : {"runs = ", "last exit code = "}) {
        const auto found = printed.output.find(field);
        if (found == std::string::npos) continue;
        const auto end = printed.output.find('\n', found);
        out += "launchd: " + printed.output.substr(found, end - found) + "\n";
    }
    out += "Log: " + at.log.string() + "\n";
    return report;
}

Report remove(const std::string& launchdLabel) {
    const Agent at = agent(launchdLabel);
    Report report;
    std::error_code missing;
    if (!fs::exists(at.file, missing)) {
        report.found = false;
        report.text = "No schedule is installed; nothing to remove.\n";
        return report;
    }
    const std::string target = domain() + "/" + launchdLabel;
    if (launchctl({"bootout", target}).status == 0) report.text += "Unloaded " + target + "\n";
    std::error_code error;
    fs::remove(at.file, error);
    if (error)
        report.problems.push_back("could not remove " + at.file.string() + ": " + error.message());
    else
        report.text += "Removed " + at.file.string() + "\n";
    return report;
}

}  // namespace ostrel::scheduler
