// The scheduler on Linux: a systemd user service and timer in the user's configuration folder,
// enabled with systemctl where a user service manager answers.
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "ostrel/Scheduler.h"
#include "platform/Platform.h"
#include "platform/ProcessRunner.h"
#include "platform/SchedulerCommon.h"

namespace fs = std::filesystem;

namespace ostrel::scheduler {
namespace {

using platform::joinedWords;
using platform::readUnitFile;
using platform::runTool;

const char* const kSystemctl = "/usr/bin/systemctl";

struct Units {
    fs::path service;
    fs::path timer;
};

Units units() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path base = config && *config == '/' ? fs::path(config) : platform::homeFolder() / ".config";
    return {base / "systemd/user/quillmere-clean.service", base / "systemd/user/quillmere-clean.timer"};
}

std::string systemctlLine(const std::vector<std::string>& args) { return "systemctl " + joinedWords(args); }

// A user service manager answers on this account's bus; containers and plain root shells have none.
std::optional<std::string> noUserManager() {
    if (::access(kSystemctl, X_OK) != 0) return std::string(kSystemctl) + " is not installed";
    const auto answer = platform::runSchedulerTool(kSystemctl, {"--user", "show-environment"});
    if (answer.status == 0) return std::nullopt;
    return answer.output;
}

// What `systemd-analyze verify` says against the units, checked in a folder of their own before
// they are installed; nothing when it accepts them or is not installed. Without a user manager to
// ask (no XDG_RUNTIME_DIR), the system manager's parser checks the same unit syntax.
std::optional<std::string> unitsRefused(const Request& request) {
    const char* const analyze = "/usr/bin/systemd-analyze";
    if (::access(analyze, X_OK) != 0) return std::nullopt;
    std::string folder = (fs::temp_directory_path() / "quillmere-units-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return std::nullopt;
    const fs::path checked = folder;
    const fs::path service = checked / "quillmere-clean.service", timer = checked / "quillmere-clean.timer";
    std::optional<std::string> why;
    if (!platform::writeUnitFile(service, request.systemdService) && !platform::writeUnitFile(timer, request.systemdTimer)) {
        std::vector<std::string> args{"--user", "verify", service.string(), timer.string()};
        auto verified = platform::runSchedulerTool(analyze, args);
        const auto noManager = [](const CommandResult& r) {
            return r.output.find("Failed to initialize manager") != std::string::npos;
        };
        if (verified.status != 0 && noManager(verified)) {
            args.erase(args.begin());
            verified = platform::runSchedulerTool(analyze, args);
        }
        if (verified.status != 0 && !noManager(verified)) why = verified.output;
    }
    ::unlink(service.c_str());
    ::unlink(timer.c_str());
    ::rmdir(checked.c_str());
    return why;
}

}  // namespace

Report install(const Request& request) {
    const Units at = units();
    Report report;
    if (const auto why = unitsRefused(request)) {
        report.problems.push_back("systemd refuses the schedule's units: " + *why + "; no schedule was installed");
        report.refused = true;
        return report;
    }
    for (const auto& [file, text] : {std::pair{at.service, request.systemdService}, std::pair{at.timer, request.systemdTimer}}) {
        if (const auto error = platform::writeUnitFile(file, text)) {
            report.problems.push_back(*error + "; the schedule was not installed");
            return report;
        }
        report.text += "Wrote " + file.string() + "\n";
    }
    const std::vector<std::string> reload{"--user", "daemon-reload"};
    const std::vector<std::string> enable{"--user", "enable", "--now", "quillmere-clean.timer"};
    if (const auto why = noUserManager()) {
        report.text += "Scheduled " + request.description + ", but not enabled: no user service manager runs here (" +
                       *why + ").\nWhere one runs, enable it with:\n  " + systemctlLine(reload) + "\n  " +
                       systemctlLine(enable) + "\n";
        return report;
    }
    for (const auto& args : {reload, enable}) {
        const auto done = platform::runSchedulerTool(kSystemctl, args);
        if (done.status != 0) {
            report.problems.push_back(systemctlLine(args) + " failed: " + done.output);
            return report;
        }
    }
    report.text += "Scheduled " + request.description + " (systemd user timer quillmere-clean.timer, enabled; "
                   "output goes to the journal: journalctl --user -u quillmere-clean.service)\n"
                   "On a machine nobody logs in to, `loginctl enable-linger` lets the timer run without a session.\n";
    return report;
}

Report status(const std::string&) {
    const Units at = units();
    Report report;
    const auto timer = readUnitFile(at.timer);
    const auto service = readUnitFile(at.service);
    if (!timer && !service) {
        report.found = false;
        report.text = "No schedule is installed.\n";
        return report;
    }
    const auto line = [](const std::optional<std::string>& text, const std::string& key) -> std::string {
        if (!text) return "(missing)";
        const auto found = text->find("\n" + key + "=");
        if (found == std::string::npos) return "(none)";
        const auto start = found + key.size() + 2;
        return text->substr(start, text->find('\n', start) - start);
    };
    std::string& out = report.text;
    out += "Installed: " + at.service.string() + (service ? "" : " (missing)") + "\n";
    out += "           " + at.timer.string() + (timer ? "" : " (missing)") + "\n";
    out += "Calendar: " + line(timer, "OnCalendar") + "\n";
    out += "Runs: " + line(service, "ExecStart") + "\n";
    if (const auto why = noUserManager()) {
        out += "Not loaded: no user service manager runs here (" + *why + ")\n";
        // The calendar alone still tells when the timer would fire once it is enabled.
        const auto next = platform::runSchedulerTool("/usr/bin/systemd-analyze", {"calendar", line(timer, "OnCalendar")});
        const auto found = next.output.find("Next elapse: ");
        if (next.status == 0 && found != std::string::npos) {
            const auto start = found + 13;
            out += "Next run once enabled: " + next.output.substr(start, next.output.find('\n', start) - start) + "\n";
        }
        return report;
    }
    const auto shown = runTool(kSystemctl, {"--user", "show", "quillmere-clean.timer", "--property=UnitFileState",
                                            "--property=ActiveState", "--property=NextElapseUSecRealtime",
                                            "--property=LastTriggerUSec"});
    std::istringstream fields(shown.output);
    const std::map<std::string, std::string> names{{"UnitFileState", "Enabled"},
                                                   {"ActiveState", "State"},
                                                   {"NextElapseUSecRealtime", "Next run"},
                                                   {"LastTriggerUSec", "Last run"}};
    for (std::string field; std::getline(fields, field);) {
        const auto equals = field.find('=');
        const auto name = names.find(field.substr(0, equals));
        if (equals == std::string::npos || name == names.end()) continue;
        const std::string value = field.substr(equals + 1);
        out += name->second + ": " + (value.empty() ? "never" : value) + "\n";
    }
    return report;
}

Report remove(const std::string&) {
    const Units at = units();
    Report report;
    std::error_code missing;
    if (!fs::exists(at.timer, missing) && !fs::exists(at.service, missing)) {
        report.found = false;
        report.text = "No schedule is installed; nothing to remove.\n";
        return report;
    }
    const bool managed = !noUserManager();
    if (managed) {
        const auto disabled = platform::runSchedulerTool(kSystemctl, {"--user", "disable", "--now", "quillmere-clean.timer"});
        if (disabled.status == 0) report.text += "Stopped and disabled quillmere-clean.timer\n";
    }
    for (const auto& file : {at.timer, at.service}) {
        std::error_code error;
        if (fs::remove(file, error)) report.text += "Removed " + file.string() + "\n";
        if (error) report.problems.push_back("could not remove " + file.string() + ": " + error.message());
    }
    if (managed) platform::runSchedulerTool(kSystemctl, {"--user", "daemon-reload"});
    return report;
}

}  // namespace ostrel::scheduler
