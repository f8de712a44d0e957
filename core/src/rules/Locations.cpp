// The tool folders of macOS and of Linux. Both tables are data only and build on every system, so
// the tests run each of them against synthetic trees whatever machine they run on.
#include "rules/Locations.h"

namespace ostrel::platform {
namespace {

using P = Place;

// The place is the variable's absolute value (joined with `rel`) when it holds one.
constexpr Location fromVariable(Place place, std::string_view variable, std::string_view rel = {}) {
    return {place, variable, Place::home, rel};
}

constexpr Location under(Place place, Place base, std::string_view rel) { return {place, {}, base, rel}; }

// Variables the tools themselves read on both systems: the Unity package manager's cache root and
// its two sub-caches, the Android SDK, its user folder and its virtual-device folder, and Gradle's
// user home.
// ANDROID_SDK_ROOT is the older name of ANDROID_HOME, which wins when both are set.
constexpr Location kMacOS[] = {
    under(P::cacheHome, P::home, "Library/Caches"),

    fromVariable(P::unityCacheRoot, "UPM_CACHE_ROOT"),
    under(P::unityCacheRoot, P::home, "Library/Unity/cache"),
    fromVariable(P::unityPackages, "UPM_CACHE_PATH"),
    under(P::unityPackages, P::unityCacheRoot, "packages"),
    fromVariable(P::unityNpm, "UPM_NPM_CACHE_PATH"),
    under(P::unityNpm, P::unityCacheRoot, "npm"),
    // Unity 6 keeps its package cache in the user's caches; a root moved by UPM_CACHE_ROOT holds
    // it as "db", beside the older "packages" and "npm".
    fromVariable(P::unityRegistry, "UPM_CACHE_ROOT", "db"),
    under(P::unityRegistry, P::cacheHome, "Unity/upm"),
    under(P::unityBuildCache, P::home, "Library/Unity/cache/bee"),
    under(P::unityEditorCaches, P::cacheHome, "com.unity3d.UnityEditor"),

    under(P::xcodeDerivedData, P::home, "Library/Developer/Xcode/DerivedData"),
    under(P::iosDeviceSupport, P::home, "Library/Developer/Xcode/iOS DeviceSupport"),
    under(P::watchosDeviceSupport, P::home, "Library/Developer/Xcode/watchOS DeviceSupport"),
    under(P::coreDeviceInstallCache, P::home,
          "Library/Containers/com.apple.CoreDevice.CoreDeviceService/Data/Library/Caches/AppInstallationBinaryDeltas"),
    under(P::previewDevices, P::home, "Library/Developer/Xcode/UserData/Previews/Simulator Devices"),
    under(P::interfaceBuilderDevices, P::home, "Library/Developer/Xcode/UserData/IB Support/Simulator Devices"),
    under(P::coreSimulatorCaches, P::home, "Library/Developer/CoreSimulator/Caches"),

    under(P::jetBrainsCaches, P::cacheHome, "JetBrains"),
    under(P::unityHubUpdater, P::cacheHome, "unityhub-updater"),
    under(P::unityHubCache, P::cacheHome, "UnityHub"),
    under(P::unityHubShipIt, P::cacheHome, "com.unity3d.unityhub.ShipIt"),
    under(P::appLogs, P::home, "Library/Logs"),

    fromVariable(P::androidSdk, "ANDROID_HOME"),
    fromVariable(P::androidSdk, "ANDROID_SDK_ROOT"),
    under(P::androidSdk, P::home, "Library/Android/sdk"),
    fromVariable(P::androidUserHome, "ANDROID_USER_HOME"),
    under(P::androidUserHome, P::home, ".android"),
    fromVariable(P::androidVirtualDevices, "ANDROID_AVD_HOME"),
    under(P::androidVirtualDevices, P::androidUserHome, "avd"),

    fromVariable(P::gradleUserHome, "GRADLE_USER_HOME"),
    under(P::gradleUserHome, P::home, ".gradle"),
    under(P::cocoaPodsCache, P::cacheHome, "CocoaPods"),
    under(P::swiftPMCache, P::cacheHome, "org.swift.swiftpm"),

    // Package managers and build tools, each moved by its own variable where it reads one.
    under(P::npmCache, P::home, ".npm/_cacache"),
    under(P::pnpmStore, P::home, "Library/pnpm/store"),
    under(P::yarnCache, P::cacheHome, "Yarn"),
    under(P::yarnBerryCache, P::home, ".yarn/berry/cache"),
    fromVariable(P::pipCache, "PIP_CACHE_DIR"),
    under(P::pipCache, P::cacheHome, "pip"),
    fromVariable(P::uvCache, "UV_CACHE_DIR"),
    under(P::uvCache, P::home, ".cache/uv"),
    fromVariable(P::cargoHome, "CARGO_HOME"),
    under(P::cargoHome, P::home, ".cargo"),
    fromVariable(P::goModCache, "GOMODCACHE"),
    under(P::goModCache, P::home, "go/pkg/mod"),
    fromVariable(P::goBuildCache, "GOCACHE"),
    under(P::goBuildCache, P::cacheHome, "go-build"),
    under(P::homebrewCache, P::cacheHome, "Homebrew"),
    // The model libraries keep ~/.cache on macOS too.
    fromVariable(P::huggingFaceHub, "HF_HUB_CACHE"),
    under(P::huggingFaceHub, P::home, ".cache/huggingface/hub"),
    fromVariable(P::torchCheckpoints, "TORCH_HOME", "hub/checkpoints"),
    under(P::torchCheckpoints, P::home, ".cache/torch/hub/checkpoints"),
};

// Linux follows the XDG base directories: XDG_CACHE_HOME and XDG_CONFIG_HOME when they hold
// absolute paths, ~/.cache and ~/.config otherwise. Unity keeps its settings, logs and its older
// package cache below the settings folder, JetBrains IDEs and Unity 6 below the cache folder.
constexpr Location kLinux[] = {
    fromVariable(P::cacheHome, "XDG_CACHE_HOME"),
    under(P::cacheHome, P::home, ".cache"),
    fromVariable(P::configHome, "XDG_CONFIG_HOME"),
    under(P::configHome, P::home, ".config"),

    fromVariable(P::unityCacheRoot, "UPM_CACHE_ROOT"),
    under(P::unityCacheRoot, P::configHome, "unity3d/cache"),
    fromVariable(P::unityPackages, "UPM_CACHE_PATH"),
    under(P::unityPackages, P::unityCacheRoot, "packages"),
    fromVariable(P::unityNpm, "UPM_NPM_CACHE_PATH"),
    under(P::unityNpm, P::unityCacheRoot, "npm"),
    fromVariable(P::unityRegistry, "UPM_CACHE_ROOT", "db"),
    under(P::unityRegistry, P::cacheHome, "Unity/upm"),
    under(P::unityBuildCache, P::configHome, "unity3d/cache/bee"),
    under(P::unityEditorCaches, P::cacheHome, "unity3d"),
    under(P::unityLogFolder, P::configHome, "unity3d"),

    under(P::jetBrainsCaches, P::cacheHome, "JetBrains"),
    // The Hub's updater downloads into the cache folder. Directly in ~/.cache it lies above the
    // depth that removal accepts in the home folder, so its entries are offered instead.
    under(P::unityHubDownloads, P::cacheHome, "unityhub-updater"),

    fromVariable(P::androidSdk, "ANDROID_HOME"),
    fromVariable(P::androidSdk, "ANDROID_SDK_ROOT"),
    under(P::androidSdk, P::home, "Android/Sdk"),
    fromVariable(P::androidUserHome, "ANDROID_USER_HOME"),
    under(P::androidUserHome, P::home, ".android"),
    fromVariable(P::androidVirtualDevices, "ANDROID_AVD_HOME"),
    under(P::androidVirtualDevices, P::androidUserHome, "avd"),

    fromVariable(P::gradleUserHome, "GRADLE_USER_HOME"),
    under(P::gradleUserHome, P::home, ".gradle"),
    under(P::cocoaPodsCache, P::cacheHome, "CocoaPods"),
    under(P::swiftPMCache, P::cacheHome, "org.swift.swiftpm"),

    under(P::npmCache, P::home, ".npm/_cacache"),
    under(P::pnpmStore, P::home, ".local/share/pnpm/store"),
    under(P::yarnCache, P::cacheHome, "yarn"),
    under(P::yarnBerryCache, P::home, ".yarn/berry/cache"),
    fromVariable(P::pipCache, "PIP_CACHE_DIR"),
    under(P::pipCache, P::cacheHome, "pip"),
    fromVariable(P::uvCache, "UV_CACHE_DIR"),
    under(P::uvCache, P::cacheHome, "uv"),
    fromVariable(P::cargoHome, "CARGO_HOME"),
    under(P::cargoHome, P::home, ".cargo"),
    fromVariable(P::goModCache, "GOMODCACHE"),
    under(P::goModCache, P::home, "go/pkg/mod"),
    fromVariable(P::goBuildCache, "GOCACHE"),
    under(P::goBuildCache, P::cacheHome, "go-build"),
    under(P::homebrewCache, P::cacheHome, "Homebrew"),
    fromVariable(P::huggingFaceHub, "HF_HUB_CACHE"),
    under(P::huggingFaceHub, P::cacheHome, "huggingface/hub"),
    fromVariable(P::torchCheckpoints, "TORCH_HOME", "hub/checkpoints"),
    under(P::torchCheckpoints, P::cacheHome, "torch/hub/checkpoints"),
};

}  // namespace

const LocationTable& locations(OperatingSystem platform) {
    static const LocationTable macTable{kMacOS};
    static const LocationTable linuxTable{kLinux};
    return platform == OperatingSystem::Linux ? linuxTable : macTable;
}

}  // namespace ostrel::platform
