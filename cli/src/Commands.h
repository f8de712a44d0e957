#pragma once
// The three commands. Each returns the process exit status (see ExitCode).

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere {

enum ExitCode : int {
    success = 0,
    itemsFailed = 1,   ///< some items could not be removed, or the demo tree could not be built
    usageOrRefusal = 2 ///< bad arguments, or a clean refused without --yes or declined at the prompt
};

struct Options {
    bool json = false;
    bool demo = false;
    std::int64_t scale = 40;
    bool defaults = false;   ///< ignore the stored settings
    bool dryRun = false;     ///< force a dry run; otherwise the stored flag decides
    bool yes = false;        ///< clean without asking
    std::vector<std::string> only;  ///< clean just these rule ids
};

int runScan(const Options& options);
int runClean(const Options& options);
int runRules(const Options& options);

}  // namespace quillmere
