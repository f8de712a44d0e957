// The environment bound to this machine: its folders, its clock, its running applications and
// the real simulator tool.
#include "ostrel/Records.h"
#include "platform/Platform.h"
#include "platform/ProcessRunner.h"

namespace ostrel {

CleanerEnvironment CleanerEnvironment::live() {
    CleanerEnvironment env;
    env.home = platform::homeFolder();
    env.tempDir = platform::tempFolder();
    env.scratchRoot = platform::scratchRoot();
    env.now = std::chrono::system_clock::now();
    env.isRunning = [](const std::string& bundleID) { return platform::isApplicationRunning(bundleID); };
    env.simctl = platform::simctlRunner("/usr/bin/xcrun");
    return env;
}

}  // namespace ostrel
