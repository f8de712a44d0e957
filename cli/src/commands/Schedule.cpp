// `quillmere schedule install|status|remove`: hands a clean to the system's own scheduler (a
// systemd user timer on Linux, a launchd agent on macOS). The files are made on every system;
// the scheduler's tool runs only on its own.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <iostream>
#include <sstream>

#include "commands/Commands.h"
#include "output/Output.h"
#include "commands/ScheduleFiles.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"

extern char** environ;

namespace fs = std::filesystem;

namespace quillmere {
namespace {

void warn(const std::string& text) { std::cerr << "quillmere: " << text << "\n"; }

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home == '/' ? fs::path(home) : fs::path("/");
}

struct Places {
    fs::path service;  ///< systemd only
    fs::path timer;    ///< systemd only
    fs::path agent;    ///< launchd only
    fs::path log;      ///< launchd only
};

Places places() {
    Places p;
#if defined(__APPLE__)
    p.agent = homeFolder() / "Library/LaunchAgents" / (launchdLabel() + ".plist");
    p.log = homeFolder() / "Library/Logs/Quillmere/clean.log";
#else
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path base = config && *config == '/' ? fs::path(config) : homeFolder() / ".config";
    p.service = base / "systemd/user/quillmere-clean.service";
    p.timer = base / "systemd/user/quillmere-clean.timer";
#endif
    return p;
}

// The absolute path of this very program, so the schedule runs what was installed from.
std::optional<fs::path> currentExecutable() {
#if defined(__APPLE__)
    char buffer[PATH_MAX];
    std::uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) != 0) return std::nullopt;
    char resolved[PATH_MAX];
    if (!::realpath(buffer, resolved)) return std::nullopt;
    return fs::path(resolved);
#else
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error || !self.is_absolute()) return std::nullopt;
    return self;
#endif
}

struct ToolResult {
    int status = -1;  ///< -1 when it could not be started
    std::string output;  ///< standard output and error together
};

// Runs a system tool by absolute path, without a shell, with the signals this process blocks
// unblocked again in the child.
ToolResult runTool(const std::string& executable, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    ToolResult result;
    if (spawned != 0) {
        ::close(fds[0]);
        result.output = std::strerror(spawned);
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    while (!result.output.empty() && (result.output.back() == '\n' || result.output.back() == ' '))
        result.output.pop_back();
    return result;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces `file` with `text` in one rename, so that a scheduler never reads half a file.
std::optional<std::string> writeFile(const fs::path& file, const std::string& text) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) return "could not create " + file.parent_path().string() + ": " + error.message();
    const fs::path temporary = file.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return "could not write " + file.string() + ": " + std::strerror(errno);
    std::size_t done = 0;
    int cause = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            cause = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && cause == 0) cause = errno;
    if (cause == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) cause = errno;
    if (cause == 0) return std::nullopt;
    ::unlink(temporary.c_str());
    return "could not write " + file.string() + ": " + std::strerror(cause);
}

// The words of the scheduled clean: always --yes, the options given and the origin "schedule".
std::vector<std::string> cleanCommand(const fs::path& binary, const Options& options) {
    std::vector<std::string> words{binary.string(), "clean", "--yes", "--origin", "schedule"};
    if (!options.ifFreeBelow.empty()) words.insert(words.end(), {"--if-free-below", options.ifFreeBelow});
    if (!options.untilFree.empty()) words.insert(words.end(), {"--until-free", options.untilFree});
    if (!options.only.empty()) {
        std::string ids;
        for (const auto& id : options.only) ids += (ids.empty() ? "" : ",") + id;
        words.insert(words.end(), {"--only", ids});
    }
    if (options.dryRun) words.push_back("--dry-run");
    if (options.noWait) words.push_back("--no-wait");
    if (options.json) words.push_back("--json");
    return words;
}

