// `quillmere schedule install|status|remove`: hands a clean to the system's own scheduler (a
// systemd user timer on Linux, a launchd agent on macOS, behind the core's scheduler). The command
// makes the files' texts, checks what it was given, and prints what the scheduler's back end did.

#include <iostream>

#include "commands/Commands.h"
#include "output/Output.h"
#include "commands/ScheduleFiles.h"
#include "ostrel/Scheduler.h"
#include "ostrel/System.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"

namespace fs = std::filesystem;

namespace quillmere {
namespace {

void warn(const std::string& text) { std::cerr << "quillmere: " << text << "\n"; }

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

// The words of the scheduled clean: always --yes, the options given and the origin "schedule".
std::vector<std::string> cleanCommand(const fs::path& binary, const Options& options) {
    std::vector<std::string> words{binary.string(), "clean", "--yes", "--origin", "schedule"};
    if (!options.ifFreeBelow.empty()) words.insert(words.end(), {"--if-free-below", options.ifFreeBelow});
    if (!options.untilFree.empty()) words.insert(words.end(), {"--until-free", options.untilFree});
    if (options.ifFullWithin > 0) words.insert(words.end(), {"--if-full-within", std::to_string(options.ifFullWithin)});
    if (!options.only.empty()) {
        std::string ids;
        for (const auto& id : options.only) ids += (ids.empty() ? "" : ",") + id;
        words.insert(words.end(), {"--only", ids});
    }
    for (const auto& budget : options.budgets) words.insert(words.end(), {"--budget", budget});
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
        if (it->origin != "schedule" && it->origin != "threshold") continue;
        return "Last scheduled clean recorded: " + isoTime(it->time) + ", " + (it->dryRun ? "would have freed " : "freed ") +
               style.bytes(it->freedBytes) + " (" + itemCount(static_cast<std::size_t>(it->items)) + ")\n";
    }
    return "Last scheduled clean recorded: none yet\n";
}

// Prints a back end's report; true when it had no problem.
bool printed(const ostrel::scheduler::Report& report, std::string extra = {}) {
    const bool written = writeOut(report.text + (report.problems.empty() ? extra : std::string{}));
    for (const auto& problem : report.problems) warn(problem);
    return written && report.problems.empty();
}

int outcome(bool ok) { return exitStatus(ok ? ExitCode::success : ExitCode::itemsFailed); }

}  // namespace

int runScheduleInstall(const Options& options) {
    const auto binary = ostrel::platform::executablePath();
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
    // Each scheduler reads only what its format can carry; the one of this system decides.
    const auto refused = ostrel::platform::runningSystem() == ostrel::OperatingSystem::macOS
                             ? launchdCannotCarry(schedule)
                             : systemdCannotRun(schedule);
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

    ostrel::scheduler::Request request;
    request.description = describeSchedule(schedule);
    request.systemdService = systemdService(schedule);
    request.systemdTimer = systemdTimer(schedule);
    request.launchdLabel = launchdLabel();
    request.launchdAgent = [&](const fs::path& log) { return launchdAgent(schedule, request.launchdLabel, log); };
    const auto report = ostrel::scheduler::install(request);
    if (report.refused) {
        printed(report);
        return exitStatus(ExitCode::usageOrRefusal);
    }
    return outcome(printed(report, "Runs: " + joined(schedule.command) + "\n"));
}

int runScheduleStatus(const Options&) {
    const auto report = ostrel::scheduler::status(launchdLabel());
    if (!report.found) return outcome(printed(report));
    return outcome(printed(report, lastScheduledClean(TextStyle::fromLocale())));
}

int runScheduleRemove(const Options&) { return outcome(printed(ostrel::scheduler::remove(launchdLabel()))); }

}  // namespace quillmere
