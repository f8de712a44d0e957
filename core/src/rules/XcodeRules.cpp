// What Xcode and its device service leave in the user's Library: old builds, old device symbols,
// old app-installation copies and the previews' simulator devices. macOS only.

#include "rules/RuleSupport.h"
#include "fs/FS.h"
#include "ostrel/Rules.h"

namespace ostrel::Rules {

using platform::Place;
using rules::Paths;

const CleanRule& xcodeDerivedData() {
    // One folder per project build: the unit a budget takes.
    static const CleanRule rule = rules::makeUnitRule(
        "xcode.derived", "Xcode DerivedData", "Old Unity-iPhone and app builds", "hammer",
        rules::blockedBy(BundleID::xcode), [](const CleanerEnvironment& env, const CleanerSettings& settings, rules::Units& units) {
            for (auto& child : FS::list(rules::locate(env, Place::xcodeDerivedData))) {
                // Xcode's shared ".noindex" caches serve every project, so they are never offered.
                if (!FS::isDirectory(child) || rules::nameOf(child).ends_with(".noindex")) continue;
                const bool old = FS::isOlder(child, settings.derivedDataDays, env.now);
                units.add(std::move(child), old);
            }
        });
    return rule;
}

const CleanRule& xcodeDeviceSupport() {
    static const CleanRule rule = rules::makeRule(
        "xcode.devicesupport", "iOS Device Support", "Debug symbols of old iOS versions", "iphone",
        rules::blockedBy(BundleID::xcode), [](const CleanerEnvironment& env, const CleanerSettings& settings) {
            Paths found;
            for (const auto place : {Place::iosDeviceSupport, Place::watchosDeviceSupport}) {
                for (auto& child : FS::list(rules::locate(env, place)))
                    if (FS::isDirectory(child) && FS::isOlder(child, settings.deviceSupportDays, env.now))
                        found.push_back(std::move(child));
            }
            return found;
        });
    return rule;
}

const CleanRule& coreDeviceInstallCache() {
    static const CleanRule rule = rules::makeRule(
        "xcode.coredevice", "Device Install Cache", "App copies kept for iPhone installs", "arrow.down.app",
        rules::blockedBy(BundleID::xcode), [](const CleanerEnvironment& env, const CleanerSettings& settings) {
            Paths found;
            // The first level groups the copies per device; only the copies themselves are offered.
            for (const auto& group : FS::list(rules::locate(env, Place::coreDeviceInstallCache))) {
                for (auto& copy : FS::list(group))
                    if (FS::isDirectory(copy) && FS::isOlder(copy, settings.coreDeviceDays, env.now))
                        found.push_back(std::move(copy));
            }
            return found;
        });
    return rule;
}

const CleanRule& xcodePreviews() {
    static const CleanRule rule = rules::makeRule(
        "xcode.previews", "Xcode Previews Cache", "SwiftUI preview and Interface Builder simulators", "eye",
        rules::blockedBy(BundleID::xcode), [](const CleanerEnvironment& env, const CleanerSettings&) {
            Paths found;
            for (const auto place : {Place::previewDevices, Place::interfaceBuilderDevices}) {
                auto path = rules::locate(env, place);
                if (FS::exists(path)) found.push_back(std::move(path));
            }
            return found;
        });
    return rule;
}

}  // namespace ostrel::Rules
