// The rows of the catalogue. A new rule is a row here: its identity, default, threshold, blockers,
// systems, places (their folders per system live in Locations.cpp) and the judgement it uses.
// The README's rule table, `rules --json` and the settings page are all made from these rows.

#include <algorithm>

#include "fs/FS.h"
#include "ostrel/Rules.h"
#include "ostrel/Translatable.h"
#include "rules/Catalogue.h"
#include "rules/ProjectSearch.h"
#include "rules/RuleSupport.h"

namespace ostrel {
namespace rules {
namespace {

using P = platform::Place;
using J = Judgement;

// The setting string is the key a user's value is stored under, and two rows may share it on
// purpose: unity.bee and unity.playercaches both pass "unityProjectDays", so one value governs
// both. Such rows should keep the same default and label, as those two do with 14 days.
RuleThreshold days(std::string setting, std::int64_t defaultDays, std::string label) {
    return {std::move(setting), defaultDays, std::move(label)};
}

// Describes the tool that owns a cache: the processes that count as it running, the calls that
// clean it and the lock files to look at. The result is shared and const, so a row and the rule
// made from it point at one object. The calls may be empty, as for cargo.registry, which names
// processes to watch but no command to run.
std::shared_ptr<const OwnerCommand> owned(std::string tool, std::vector<std::string> processNames,
                                          std::vector<OwnerCall> calls, std::vector<std::string> lockFiles = {}) {
    // The initialiser follows the member order of OwnerCommand, in which the lock files come
    // before the calls. The parameters are the other way round, so that lockFiles can be left out;
    // just the uv.cache row passes any.
    return std::make_shared<const OwnerCommand>(
        OwnerCommand{std::move(tool), std::move(processNames), std::move(lockFiles), std::move(calls)});
}

// Built on first use, never during static initialisation: settings made then already ask for the
// rows' defaults.
std::vector<RuleRow> makeRows() {
    // The lists below are locals shared by many rows, and each row takes its own copy, so nothing
    // in the table refers back to them after the return.
    const std::vector<OperatingSystem> kEverySystem{OperatingSystem::macOS, OperatingSystem::Linux};
    const std::vector<OperatingSystem> kMacOSOnly{OperatingSystem::macOS};
    // Blockers are kept as views, not strings, so each id must point at text that outlives the
    // table, as the BundleID constants do. A view of a temporary string would dangle once this
    // function returns.
    const std::vector<std::string_view> kXcode{BundleID::xcode};
    const std::vector<std::string_view> kUnity{BundleID::unityEditor};
    // Both ids are needed: a Gradle build shows up either as the long-lived daemon or as the
    // client that started it, and the rows that use this list are held back by either one.
    const std::vector<std::string_view> kGradle{BundleID::gradleDaemon, BundleID::gradleClient};
    // The order of the rows is the order of rows() and of Rules::all(). Ids must be unique,
    // because both lookups stop at the first match and a second row with the same id could never
    // be reached by it. Designated initialisers must also follow the member order of RuleRow, or
    // the row does not compile. The type of the function given as .judge, not the .judgement
    // value, decides in ruleOf which of the rule's functions is filled in.
    return {
        {.id = "unity.packages", .title = OSTREL_TRANSLATABLE("Rules", "Unity Package Cache"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Downloaded packages and npm metadata"),
         .symbol = "shippingbox", .threshold = {}, .blockedBy = kUnity, .systems = kEverySystem,
         .places = {P::unityPackages, P::unityNpm, P::unityRegistry}, .judgement = J::wholeFolder,
         .judge = wholePlaces,
         .offers = "the package manager's caches (`packages`, `npm`, Unity 6's `upm`) as whole folders"},
        {.id = "unity.editor", .title = OSTREL_TRANSLATABLE("Rules", "Editor & Shader Cache"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Compiled shaders, GI and build caches"),
         .symbol = "square.3.layers.3d", .threshold = {}, .blockedBy = kUnity, .systems = kEverySystem,
         .places = {P::unityBuildCache, P::unityEditorCaches}, .judgement = J::wholeFolder,
         .judge = unityEditorCaches,
         .offers = "the editor's shared build cache (`bee`), and each entry of its caches folder"},
        {.id = "unity.bee", .title = OSTREL_TRANSLATABLE("Rules", "Library Artifacts"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Build output of inactive projects"),
         .symbol = "folder", .threshold = days("unityProjectDays", 14, OSTREL_TRANSLATABLE("Rules", "Unity projects unused for")),
         .blockedBy = {}, .systems = kEverySystem, .places = {}, .judgement = J::idleProject,
         .judge = idleUnityFolders,
         .offers = "`Library/Bee` of Unity projects in the project folders that are not open and in which "
                   "nothing changed or was built for the threshold",
         .markers = {"ProjectSettings/ProjectVersion.txt"}, .folders = {"Library/Bee"}},
        {.id = "xcode.derived", .title = OSTREL_TRANSLATABLE("Rules", "Xcode DerivedData"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Old Unity-iPhone and app builds"),
         .symbol = "hammer", .threshold = days("derivedDataDays", 14, OSTREL_TRANSLATABLE("Rules", "Xcode DerivedData older than")),
         .blockedBy = kXcode, .systems = kMacOSOnly, .places = {P::xcodeDerivedData}, .judgement = J::wholeFolder,
         .judge = derivedDataBuilds,
         .offers = "one build folder per project in `DerivedData` older than the threshold; never the shared "
                   "`*.noindex` caches"},
        {.id = "xcode.devicesupport", .title = OSTREL_TRANSLATABLE("Rules", "iOS Device Support"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Debug symbols of old iOS versions"),
         .symbol = "iphone", .threshold = days("deviceSupportDays", 14, OSTREL_TRANSLATABLE("Rules", "iOS Device Support older than")),
         .blockedBy = kXcode, .systems = kMacOSOnly, .places = {P::iosDeviceSupport, P::watchosDeviceSupport},
         .judgement = J::wholeFolder, .judge = oldFoldersIn,
         .offers = "one folder per device system version in `iOS DeviceSupport` and `watchOS DeviceSupport` older "
                   "than the threshold"},
        {.id = "xcode.coredevice", .title = OSTREL_TRANSLATABLE("Rules", "Device Install Cache"), .subtitle = OSTREL_TRANSLATABLE("Rules", "App copies kept for iPhone installs"),
         .symbol = "arrow.down.app", .threshold = days("coreDeviceDays", 14, OSTREL_TRANSLATABLE("Rules", "Device install cache older than")),
         .blockedBy = kXcode, .systems = kMacOSOnly, .places = {P::coreDeviceInstallCache},
         .judgement = J::wholeFolder, .judge = oldInstallCopies,
         .offers = "each app copy the device service kept for installs, older than the threshold"},
        {.id = "xcode.previews", .title = OSTREL_TRANSLATABLE("Rules", "Xcode Previews Cache"),
         .subtitle = OSTREL_TRANSLATABLE("Rules", "SwiftUI preview and Interface Builder simulators"), .symbol = "eye", .threshold = {},
         .blockedBy = kXcode, .systems = kMacOSOnly, .places = {P::previewDevices, P::interfaceBuilderDevices},
         .judgement = J::wholeFolder, .judge = wholePlaces,
         .offers = "the simulator devices of SwiftUI previews and of Interface Builder, as whole folders"},
        {.id = "jetbrains.cache", .title = OSTREL_TRANSLATABLE("Rules", "JetBrains Cache"), .subtitle = OSTREL_TRANSLATABLE("Rules", "IDE indexes and caches"),
         .symbol = "curlybraces", .threshold = {},
         .blockedBy = {BundleID::jetBrains.begin(), BundleID::jetBrains.end()}, .systems = kEverySystem,
         .places = {P::jetBrainsCaches}, .judgement = J::wholeFolder, .judge = foldersIn,
         .offers = "one cache folder per IDE and version"},
        {.id = "unityhub.cache", .title = OSTREL_TRANSLATABLE("Rules", "Unity Hub Updates"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Old downloaded Hub installers"),
         .symbol = "arrow.triangle.2.circlepath", .threshold = {}, .blockedBy = {BundleID::unityHub},
         .systems = kEverySystem,
         .places = {P::unityHubUpdater, P::unityHubCache, P::unityHubShipIt, P::unityHubDownloads},
         .judgement = J::wholeFolder, .judge = unityHubDownloads,
         .offers = "the Hub's downloaded updates and its cache folders"},
        {.id = "logs", .title = OSTREL_TRANSLATABLE("Rules", "Old Logs"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Editor, IDE and app logs"), .symbol = "doc.text",
         .threshold = days("logDays", 14, OSTREL_TRANSLATABLE("Rules", "Log files older than")), .blockedBy = {}, .systems = kEverySystem,
         .places = {P::appLogs, P::unityLogFolder}, .judgement = J::wholeFolder, .judge = oldLogFiles,
         .offers = "log files older than the threshold; never the system's crash reports"},
        {.id = "simulator.runtimes", .title = OSTREL_TRANSLATABLE("Rules", "Simulator Runtimes"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Old iOS/watchOS runtimes (newest kept)"),
         .symbol = "iphone.gen3", .onByDefault = false, .threshold = {}, .blockedBy = kXcode,
         .systems = kMacOSOnly, .places = {}, .judgement = J::toolCommand, .judge = oldSimulatorRuntimes,
         .offers = "every simulator runtime but the newest of each platform, deleted through the simulator tool"},
        {.id = "android.images", .title = OSTREL_TRANSLATABLE("Rules", "Android System Images"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Emulator images no virtual device uses"),
         .symbol = "externaldrive", .onByDefault = false, .threshold = {}, .blockedBy = {BundleID::androidStudio},
         .systems = kEverySystem, .places = {P::androidSdk}, .judgement = J::namedVersion,
         .judge = unreferencedImages,
         .offers = "`system-images/<api>/<tag>/<abi>` that no virtual device's `config.ini` names"},
        {.id = "montage", .title = OSTREL_TRANSLATABLE("Rules", "Montage Leftovers"), .subtitle = OSTREL_TRANSLATABLE("Rules", "ffmpeg temp folders and big render files"),
         .symbol = "film", .onByDefault = false, .threshold = days("montageDays", 14, OSTREL_TRANSLATABLE("Rules", "Montage leftovers older than")),
         .blockedBy = {}, .systems = kEverySystem, .places = {}, .judgement = J::wholeFolder, .judge = montageFiles,
         .offers = "`tmp.*` render folders in the temporary folder older than the threshold, and render files in "
                   "the scratch folder of at least `largeFileMB` megabytes and two days old"},
        {.id = "gradle.wrapper", .title = OSTREL_TRANSLATABLE("Rules", "Gradle Distributions"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Wrapper downloads no project names"),
         .symbol = "archivebox", .threshold = days("gradleWrapperDays", 30, OSTREL_TRANSLATABLE("Rules", "Gradle distributions unused for")),
         .blockedBy = kGradle, .systems = kEverySystem, .places = {P::gradleUserHome}, .judgement = J::namedVersion,
         .judge = gradleWrapperUnits,
         .offers = "`$GRADLE_USER_HOME/wrapper/dists/gradle-<v>-{bin,all}` (or one hash folder in it) whose version "
                   "no project's `gradle-wrapper.properties` names and that nothing used for the threshold"},
        {.id = "gradle.caches", .title = OSTREL_TRANSLATABLE("Rules", "Gradle Version Caches"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Caches of Gradle versions no project names"),
         .symbol = "cylinder", .threshold = days("gradleCacheDays", 30, OSTREL_TRANSLATABLE("Rules", "Gradle version caches unused for")),
         .blockedBy = kGradle, .systems = kEverySystem, .places = {P::gradleUserHome}, .judgement = J::namedVersion,
         .judge = gradleCacheUnits,
         .offers = "`caches/<v>` of versions no project names and no remaining distribution needs, unused for the "
                   "threshold; `caches/modules-2` as one item that is cleaned only when chosen; `daemon/<v>/*.log` "
                   "older than the threshold"},
        {.id = "android.sdkversions", .title = OSTREL_TRANSLATABLE("Rules", "Unused SDK Versions"),
         .subtitle = OSTREL_TRANSLATABLE("Rules", "NDK, build-tools and CMake versions no project names"), .symbol = "wrench.and.screwdriver",
         .onByDefault = false, .threshold = {},
         .blockedBy = {BundleID::androidStudio, BundleID::gradleDaemon, BundleID::gradleClient},
         .systems = kEverySystem, .places = {P::androidSdk}, .judgement = J::namedVersion,
         .judge = androidSdkVersionFindings,
         .offers = "`<sdk>/ndk/<v>`, `ndk-bundle`, `build-tools/<v>`, `cmake/<v>` that no `build.gradle(.kts)`, "
                   "`local.properties` (`ndk.dir`, `cmake.dir`) or `ndkPath` names and that are not the newest of "
                   "their kind"},
        {.id = "apple.packagecaches", .title = OSTREL_TRANSLATABLE("Rules", "CocoaPods and SwiftPM Caches"),
         .subtitle = OSTREL_TRANSLATABLE("Rules", "Pods and packages unused for a while"), .symbol = "cube.box",
         .threshold = days("packageCacheDays", 30, OSTREL_TRANSLATABLE("Rules", "Package caches unused for")), .blockedBy = kXcode,
         .systems = kEverySystem, .places = {P::cocoaPodsCache, P::swiftPMCache}, .judgement = J::wholeFolder,
         .judge = unusedPackageEntries,
         .offers = "one pod of the CocoaPods cache, or one package repository or artifact of SwiftPM's, unused for "
                   "the threshold"},
        {.id = "unity.playercaches", .title = OSTREL_TRANSLATABLE("Rules", "Unity Player Build Caches"),
         .subtitle = OSTREL_TRANSLATABLE("Rules", "IL2CPP and shader caches of inactive projects"), .symbol = "cpu",
         .threshold = days("unityProjectDays", 14, OSTREL_TRANSLATABLE("Rules", "Unity projects unused for")), .blockedBy = {},
         .systems = kEverySystem, .places = {}, .judgement = J::idleProject, .judge = idleUnityFolders,
         .offers = "`Library/Il2cppBuildCache`, `Library/ShaderCache`, `Library/PlayerDataCache`, "
                   "`Library/BuildPlayerData` of idle Unity projects",
         .markers = {"ProjectSettings/ProjectVersion.txt"},
         .folders = {"Library/Il2cppBuildCache", "Library/ShaderCache", "Library/PlayerDataCache",
                     "Library/BuildPlayerData"}},
        {.id = "simulator.devices", .title = OSTREL_TRANSLATABLE("Rules", "Unavailable Simulators"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Devices whose runtime is gone"),
         .symbol = "ipad.and.iphone", .threshold = {}, .blockedBy = {BundleID::xcode, BundleID::simulator},
         .systems = kMacOSOnly, .places = {}, .judgement = J::toolCommand, .judge = unavailableSimulatorDevices,
         .offers = "each simulator device that the simulator tool lists as unavailable (its runtime is no longer "
                   "installed), deleted through the tool, and only while the tool still lists it so"},
        {.id = "simulator.caches", .title = OSTREL_TRANSLATABLE("Rules", "Simulator Caches"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Shared caches the simulators rebuild"),
         .symbol = "internaldrive", .threshold = {}, .blockedBy = {BundleID::simulator}, .systems = kMacOSOnly,
         .places = {P::coreSimulatorCaches}, .judgement = J::wholeFolder, .judge = wholePlaces,
         .offers = "`~/Library/Developer/CoreSimulator/Caches` as one folder; never the devices themselves"},

        // Caches that their own tool cleans: the command runs, what left the folder is measured.
        {.id = "npm.cache", .title = OSTREL_TRANSLATABLE("Rules", "npm Cache"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Downloaded package tarballs and metadata"),
         .symbol = "shippingbox", .threshold = {}, .blockedBy = {}, .systems = kEverySystem,
         .places = {P::npmCache}, .judgement = J::ownerCommand, .judge = toolCaches,
         .offers = "`~/.npm/_cacache`, emptied by `npm cache clean --force`; skipped while npm or npx runs; "
                   "never `node_modules` or global packages",
         .owner = owned("npm", {"npm", "npx"}, {{"", {"cache", "clean", "--force"}}})},
        {.id = "pnpm.store", .title = OSTREL_TRANSLATABLE("Rules", "pnpm Store"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Packages no project links to any more"),
         .symbol = "shippingbox", .threshold = {}, .blockedBy = {}, .systems = kEverySystem,
         .places = {P::pnpmStore}, .judgement = J::ownerCommand, .judge = toolCaches,
         .offers = "what `pnpm store prune` finds unreferenced in the store; never the store folder itself, "
                   "which projects link into; skipped while pnpm runs",
         .owner = owned("pnpm", {"pnpm", "pnpx"}, {{"", {"store", "prune"}}})},
        {.id = "yarn.cache", .title = OSTREL_TRANSLATABLE("Rules", "Yarn Cache"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Downloaded packages of Yarn"),
         .symbol = "shippingbox", .threshold = {}, .blockedBy = {}, .systems = kEverySystem,
         .places = {P::yarnCache, P::yarnBerryCache}, .judgement = J::ownerCommand, .judge = toolCaches,
         .offers = "Yarn's cache, emptied by `yarn cache clean` (the shared cache of later versions by "
                   "`yarn cache clean --mirror`); never a project's own `.yarn/cache`; skipped while yarn runs",
         .owner = owned("yarn", {"yarn", "yarnpkg"},
                        {{"berry/cache", {"cache", "clean", "--mirror"}}, {"", {"cache", "clean"}}})},
        {.id = "pip.cache", .title = OSTREL_TRANSLATABLE("Rules", "pip Cache"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Downloaded and built Python wheels"),
         .symbol = "shippingbox", .threshold = {}, .blockedBy = {}, .systems = kEverySystem,
         .places = {P::pipCache}, .judgement = J::ownerCommand, .judge = toolCaches,
         .offers = "pip's cache, emptied by `pip cache purge`; never installed packages or virtual "
                   "environments; skipped while pip runs",
         .owner = owned("pip", {"pip", "pip3"}, {{"", {"cache", "purge"}}})},
        {.id = "uv.cache", .title = OSTREL_TRANSLATABLE("Rules", "uv Cache"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Python packages no environment uses"),
         .symbol = "shippingbox", .threshold = {}, .blockedBy = {}, .systems = kEverySystem,
         .places = {P::uvCache}, .judgement = J::ownerCommand, .judge = toolCaches,
         .offers = "what `uv cache prune` finds unused (never `--force`, which waits on the lock); skipped "
                   "while uv or uvx runs or its cache lock is held; never tools or Python installs",
         // Never "--force": it waits for the lock of a running uv instead of leaving it.
         .owner = owned("uv", {"uv", "uvx"}, {{"", {"cache", "prune"}}}, {".lock"})},
        {.id = "cargo.registry", .title = OSTREL_TRANSLATABLE("Rules", "Cargo Registry"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Crates and checkouts unused for a while"),
         .symbol = "shippingbox", .threshold = days("cargo.registry", 30, OSTREL_TRANSLATABLE("Rules", "Cargo crates unused for")),
         .blockedBy = {}, .systems = kEverySystem, .places = {P::cargoHome}, .judgement = J::wholeFolder,
         .judge = unusedCargoEntries,
         .offers = "each crate archive, unpacked crate and git checkout of `~/.cargo` unused for the threshold; "
                   "skipped while cargo or rustc runs; never `~/.cargo/bin` or a project's `target`",
         .owner = owned("cargo", {"cargo", "rustc"}, {})},
        {.id = "go.caches", .title = OSTREL_TRANSLATABLE("Rules", "Go Caches"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Module downloads and build cache"),
         .symbol = "shippingbox", .threshold = {}, .blockedBy = {}, .systems = kEverySystem,
         .places = {P::goModCache, P::goBuildCache}, .judgement = J::ownerCommand, .judge = toolCaches,
         .offers = "the module cache, emptied by `go clean -modcache`, and the build cache by `go clean -cache`; "
                   "skipped while go runs; never `~/go/bin` or `~/go/src`",
         .owner = owned("go", {"go", "gopls"}, {{"pkg/mod", {"clean", "-modcache"}}, {"go-build", {"clean", "-cache"}}})},
        {.id = "homebrew.cache", .title = OSTREL_TRANSLATABLE("Rules", "Homebrew Cache"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Downloads of old and removed formulae"),
         .symbol = "mug", .threshold = {}, .blockedBy = {}, .systems = kEverySystem,
         .places = {P::homebrewCache}, .judgement = J::ownerCommand, .judge = homebrewCaches,
         .offers = "what `brew cleanup --prune=all -n` lists in Homebrew's cache (the folder `brew --cache` "
                   "names, when it passes the checks of every tool folder), removed by "
                   "`brew cleanup --prune=all` (plain `cleanup` keeps every installed version's download); "
                   "skipped while brew runs; never installed formulae",
         .owner = owned("brew", {"brew"}, {{"", {"cleanup", "--prune=all"}, {"cleanup", "--prune=all", "-n"}}})},
        {.id = "docker.buildcache", .title = OSTREL_TRANSLATABLE("Rules", "Docker Build Cache"), .subtitle = OSTREL_TRANSLATABLE("Rules", "The daemon's build cache"),
         .symbol = "cube.transparent", .onByDefault = false,
         .threshold = days("docker.buildcache", 30, OSTREL_TRANSLATABLE("Rules", "Docker build cache unused for")), .blockedBy = {},
         .systems = kEverySystem, .places = {}, .judgement = J::ownerCommand, .judge = daemonBuildCache,
         .offers = "the daemon's build cache older than the threshold, removed by `docker builder prune --force "
                   "--filter until=`; never volumes, images or containers; off by default. On a Mac the "
                   "daemon's virtual disk does not shrink when its cache is pruned",
         .owner = owned("docker", {"docker"},
                        {{.itemEnds = "", .args = {"builder", "prune", "--force"}, .dryRunArgs = {}, .olderThanThreshold = true,
                          .freedOnVolume = true}})},
        {.id = "models.cache", .title = OSTREL_TRANSLATABLE("Rules", "Model Caches"),
         .subtitle = OSTREL_TRANSLATABLE("Rules", "Downloaded models unused for a while, slow to download again"), .symbol = "brain",
         .onByDefault = false, .threshold = days("models.cache", 60, OSTREL_TRANSLATABLE("Rules", "Downloaded models unused for")),
         .blockedBy = {}, .systems = kEverySystem, .places = {P::huggingFaceHub, P::torchCheckpoints},
         .judgement = J::wholeFolder, .judge = unusedModels,
         .offers = "each whole model of the Hugging Face hub cache, and each checkpoint of torch's, unused for "
                   "the threshold and held open by no process; off by default: slow to download again"},
        // Build folders of idle projects, one row per kind of the project search, whose table
        // (ProjectSearch.cpp) holds each kind's markers and folders.
        {.id = "node.modules", .title = OSTREL_TRANSLATABLE("Rules", "Node Build Folders"), .subtitle = OSTREL_TRANSLATABLE("Rules", "node_modules and framework caches of idle projects"), .symbol = "hexagon",
         .onByDefault = true, .threshold = days("node.modules", 30, OSTREL_TRANSLATABLE("Rules", "Node projects unchanged for")), .blockedBy = {},
         .systems = kEverySystem, .places = {}, .judgement = J::idleProject, .judge = idleProjectFolders,
         .offers = "`node_modules` (a workspace member's only with its root's), `.next`, `.nuxt`, `.turbo`, `.parcel-cache`, "
                   "`.svelte-kit`, `.angular/cache` of projects with a `package.json`",
         .markers = specOf(ProjectKind::node).markers, .folders = specOf(ProjectKind::node).folders},
        {.id = "rust.target", .title = OSTREL_TRANSLATABLE("Rules", "Rust Build Folders"), .subtitle = OSTREL_TRANSLATABLE("Rules", "target of idle Cargo projects"), .symbol = "gearshape.2",
         .onByDefault = true, .threshold = days("rust.target", 30, OSTREL_TRANSLATABLE("Rules", "Rust projects unchanged for")), .blockedBy = {},
         .systems = kEverySystem, .places = {}, .judgement = J::idleProject, .judge = idleProjectFolders,
         .offers = "`target` of projects with a `Cargo.toml` (of a workspace: at its root)",
         .markers = specOf(ProjectKind::rust).markers, .folders = specOf(ProjectKind::rust).folders},
        {.id = "flutter.build", .title = OSTREL_TRANSLATABLE("Rules", "Flutter Build Folders"), .subtitle = OSTREL_TRANSLATABLE("Rules", "build and .dart_tool of idle Dart projects"), .symbol = "leaf",
         .onByDefault = true, .threshold = days("flutter.build", 30, OSTREL_TRANSLATABLE("Rules", "Flutter projects unchanged for")), .blockedBy = {},
         .systems = kEverySystem, .places = {}, .judgement = J::idleProject, .judge = idleProjectFolders,
         .offers = "`build`, `.dart_tool` of projects with a `pubspec.yaml`",
         .markers = specOf(ProjectKind::dart).markers, .folders = specOf(ProjectKind::dart).folders},
        {.id = "swiftpm.build", .title = OSTREL_TRANSLATABLE("Rules", "Swift Package Builds"), .subtitle = OSTREL_TRANSLATABLE("Rules", ".build of idle Swift packages"), .symbol = "bird",
         .onByDefault = true, .threshold = days("swiftpm.build", 30, OSTREL_TRANSLATABLE("Rules", "Swift packages unchanged for")), .blockedBy = {},
         .systems = kEverySystem, .places = {}, .judgement = J::idleProject, .judge = idleProjectFolders,
         .offers = "`.build` of packages with a `Package.swift`",
         .markers = specOf(ProjectKind::swift).markers, .folders = specOf(ProjectKind::swift).folders},
        {.id = "cocoapods.pods", .title = OSTREL_TRANSLATABLE("Rules", "CocoaPods Pods"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Pods of idle iOS projects"), .symbol = "puzzlepiece",
         .onByDefault = true, .threshold = days("cocoapods.pods", 30, OSTREL_TRANSLATABLE("Rules", "CocoaPods projects unchanged for")), .blockedBy = {},
         .systems = kEverySystem, .places = {}, .judgement = J::idleProject, .judge = idleProjectFolders,
         .offers = "`Pods` of projects with a `Podfile` and its `Podfile.lock`",
         .markers = specOf(ProjectKind::cocoapods).markers, .folders = specOf(ProjectKind::cocoapods).folders},
        {.id = "gradle.builds", .title = OSTREL_TRANSLATABLE("Rules", "Gradle Build Folders"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Build output of idle Android and Gradle projects"), .symbol = "square.stack.3d.up",
         .onByDefault = true, .threshold = days("gradle.builds", 30, OSTREL_TRANSLATABLE("Rules", "Gradle projects unchanged for")), .blockedBy = {},
         .systems = kEverySystem, .places = {}, .judgement = J::idleProject, .judge = idleProjectFolders,
         .offers = "`build` of a Gradle build's root and of each module, `.gradle`, `.cxx`, `.externalNativeBuild`",
         .markers = specOf(ProjectKind::gradle).markers, .folders = specOf(ProjectKind::gradle).folders},
        {.id = "python.caches", .title = OSTREL_TRANSLATABLE("Rules", "Python Caches"), .subtitle = OSTREL_TRANSLATABLE("Rules", "Byte-code and tool caches of idle projects"), .symbol = "terminal",
         .onByDefault = false, .threshold = days("python.caches", 30, OSTREL_TRANSLATABLE("Rules", "Python projects unchanged for")), .blockedBy = {},
         .systems = kEverySystem, .places = {}, .judgement = J::idleProject, .judge = idleProjectFolders,
         .offers = "`__pycache__` (anywhere in the project), `.pytest_cache`, `.mypy_cache`, `.ruff_cache`, `.tox`, `.nox` "
                   "of projects with a `pyproject.toml`, `setup.py` or `setup.cfg`; never a virtual environment",
         .markers = specOf(ProjectKind::python).markers, .folders = specOf(ProjectKind::python).folders},
    };
}

// The rule a row describes. Its functions run the row's judgement only where its tools exist.
CleanRule ruleOf(const RuleRow& row) {
    // The descriptive fields are plain copies of the row. What needs care comes after them: the
    // row's one judge is wrapped into find, survey or custom, so that callers never have to know
    // which kind of judge a row uses.
    CleanRule rule;
    rule.id = row.id;
    rule.title = row.title;
    rule.subtitle = row.subtitle;
    rule.symbol = row.symbol;
    // Assigned through iterators rather than as a whole vector, so each view is converted to
    // whatever element type the rule's own list has.
    rule.blockedBy.assign(row.blockedBy.begin(), row.blockedBy.end());
    rule.onByDefault = row.onByDefault;
    rule.threshold = row.threshold;
    rule.systems = row.systems;
    rule.judgement = row.judgement;
    rule.offers = row.offers;
    rule.owner = row.owner;
    // The lambdas below capture this pointer by value, not the reference parameter. A row passed
    // here must therefore come from the table behind rows(); for a temporary row the pointer would
    // dangle as soon as the statement ended, while the rule's functions went on using it.
    const RuleRow* r = &row;  // rows live as long as the process
    // Gives every rule a find that can be called. Judges that answer through survey or custom
    // alone leave this one in place, so asking such a rule for plain paths yields an empty list
    // instead of calling an empty function.
    rule.find = [](const CleanerEnvironment&, const CleanerSettings&) { return Paths{}; };
    // The generic lambda is instantiated once for each kind of judge the variant can hold, and the
    // constexpr tests keep just the branch that fits its signature. The other branches would not
    // compile for that kind, which is why an ordinary if cannot replace them.
    std::visit(
        [&](auto judge) {
            using Fn = decltype(judge);
            // The simplest kind returns bare paths, with no notes and no kept lines. wholePlaces
            // and unreferencedImages are of this kind.
            if constexpr (std::is_same_v<Fn, PathJudge>) {
                rule.find = [r, judge](const CleanerEnvironment& env, const CleanerSettings& settings) {
                    // The tools are looked for on every call, not when the rule is built. The list
                    // of rules is made once per process, but each call brings its own environment,
                    // so the answer may differ between two calls. Without the tools the judge does
                    // not run at all and the rule finds nothing.
                    return hasTools(env.platform, r->id) ? judge(env, settings, *r) : Paths{};
                };
            } else if constexpr (std::is_same_v<Fn, SurveyJudge>) {
                // A survey returns candidates with their notes as well as the lines on what was
                // kept and why. androidSdkVersionFindings is an example: it fills both lists. For
                // this kind find stays the empty default, so a caller has to ask survey.
                rule.survey = [r, judge](const CleanerEnvironment& env, const CleanerSettings& settings) {
                    return hasTools(env.platform, r->id) ? judge(env, settings, *r) : Findings{};
                };
            } else if constexpr (std::is_same_v<Fn, ItemJudge>) {
                // This kind builds finished items itself, which suits rules whose finds are more
                // than a path, such as an item that carries a runtime or device id. It too leaves
                // find empty.
                rule.custom = [r, judge](const CleanerEnvironment& env, const CleanerSettings& settings) {
                    return hasTools(env.platform, r->id) ? judge(env, settings, *r) : std::vector<CleanItem>{};
                };
            } else if constexpr (std::is_same_v<Fn, UnitJudge>) {
                rule.survey = [r, judge](const CleanerEnvironment& env, const CleanerSettings& settings) {
                    // A fresh Units is made for each call, from the settings and the rule's id, so
                    // nothing carries over from one scan to the next. The judge returns nothing
                    // and writes its results into units.findings.
                    Units units(settings, r->id);
                    if (hasTools(env.platform, r->id)) judge(env, settings, *r, units);
                    // The explicit move is needed: findings is a member of a local, not a local
                    // itself, so a plain return would copy it. When the tools are missing, the
                    // judge is skipped and this returns the findings as Units created them.
                    return std::move(units.findings);
                };
                // Its paths alone, for a caller that asks the rule as a plain finder.
                rule.find = [survey = rule.survey](const CleanerEnvironment& env, const CleanerSettings& settings) {
                    // Runs the full survey and keeps just the paths, so it costs as much as the
                    // survey, and notes and kept lines are lost. The capture holds a copy of the
                    // survey function; a reference to rule.survey would dangle once ruleOf has
                    // returned.
                    Paths paths;
                    // The loop binds to a member of the returned findings, which keeps that whole
                    // temporary alive until the loop ends. Its urls can therefore be moved out
                    // rather than copied.
                    for (auto& candidate : survey(env, settings).candidates) paths.push_back(std::move(candidate.url));
                    return paths;
                };
                // Set in the two branches that hand their judge a Units, and in no other. A new
                // kind of judge that takes one must set it as well, or callers would treat the
                // rule as one without a budget.
                rule.takesBudget = true;
            } else {
                // The remaining kind: it builds finished items like an ItemJudge, but also gets a
                // Units. A judge type added to the variant without a branch of its own ends up
                // here, and fails to compile if it cannot be called with these four arguments or
                // does not return items.
                rule.custom = [r, judge](const CleanerEnvironment& env, const CleanerSettings& settings) {
                    // Const, unlike the Units of the survey branch: here the judge hands its items
                    // back as the return value and has no findings to write.
                    const Units units(settings, r->id);
                    return hasTools(env.platform, r->id) ? judge(env, settings, *r, units) : std::vector<CleanItem>{};
                };
                rule.takesBudget = true;
            }
        },
        row.judge);
    return rule;
}

}  // namespace

// The table is built by the first call, and the language makes that safe when several threads call
// at once. Since it is const and never grows, pointers and references to its rows stay valid;
// rowOf and the functions made in ruleOf depend on that.
const std::vector<RuleRow>& rows() {
    static const std::vector<RuleRow> table = makeRows();
    return table;
}

// Finds a row by its exact id, case included. A scan from the front is enough for a table of a few
// dozen rows.
const RuleRow* rowOf(std::string_view id) {
    for (const auto& row : rows())
        if (row.id == id) return &row;
    // An unknown id is an ordinary outcome, for instance one typed by a user, so the caller has to
    // test for null.
    return nullptr;
}

// The number of days a row's finds must have been unused. A row without a threshold gives 0:
// npm.cache has none, whereas gradle.wrapper asks the settings with its key "gradleWrapperDays"
// and its default of 30. A returned 0 alone does not show whether a row has a threshold, so code
// that must know tests row.threshold itself.
std::int64_t thresholdDays(const CleanerSettings& settings, const RuleRow& row) {
    return row.threshold ? settings.days(*row.threshold) : 0;
}

Paths wholePlaces(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    Paths found;
    for (const auto place : row.places) {
        auto path = locate(env, place);
        // A place that is not there is normal, since a tool may be installed but never have filled
        // its cache. It is passed over, and the remaining places are still looked at.
        if (!FS::exists(path)) continue;
        // The threshold is tested first, so a row without one never reaches the age check and its
        // folders are offered however recently they were used. With one, the folder is judged as a
        // whole: if it does not count as unused, none of it is offered.
        if (row.threshold && !unusedFor(env, path, thresholdDays(settings, row))) continue;
        found.push_back(std::move(path));
    }
    return found;
}

}  // namespace rules

// Gives the enumerator's own spelling, which makes the name stable for output that other programs
// read. The views point at string literals, so they stay valid for good. The switch has no default
// on purpose of the check it allows: a compiler can then warn when a new enumerator has no case.
std::string_view judgementName(Judgement judgement) {
    switch (judgement) {
        case Judgement::wholeFolder: return "wholeFolder";
        case Judgement::idleProject: return "idleProject";
        case Judgement::namedVersion: return "namedVersion";
        case Judgement::toolCommand: return "toolCommand";
        case Judgement::ownerCommand: return "ownerCommand";
    }
    // Reached just by a value outside the enumerators, such as one made by a cast; it gets the
    // name of the plainest judgement instead of an empty one.
    return "wholeFolder";
}

namespace Rules {

// The rules in table order, one per row, made by the first call and shared by all callers.
// Pointers and references into the list stay valid because it never changes afterwards.
const std::vector<CleanRule>& all() {
    static const std::vector<CleanRule> list = [] {
        std::vector<CleanRule> out;
        // Calling rows() here also settles the order of destruction: the table is complete before
        // this list is, so at exit the list goes first and no rule is left pointing at a destroyed
        // row.
        for (const auto& row : rules::rows()) out.push_back(rules::ruleOf(row));
        return out;
    }();
    return list;
}

// The counterpart of rowOf for finished rules, with the same exact match and the same null for an
// unknown id. The result points into the shared list, so the caller must not free it.
const CleanRule* byID(std::string_view id) {
    for (const auto& rule : all())
        if (rule.id == id) return &rule;
    return nullptr;
}

namespace {
// For ids written in this code, not for input: the id must belong to a row, as byID's null is not
// tested. The ids passed below all have one. Whoever renames or removes a row has to change its
// accessor too, because the compiler cannot see the link between the two.
const CleanRule& named(std::string_view id) { return *byID(id); }
}  // namespace

// Takes no age into account: the row has no threshold, so the caches are offered even when used
// today, provided the editor is not running.
const CleanRule& unityPackageCache() { return named("unity.packages"); }
const CleanRule& unityEditorCache() { return named("unity.editor"); }
// No application blocks this rule. Whether a project is open or was used lately is decided per
// project by idleUnityFolders, so one open project need not hold back the idle ones.
const CleanRule& unityProjectBee() { return named("unity.bee"); }
// Offered on macOS alone and blocked while Xcode runs, like the next three rules.
const CleanRule& xcodeDerivedData() { return named("xcode.derived"); }
const CleanRule& xcodeDeviceSupport() { return named("xcode.devicesupport"); }
const CleanRule& coreDeviceInstallCache() { return named("xcode.coredevice"); }
const CleanRule& xcodePreviews() { return named("xcode.previews"); }
// Blocked by every id in BundleID::jetBrains, since the row copies that whole range: one running
// IDE holds back the caches of the others too.
const CleanRule& jetBrainsCache() { return named("jetbrains.cache"); }
// Waits for the Hub, not for the editor, so an open editor does not block it.
const CleanRule& unityHubCache() { return named("unityhub.cache"); }
// Has no blockers; the age of each log file, 14 days by default, is what keeps logs in use out of
// the finds.
const CleanRule& oldLogs() { return named("logs"); }
// Names no places, because the simulator tool both lists and deletes the runtimes. The rule is off
// by default.
const CleanRule& simulatorRuntimes() { return named("simulator.runtimes"); }
// Compares the folders below system-images with the images named by virtual devices, so age plays
// no part. It is off by default.
const CleanRule& androidSystemImages() { return named("android.images"); }
// Off by default, and without places in its row: montageFiles works out by itself where to look.
const CleanRule& montageLeftovers() { return named("montage"); }
// Shares its place and blockers with gradleCaches, but each has its own setting, so the two
// thresholds can differ although both start at 30 days.
const CleanRule& gradleWrapper() { return named("gradle.wrapper"); }
const CleanRule& gradleCaches() { return named("gradle.caches"); }
// Blocked by Android Studio and by both Gradle ids, as any of these may be using an installed
// version. It has no threshold: a version goes by being unnamed and not the newest, not by age.
const CleanRule& androidSdkVersions() { return named("android.sdkversions"); }
// Offered on Linux as well, even though its only blocker is Xcode.
const CleanRule& applePackageCaches() { return named("apple.packagecaches"); }
// Uses the same judge, marker file and setting as unityProjectBee; just the folders differ.
// Changing the days for one therefore changes them for both.
const CleanRule& unityPlayerCaches() { return named("unity.playercaches"); }
// Blocked by Xcode as well as the Simulator, while coreSimulatorCaches waits for the Simulator
// alone.
const CleanRule& simulatorDevices() { return named("simulator.devices"); }
const CleanRule& coreSimulatorCaches() { return named("simulator.caches"); }

}  // namespace Rules
}  // namespace ostrel