// The last clean a schedule recorded, as a line for `schedule status`.
std::string lastScheduledClean(const TextStyle& style) {
    const store::History history;
    const auto read = history.read();
    if (read.problem) return "Last scheduled clean recorded: unknown (" + *read.problem + ")\n";
    for (auto it = read.entries.rbegin(); it != read.entries.rend(); ++it) {
        if (it->origin != "schedule") continue;
        return "Last scheduled clean recorded: " + isoTime(it->time) + ", " + (it->dryRun ? "would have freed " : "freed ") +
               style.bytes(it->freedBytes) + " (" + itemCount(static_cast<std::size_t>(it->items)) + ")\n";
    }
    return "Last scheduled clean recorded: none yet\n";
}

#if !defined(__APPLE__)

const char* const kSystemctl = "/usr/bin/systemctl";

std::string systemctlLine(const std::vector<std::string>& args) { return "systemctl " + joined(args); }

// A user service manager answers on this account's bus; containers and plain root shells have none.
std::optional<std::string> noUserManager() {
    if (::access(kSystemctl, X_OK) != 0) return std::string(kSystemctl) + " is not installed";
    const auto answer = runTool(kSystemctl, {"--user", "show-environment"});
    if (answer.status == 0) return std::nullopt;
    return answer.output.empty() ? "systemctl --user failed" : answer.output;
}

// What `systemd-analyze verify` says against the units, checked in a folder of their own before
// they are installed; nothing when it accepts them or is not installed. Without a user manager to
// ask (no XDG_RUNTIME_DIR), the system manager's parser checks the same unit syntax.
std::optional<std::string> systemdRefusesUnits(const std::string& service, const std::string& timer) {
    const char* const analyze = "/usr/bin/systemd-analyze";
    if (::access(analyze, X_OK) != 0) return std::nullopt;
    std::string folder = (fs::temp_directory_path() / "quillmere-units-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return std::nullopt;
    const fs::path units = folder;
    std::optional<std::string> why;
    const fs::path serviceFile = units / "quillmere-clean.service", timerFile = units / "quillmere-clean.timer";
    if (!writeFile(serviceFile, service) && !writeFile(timerFile, timer)) {
        const std::vector<std::string> files{serviceFile.string(), timerFile.string()};
        std::vector<std::string> args{"--user", "verify"};
        args.insert(args.end(), files.begin(), files.end());
        auto verified = runTool(analyze, args);
        if (verified.status != 0 && verified.output.find("Failed to initialize manager") != std::string::npos) {
            args.erase(args.begin());
            verified = runTool(analyze, args);
        }
        if (verified.status != 0 && verified.output.find("Failed to initialize manager") == std::string::npos)
            why = verified.output.empty() ? "systemd-analyze verify failed" : verified.output;
    }
    ::unlink(serviceFile.c_str());
    ::unlink(timerFile.c_str());
    ::rmdir(units.c_str());
    return why;
}

#endif

}  // namespace

