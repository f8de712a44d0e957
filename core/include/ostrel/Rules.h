#pragma once
// The catalogue of the cleaning rules. Every rule is built once, on first use, from any thread.

#include <cstdint>
#include <optional>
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
const CleanRule& simulatorDevices();
const CleanRule& coreSimulatorCaches();

/// Every rule in catalogue order (the rows of the catalogue).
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

/// Every device of the tool's JSON device listing ("list devices -j") that the tool marks as not
/// available (its runtime is gone), each an item with its name, its data size and its UDID in
/// `deviceID`. Devices without a well-formed UDID are left out; unusable input gives an empty list.
std::vector<CleanItem> unavailableDevices(std::string_view json);

/// Deletes the simulator device `udid` through the environment's tool, only while the tool still
/// lists it as unavailable. Empty on success, else the failure's message.
std::optional<std::string> deleteUnavailableDevice(const CleanerEnvironment& env, const std::string& udid);

/// The normalised image.sysdir values of every virtual device in the environment's virtual-device
/// folder (ANDROID_AVD_HOME, else ANDROID_USER_HOME/avd, else ~/.android/avd).
std::set<std::string> androidReferencedImages(const CleanerEnvironment& env);

/// Numeric-aware comparison: digit runs compare by value (17.10 > 17.9), everything else by
/// UTF-16 code unit, case-sensitive. Negative, zero or positive like strcmp.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace ostrel::Rules
