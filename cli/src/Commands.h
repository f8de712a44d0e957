#pragma once
// The four commands. Each returns the process exit status (see ExitCode).

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere {

enum ExitCode : int {
    success = 0,
    /// some items could not be removed, the store or standard output could not be read or written,
    /// or the demo tree could not be built
    itemsFailed = 1,
    /// bad arguments, or a clean refused (no --yes off a terminal, stored settings that cannot be
    /// read, another clean running and --no-wait) or declined at the prompt
    usageOrRefusal = 2,
    /// plus the signal's number: a clean stopped by a signal after booking what it freed
    interruptedBase = 128,
};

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
};

/// What `quillmere exclude` does with its paths.
enum class ExcludeVerb { add, remove, list };

int runScan(const Options& options);
int runClean(const Options& options);
int runRules(const Options& options);
/// Adds, removes or lists the stored excluded paths.
int runExclude(ExcludeVerb verb, const std::vector<std::string>& paths, const Options& options);

}  // namespace quillmere