int runScheduleInstall(const Options& options) {
    const auto binary = currentExecutable();
    if (!binary) {
        warn("could not find the path of this program; no schedule was installed");
        return exitStatus(ExitCode::itemsFailed);
    }
    Schedule schedule;
    schedule.frequency = options.frequency;
    if (!options.at.empty()) {
        const auto at = parseTimeOfDay(options.at);  // checked while parsing
        schedule.hour = at ? at->first : 3;
        schedule.minute = at ? at->second : 0;
    } else if (options.frequency == Frequency::hourly) {
        schedule.minute = 0;
    }
    schedule.command = cleanCommand(*binary, options);
    for (const auto& word : schedule.command) {
        if (const auto why = unschedulable(word)) {
            warn("\"" + word + "\" cannot be written into a schedule (" + *why + "); no schedule was installed");
            return exitStatus(ExitCode::usageOrRefusal);
        }
    }
#if defined(__APPLE__)
    const auto refused = launchdCannotCarry(schedule);
#else
    const auto refused = systemdCannotRun(schedule);
#endif
    if (refused) {
        warn(*refused + "; no schedule was installed");
        return exitStatus(ExitCode::usageOrRefusal);
    }
    // The scheduled clean refuses to run while they cannot be read, so say it now, at the desk.
    const auto load = store::PreferencesStore().loadSettings();
    if (load.problem) warn(*load.problem + "; the scheduled clean will refuse to run until they can be read");
    // Every run of it would refuse the same way, unseen: items moved to the Trash free no space.
    if (!options.untilFree.empty() && !load.problem && load.settings.useTrash) {
        warn("--until-free cannot be scheduled while items go to the Trash (the stored setting): every run would "
             "refuse, as they free no space until it is emptied. Turn off the Trash setting first; no schedule "
             "was installed");
        return exitStatus(ExitCode::usageOrRefusal);
    }

    const Places at = places();
    std::string out;
#if defined(__APPLE__)
    const std::string label = launchdLabel();
    std::error_code made;
    fs::create_directories(at.log.parent_path(), made);
    if (made) {
        warn("could not create " + at.log.parent_path().string() + ": " + made.message() + "; no schedule was installed");
        return exitStatus(ExitCode::itemsFailed);
    }
    const std::string domain = "gui/" + std::to_string(::getuid());
    // A schedule loaded before is unloaded first: bootstrap refuses a label that is loaded.
    runTool("/bin/launchctl", {"bootout", domain + "/" + label});
    if (const auto error = writeFile(at.agent, launchdAgent(schedule, label, at.log))) {
        warn(*error + "; no schedule was installed");
        return exitStatus(ExitCode::itemsFailed);
    }
    out += "Wrote " + at.agent.string() + "\n";
    const auto loaded = runTool("/bin/launchctl", {"bootstrap", domain, at.agent.string()});
    if (loaded.status != 0) {
        warn("launchctl bootstrap " + domain + " " + at.agent.string() + " failed: " + loaded.output);
        writeOut(out);
        return exitStatus(ExitCode::itemsFailed);
    }
    out += "Scheduled " + describeSchedule(schedule) + " (launchd agent " + label + "; log: " + at.log.string() + ")\n";
#else
    if (const auto why = systemdRefusesUnits(systemdService(schedule), systemdTimer(schedule))) {
        warn("systemd refuses the schedule's units: " + *why + "; no schedule was installed");
        return exitStatus(ExitCode::usageOrRefusal);
    }
    for (const auto& [file, text] : {std::pair{at.service, systemdService(schedule)}, std::pair{at.timer, systemdTimer(schedule)}}) {
        if (const auto error = writeFile(file, text)) {
            warn(*error + "; the schedule was not installed");
            return exitStatus(ExitCode::itemsFailed);
        }
        out += "Wrote " + file.string() + "\n";
    }
    const std::vector<std::string> reload{"--user", "daemon-reload"};
    const std::vector<std::string> enable{"--user", "enable", "--now", "quillmere-clean.timer"};
    if (const auto why = noUserManager()) {
        out += "Scheduled " + describeSchedule(schedule) + ", but not enabled: no user service manager runs here (" +
               *why + ").\nWhere one runs, enable it with:\n  " + systemctlLine(reload) + "\n  " +
               systemctlLine(enable) + "\n";
    } else {
        for (const auto& args : {reload, enable}) {
            const auto done = runTool(kSystemctl, args);
            if (done.status != 0) {
                writeOut(out);
                warn(systemctlLine(args) + " failed: " + done.output);
                return exitStatus(ExitCode::itemsFailed);
            }
        }
        out += "Scheduled " + describeSchedule(schedule) + " (systemd user timer quillmere-clean.timer, enabled; "
               "output goes to the journal: journalctl --user -u quillmere-clean.service)\n"
               "On a machine nobody logs in to, `loginctl enable-linger` lets the timer run without a session.\n";
    }
#endif
    out += "Runs: " + joined(schedule.command) + "\n";
    return exitStatus(writeOut(out) ? ExitCode::success : ExitCode::itemsFailed);
}

