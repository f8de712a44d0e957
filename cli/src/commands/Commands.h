#pragma once
// The commands. Each returns the process exit status (see ExitCode.h).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ExitCode.h"
#include "commands/ScheduleFiles.h"
#include "ostrel/Records.h"

namespace quillmere {

struct Options {
    bool json = false;
    bool demo = false;
    std::int64_t scale = 40;
    bool defaults = false;   ///< ignore the stored settings
    bool dryRun = false;     ///< force a dry run; otherwise the stored flag decides
    bool yes = false;        ///< clean without asking
    bool noWait = false;     ///< stop instead of waiting while another clean runs
    std::vector<std::string> only;  ///< clean just these rule ids
    std::vector<std::string> exclude;  ///< places excluded for this run only, besides the stored ones
    bool trash = false;                ///< move items to the Trash whatever the stored setting says
    std::string ifFreeBelow;  ///< clean only while the home volume has less free; checked text
    std::string untilFree;    ///< remove largest first until the home volume has this much free
    std::vector<std::string> budgets;  ///< "RULE=SIZE" per rule, checked text (see parseBudget)
    std::string ensureFree;   ///< ensure: the free space the home volume must have (checked text)
    bool ensureClean = false; ///< ensure: clean when it has less
    int ifFullWithin = 0;     ///< clean only while the home volume fills within this many days; 0: no such condition
    int days = 30;            ///< the span of `trend`
    std::string origin = "cli";  ///< who asked for the clean, as the history records it
    std::string since;           ///< history from this date on (checked text)
    std::string cleanID;         ///< restore: the clean whose items come back (empty: the last one)
    Frequency frequency = Frequency::daily;
    std::string at;  ///< time of day of a schedule, "HH:MM" (checked text)
    std::string plan;       ///< scan: write the plan of the clean to this file ("-": standard output)
    std::string applyPlan;  ///< clean: remove exactly the items of this plan
    std::string maxAge = "24h";  ///< the oldest plan a clean applies (checked text, see parseMaxAge)
    /// The folder layout scan, clean and rules look in; empty for this system's.
    std::optional<ostrel::OperatingSystem> layout;
};

/// The start of `history --since`: "YYYY-MM-DD" (local midnight), "YYYY-MM-DDTHH:MM" (local) or a
/// UTC time as the history writes it ("2026-12-16T15:04:05.123Z"). Nothing for anything else.
std::optional<std::chrono::system_clock::time_point> parseSince(const std::string& text);

/// What `quillmere exclude` does with its paths.
enum class ExcludeVerb { add, remove, list };

int runScan(const Options& options);
int runClean(const Options& options);
int runRules(const Options& options);
/// Adds, removes or lists the stored excluded paths.
int runExclude(ExcludeVerb verb, const std::vector<std::string>& paths, const Options& options);
int runHistory(const Options& options);
/// Puts back what a clean moved to the Trash.
int runRestore(const Options& options);
/// Growth per rule over 7 and `days` days, and when the home volume fills at this rate.
int runTrend(const Options& options);
/// Exit 0 when the home volume has the free space asked for (after cleaning, with --clean),
/// otherwise ExitCode::notEnoughSpace with one line saying what is missing.
int runEnsure(const Options& options);
int runScheduleInstall(const Options& options);
int runScheduleStatus(const Options& options);
int runScheduleRemove(const Options& options);

}  // namespace quillmere
