#pragma once
// The catalogue of the cleaning rules. Every rule is built once, on first use, from any thread.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"

namespace ostrel::Rules {

const CleanRule& unityPackageCache();
const CleanRule& unityEditorCache();
const CleanRule& unityProjectBee();
const CleanRule& xcodeDerivedData();
const CleanRule& xcodeDeviceSupport();
const CleanRule& coreDeviceInstallCache();
const CleanRule& xcodePreviews();
const CleanRule& jetBrainsCache();
const CleanRule& unityHubCache();
const CleanRule& oldLogs();
const CleanRule& simulatorRuntimes();
const CleanRule& androidSystemImages();
const CleanRule& montageLeftovers();
const CleanRule& gradleWrapper();
const CleanRule& gradleCaches();
const CleanRule& androidSdkVersions();
const CleanRule& applePackageCaches();
const CleanRule& unityPlayerCaches();

/// Every rule in catalogue order: the thirteen first rules, then the mobile pipeline's five.
const std::vector<CleanRule>& all();

/// The rule with this id, or nullptr.
const CleanRule* byID(std::string_view id);

/// False when the rule's tools do not exist on the environment's platform (Xcode and its
/// simulators on Linux), and for the simulator runtimes when the environment has no simulator
/// tool to run (none, or a live one on a machine without it). Such a rule finds nothing there;
/// front ends show it as not available rather than as empty. Any rule outside the catalogue is
/// available.
bool available(const CleanRule& rule, const CleanerEnvironment& env);

/// Every runtime of the tool's JSON listing except the newest deletable one of each platform.
/// Unusable input gives an empty list.
std::vector<CleanItem> oldRuntimes(std::string_view json);

/// The normalised image.sysdir values of every virtual device in the environment's virtual-device
/// folder (ANDROID_AVD_HOME, else ANDROID_USER_HOME/avd, else ~/.android/avd).
std::set<std::string> androidReferencedImages(const CleanerEnvironment& env);

/// Numeric-aware comparison: digit runs compare by value (17.10 > 17.9), everything else by
/// UTF-16 code unit, case-sensitive. Negative, zero or positive like strcmp.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace ostrel::Rules