int runScheduleStatus(const Options&) {
    const Places at = places();
    const TextStyle style = TextStyle::fromLocale();
    std::string out;
#if defined(__APPLE__)
    const auto agent = readText(at.agent);
    if (!agent) return exitStatus(writeOut("No schedule is installed.\n") ? ExitCode::success : ExitCode::itemsFailed);
    const std::string target = "gui/" + std::to_string(::getuid()) + "/" + launchdLabel();
    const auto printed = runTool("/bin/launchctl", {"print", target});
    out += "Installed: " + at.agent.string() + "\n";
    out += printed.status == 0 ? "Loaded: yes (" + target + ")\n" : "Loaded: no (launchctl print " + target + " failed)\n";
    // launchd keeps no time of the next run; its own report carries the last exit status.
    for (const char* field : {"runs = ", "last exit code = "}) {
        const auto found = printed.output.find(field);
        if (found == std::string::npos) continue;
        const auto end = printed.output.find('\n', found);
        out += "launchd: " + printed.output.substr(found, end - found) + "\n";
    }
    out += "Log: " + at.log.string() + "\n";
#else
    const auto timer = readText(at.timer);
    const auto service = readText(at.service);
    if (!timer && !service) return exitStatus(writeOut("No schedule is installed.\n") ? ExitCode::success : ExitCode::itemsFailed);
    const auto line = [](const std::optional<std::string>& text, const std::string& key) -> std::string {
        if (!text) return "(missing)";
        const auto found = text->find("\n" + key + "=");
        if (found == std::string::npos) return "(none)";
        const auto start = found + key.size() + 2;
        return text->substr(start, text->find('\n', start) - start);
    };
    out += "Installed: " + at.service.string() + (service ? "" : " (missing)") + "\n";
    out += "           " + at.timer.string() + (timer ? "" : " (missing)") + "\n";
    out += "Calendar: " + line(timer, "OnCalendar") + "\n";
    out += "Runs: " + line(service, "ExecStart") + "\n";
    if (const auto why = noUserManager()) {
        out += "Not loaded: no user service manager runs here (" + *why + ")\n";
        // The calendar alone still tells when the timer would fire once it is enabled.
        const auto next = runTool("/usr/bin/systemd-analyze", {"calendar", line(timer, "OnCalendar")});
        const auto found = next.output.find("Next elapse: ");
        if (next.status == 0 && found != std::string::npos) {
            const auto start = found + 13;
            out += "Next run once enabled: " + next.output.substr(start, next.output.find('\n', start) - start) + "\n";
        }
    } else {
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
    }
#endif
    out += lastScheduledClean(style);
    return exitStatus(writeOut(out) ? ExitCode::success : ExitCode::itemsFailed);
}

int runScheduleRemove(const Options&) {
    const Places at = places();
    std::string out;
    int status = exitStatus(ExitCode::success);
#if defined(__APPLE__)
    std::error_code missing;
    if (!fs::exists(at.agent, missing)) return exitStatus(writeOut("No schedule is installed; nothing to remove.\n") ? ExitCode::success : ExitCode::itemsFailed);
    const std::string target = "gui/" + std::to_string(::getuid()) + "/" + launchdLabel();
    const auto unloaded = runTool("/bin/launchctl", {"bootout", target});
    out += unloaded.status == 0 ? "Unloaded " + target + "\n" : "";
    std::error_code error;
    fs::remove(at.agent, error);
    if (error) {
        warn("could not remove " + at.agent.string() + ": " + error.message());
        status = exitStatus(ExitCode::itemsFailed);
    } else {
        out += "Removed " + at.agent.string() + "\n";
    }
#else
    std::error_code missing;
    if (!fs::exists(at.timer, missing) && !fs::exists(at.service, missing))
        return exitStatus(writeOut("No schedule is installed; nothing to remove.\n") ? ExitCode::success : ExitCode::itemsFailed);
    const bool managed = !noUserManager();
    if (managed) {
        const auto disabled = runTool(kSystemctl, {"--user", "disable", "--now", "quillmere-clean.timer"});
        if (disabled.status == 0) out += "Stopped and disabled quillmere-clean.timer\n";
    }
    for (const auto& file : {at.timer, at.service}) {
        std::error_code error;
        if (fs::remove(file, error)) out += "Removed " + file.string() + "\n";
        if (error) {
            warn("could not remove " + file.string() + ": " + error.message());
            status = exitStatus(ExitCode::itemsFailed);
        }
    }
    if (managed) runTool(kSystemctl, {"--user", "daemon-reload"});
#endif
    return exitStatus(writeOut(out) && status == exitStatus(ExitCode::success) ? ExitCode::success : ExitCode::itemsFailed);
}

}  // namespace quillmere
