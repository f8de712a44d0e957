// The environment bound to this machine: its folders, its clock, its running applications and the
// processes that use items, the real simulator tool, and the variables with which the user moved
// tool folders.
#include <unistd.h>

#include <cstdlib>

#include "fs/Descriptors.h"
#include "ostrel/Records.h"
#include "rules/Locations.h"
#include "platform/Platform.h"
#include "platform/ProcessFiles.h"
#include "platform/ProcessRunner.h"

namespace ostrel {

CleanerEnvironment CleanerEnvironment::live(std::optional<OperatingSystem> layout) {
    // Raises the descriptor limit to what the system allows before any walk needs it.
    detail::DescriptorBudget::shared();
    CleanerEnvironment env;
    env.home = platform::homeFolder();
    env.tempDir = platform::tempFolder();
    env.scratchRoot = platform::scratchRoot();
    env.now = std::chrono::system_clock::now();
    env.isRunning = [](const std::string& bundleID) { return platform::isApplicationRunning(bundleID); };
    // Where the tool is not installed (any system but macOS) the rules it serves are not available.
    constexpr const char* kXcrun = "/usr/bin/xcrun";
    if (::access(kXcrun, X_OK) == 0) env.simctl = platform::simctlRunner(kXcrun);
    else env.simctl = platform::MissingTool{};
    env.inUseBy = [](const std::vector<std::string>& places) { return platform::processesUsing(places); };
    if (const auto git = platform::gitExecutable()) env.git = platform::gitRunner(git->native(), std::chrono::seconds(10));
    env.platform = layout.value_or(platform::runningSystem());
    // Exactly the variables this platform's location table reads, copied as they are; the rules
    // judge whether a value counts.
    for (const auto& row : platform::locations(env.platform).rows) {
        if (row.variable.empty()) continue;
        const std::string name(row.variable);
        if (const char* value = std::getenv(name.c_str())) env.variables.emplace(name, value);
    }
    // Where Homebrew is told to keep its cache: brew is asked with the environment it cleans with.
    if (const char* value = std::getenv("HOMEBREW_CACHE")) env.variables.emplace("HOMEBREW_CACHE", value);
    // The user's data folder holds the Trash that cleans may move items to.
    if (const char* value = std::getenv("XDG_DATA_HOME")) env.variables.emplace("XDG_DATA_HOME", value);
    // The folders a tool's own clean command is looked for in first (see engine/OwnerCommand.h).
    // The user's, then where Homebrew installs on either kind of Mac and on Linux.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const char* prefix : {"/opt/homebrew/bin", "/usr/local/bin", "/home/linuxbrew/.linuxbrew/bin"})
        path += (path.empty() ? "" : ":") + std::string(prefix);
    env.variables.emplace("PATH", path);
    env.processNamed = [](const std::vector<std::string>& names) { return platform::runningProcessNamed(names); };
    return env;
}

}  // namespace ostrel
