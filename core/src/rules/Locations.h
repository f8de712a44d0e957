#pragma once
// Where the tools whose leftovers the rules clean keep their folders, one table per platform.
// Both tables are built on every system and chosen by the environment's `platform`, so each can
// be exercised anywhere; the rules decide what inside a folder is a candidate.

#include <span>
#include <string_view>

#include "ostrel/Records.h"

namespace ostrel::platform {

/// A folder some tool keeps. `home` is the environment's home folder; the others come from the
/// tables below.
enum class Place {
    home,
    cacheHome,                ///< the user's cache folder
    configHome,               ///< the user's settings folder, where tools keep it apart from caches
    unityCacheRoot,           ///< Unity's global cache up to 2023.1 (packages, npm)
    unityPackages,            ///< uncompressed packages
    unityNpm,                 ///< registry metadata and tarballs up to 2023.1
    unityRegistry,            ///< Unity 6's package manager cache (registry database)
    unityBuildCache,          ///< the editor's shared build (bee) cache
    unityEditorCaches,        ///< the editor's own caches folder; its entries are candidates
    unityLogFolder,           ///< a folder holding Unity's logs among its settings (".log" files)
    xcodeDerivedData,
    iosDeviceSupport,
    watchosDeviceSupport,
    coreDeviceInstallCache,
    previewDevices,
    interfaceBuilderDevices,
    coreSimulatorCaches,      ///< the simulators' shared caches (dyld caches and the like)
    jetBrainsCaches,          ///< one folder per IDE and version below it
    unityHubUpdater,          ///< the Hub's downloaded updates, offered as one folder
    unityHubCache,
    unityHubShipIt,
    unityHubDownloads,        ///< the Hub's downloaded updates, offered entry by entry
    appLogs,                  ///< a folder of applications' logs: every file in it is a log
    androidSdk,
    androidUserHome,
    androidVirtualDevices,
    gradleUserHome,           ///< Gradle's own folder: wrapper distributions, caches, daemon logs
    cocoaPodsCache,           ///< the pods CocoaPods downloaded, and their specs
    swiftPMCache,             ///< SwiftPM's shared cache of package repositories and artifacts
    npmCache,                 ///< npm's content-addressed cache (_cacache)
    pnpmStore,                ///< pnpm's store, which projects link into
    yarnCache,                ///< Yarn 1's cache
    yarnBerryCache,           ///< the shared cache of later Yarn versions
    pipCache,
    uvCache,
    cargoHome,                ///< Cargo's folder: the registry's crates, their sources, git checkouts
    goModCache,               ///< Go's module cache, read-only as Go writes it
    goBuildCache,
    homebrewCache,            ///< Homebrew's downloads
    huggingFaceHub,           ///< one folder per downloaded model
    torchCheckpoints,         ///< downloaded model weights, one file each
};

/// One way to find a place. A row naming a `variable` applies when the environment holds an
/// absolute path for it, and the place is that path joined with `rel`; any other row applies
/// always, and the place is `base` joined with `rel`. The first row of a place that applies wins;
/// a place without rows does not exist on that platform.
struct Location {
    Place place;
    std::string_view variable;
    Place base;
    std::string_view rel;
};

struct LocationTable {
    std::span<const Location> rows;
};

/// The table of one platform. Lives for the whole process.
const LocationTable& locations(OperatingSystem platform);

}  // namespace ostrel::platform
