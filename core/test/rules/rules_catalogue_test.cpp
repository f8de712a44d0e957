/*
 * Pins the rule catalogue, the availability of its rules per system, and the ordering of version
 * strings. The first test walks a table of expected rows in step with Rules::all(), so it fixes
 * order as well as content, and then checks that lookup by id leads back to the same objects. The
 * others cover first use from several threads, a rule that finds nothing on disk, what changes
 * when the system or the simulator tool is different, and compareVersions in both directions.
 * Environments are mostly built by hand with a stubbed simctl, so the results do not depend on the
 * machine.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "TempTree.h"
#include "ostrel/Rules.h"
#include "platform/ProcessRunner.h"

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

// Reduces a comparison result to -1, 0 or 1, so the version test depends on its direction and not
// on its size.
int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(RulesCatalogue, ThirteenRulesInOrderWithTheirFixedValues) {
    // The blocker lists are compared as whole vectors of strings, so the order of the ids matters
    // as well as which ids are present.
    const std::vector<std::string> xcode{std::string(BundleID::xcode)};
    const std::vector<std::string> unity{std::string(BundleID::unityEditor)};
    const std::vector<std::string> jetBrains(BundleID::jetBrains.begin(), BundleID::jetBrains.end());
    // Here rule is the object reached through its own accessor or byID, while the other fields are
    // the expected values. Checking both against the catalogue entry shows up an accessor that
    // returns the wrong rule.
    struct Row {
        const CleanRule& rule;
        const char* id;
        const char* title;
        const char* subtitle;
        const char* symbol;
        std::vector<std::string> blockedBy;
    };
    // Rows stand in catalogue order. A new rule needs a row at the same position here, and the
    // fixed count in the thread test below has to change with it. If it takes a budget, has a
    // custom step or cannot run on Linux, the matching id lists need it too.
    const Row rows[] = {
        {Rules::unityPackageCache(), "unity.packages", "Unity Package Cache", "Downloaded packages and npm metadata",
         "shippingbox", unity},
        {Rules::unityEditorCache(), "unity.editor", "Editor & Shader Cache", "Compiled shaders, GI and build caches",
         "square.3.layers.3d", unity},
        {Rules::unityProjectBee(), "unity.bee", "Library Artifacts", "Build output of inactive projects", "folder", {}},
        {Rules::xcodeDerivedData(), "xcode.derived", "Xcode DerivedData", "Old Unity-iPhone and app builds", "hammer",
         xcode},
        {Rules::xcodeDeviceSupport(), "xcode.devicesupport", "iOS Device Support", "Debug symbols of old iOS versions",
         "iphone", xcode},
        {Rules::coreDeviceInstallCache(), "xcode.coredevice", "Device Install Cache",
         "App copies kept for iPhone installs", "arrow.down.app", xcode},
        {Rules::xcodePreviews(), "xcode.previews", "Xcode Previews Cache",
         "SwiftUI preview and Interface Builder simulators", "eye", xcode},
        {Rules::jetBrainsCache(), "jetbrains.cache", "JetBrains Cache", "IDE indexes and caches", "curlybraces",
         jetBrains},
        {Rules::unityHubCache(), "unityhub.cache", "Unity Hub Updates", "Old downloaded Hub installers",
         "arrow.triangle.2.circlepath", {std::string(BundleID::unityHub)}},
        {Rules::oldLogs(), "logs", "Old Logs", "Editor, IDE and app logs", "doc.text", {}},
        {Rules::simulatorRuntimes(), "simulator.runtimes", "Simulator Runtimes",
         "Old iOS/watchOS runtimes (newest kept)", "iphone.gen3", xcode},
        {Rules::androidSystemImages(), "android.images", "Android System Images",
         "Emulator images no virtual device uses", "externaldrive", {std::string(BundleID::androidStudio)}},
        {Rules::montageLeftovers(), "montage", "Montage Leftovers", "ffmpeg temp folders and big render files", "film",
         {}},
        {Rules::gradleWrapper(), "gradle.wrapper", "Gradle Distributions", "Wrapper downloads no project names",
         "archivebox", {std::string(BundleID::gradleDaemon), std::string(BundleID::gradleClient)}},
        {Rules::gradleCaches(), "gradle.caches", "Gradle Version Caches", "Caches of Gradle versions no project names",
         "cylinder", {std::string(BundleID::gradleDaemon), std::string(BundleID::gradleClient)}},
        {Rules::androidSdkVersions(), "android.sdkversions", "Unused SDK Versions",
         "NDK, build-tools and CMake versions no project names", "wrench.and.screwdriver",
         {std::string(BundleID::androidStudio), std::string(BundleID::gradleDaemon),
          std::string(BundleID::gradleClient)}},
        {Rules::applePackageCaches(), "apple.packagecaches", "CocoaPods and SwiftPM Caches",
         "Pods and packages unused for a while", "cube.box", xcode},
        {Rules::unityPlayerCaches(), "unity.playercaches", "Unity Player Build Caches",
         "IL2CPP and shader caches of inactive projects", "cpu", {}},
        {Rules::simulatorDevices(), "simulator.devices", "Unavailable Simulators", "Devices whose runtime is gone",
         "ipad.and.iphone", {std::string(BundleID::xcode), std::string(BundleID::simulator)}},
        {Rules::coreSimulatorCaches(), "simulator.caches", "Simulator Caches", "Shared caches the simulators rebuild",
         "internaldrive", {std::string(BundleID::simulator)}},
        {*Rules::byID("npm.cache"), "npm.cache", "npm Cache", "Downloaded package tarballs and metadata",
         "shippingbox", {}},
        {*Rules::byID("pnpm.store"), "pnpm.store", "pnpm Store", "Packages no project links to any more",
         "shippingbox", {}},
        {*Rules::byID("yarn.cache"), "yarn.cache", "Yarn Cache", "Downloaded packages of Yarn", "shippingbox", {}},
        {*Rules::byID("pip.cache"), "pip.cache", "pip Cache", "Downloaded and built Python wheels", "shippingbox", {}},
        {*Rules::byID("uv.cache"), "uv.cache", "uv Cache", "Python packages no environment uses", "shippingbox", {}},
        {*Rules::byID("cargo.registry"), "cargo.registry", "Cargo Registry", "Crates and checkouts unused for a while",
         "shippingbox", {}},
        {*Rules::byID("go.caches"), "go.caches", "Go Caches", "Module downloads and build cache", "shippingbox", {}},
        {*Rules::byID("homebrew.cache"), "homebrew.cache", "Homebrew Cache", "Downloads of old and removed formulae",
         "mug", {}},
        {*Rules::byID("docker.buildcache"), "docker.buildcache", "Docker Build Cache", "The daemon's build cache",
         "cube.transparent", {}},
        {*Rules::byID("models.cache"), "models.cache", "Model Caches",
         "Downloaded models unused for a while, slow to download again", "brain", {}},
        {*Rules::byID("node.modules"), "node.modules", "Node Build Folders",
         "node_modules and framework caches of idle projects", "hexagon", {}},
        {*Rules::byID("rust.target"), "rust.target", "Rust Build Folders", "target of idle Cargo projects",
         "gearshape.2", {}},
        {*Rules::byID("flutter.build"), "flutter.build", "Flutter Build Folders",
         "build and .dart_tool of idle Dart projects", "leaf", {}},
        {*Rules::byID("swiftpm.build"), "swiftpm.build", "Swift Package Builds", ".build of idle Swift packages", "bird",
         {}},
        {*Rules::byID("cocoapods.pods"), "cocoapods.pods", "CocoaPods Pods", "Pods of idle iOS projects", "puzzlepiece",
         {}},
        {*Rules::byID("gradle.builds"), "gradle.builds", "Gradle Build Folders",
         "Build output of idle Android and Gradle projects", "square.stack.3d.up", {}},
        {*Rules::byID("python.caches"), "python.caches", "Python Caches", "Byte-code and tool caches of idle projects",
         "terminal", {}},
    };
    const auto& all = Rules::all();
    // This has to stop the test on a mismatch: the loop is bounded by all.size() but also indexes
    // rows, and would read past its end if the catalogue were longer.
    ASSERT_EQ(all.size(), std::size(rows));
    std::set<std::string> ids;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(all[i].id, row.id);
        EXPECT_EQ(row.rule.id, row.id);
        EXPECT_EQ(all[i].title, row.title);
        EXPECT_EQ(all[i].subtitle, row.subtitle);
        EXPECT_EQ(all[i].symbol, row.symbol);
        EXPECT_EQ(all[i].blockedBy, row.blockedBy);
        EXPECT_TRUE(static_cast<bool>(all[i].find));
        // Comparing two booleans checks both directions: these three rules must have a custom
        // step, and a custom step on another rule fails too. The string_view makes == compare
        // characters instead of pointers.
        EXPECT_EQ(static_cast<bool>(all[i].custom), std::string_view(row.id) == "simulator.runtimes" ||
                                                        std::string_view(row.id) == "simulator.devices" ||
                                                        std::string_view(row.id) == "docker.buildcache");
        // The ids expected to have takesBudget set. The check below is an equality, so a rule that
        // gains or loses the flag fails until this set agrees.
        const std::set<std::string_view> budgeted{"xcode.derived", "unity.bee", "unity.playercaches", "gradle.wrapper",
                                                  "gradle.caches", "simulator.runtimes", "node.modules", "rust.target",
                                                  "flutter.build", "swiftpm.build", "cocoapods.pods", "gradle.builds",
                                                  "python.caches"};
        EXPECT_EQ(all[i].takesBudget, budgeted.contains(row.id));
        // A survey is expected for budgeted rules without a custom step, for the two ids named
        // here, and for rules judged by idle project. So xcode.derived needs one through the first
        // clause, while simulator.runtimes, budgeted but custom, does not get one that way. The
        // equality also rejects a survey on a rule that meets none of these conditions.
        EXPECT_EQ(static_cast<bool>(all[i].survey),
                  (budgeted.contains(row.id) && !all[i].custom) || std::string_view(row.id) == "android.sdkversions" ||
                      std::string_view(row.id) == "homebrew.cache" || all[i].judgement == Judgement::idleProject);
        // Compares addresses: byID must return a pointer to the catalogue's own element, not to an
        // equal copy.
        EXPECT_EQ(Rules::byID(row.id), &all[i]);
        ids.insert(all[i].id);
    }
    // The set drops repeats, so equal sizes prove that no two rules share an id.
    EXPECT_EQ(ids.size(), all.size());
    // Lookup needs the whole id: "unity" is only a prefix of "unity.packages" and must give null,
    // as must the empty string.
    EXPECT_EQ(Rules::byID("unity"), nullptr);
    EXPECT_EQ(Rules::byID(""), nullptr);
}

TEST(RulesCatalogue, FirstUseFromManyThreadsSeesOneCatalogue) {
    // Each ctest case runs in its own process, so this is the catalogue's first use.
    std::vector<const std::vector<CleanRule>*> seen(8, nullptr);
    std::vector<const CleanRule*> montage(8, nullptr);
    {
        // The inner scope matters: destroying the jthreads joins them, so all the writes to seen
        // and montage are finished before the checks below read them.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] {
                // Each thread writes only its own elements, so the vectors need no lock. The index
                // is captured by value because the loop variable moves on while the thread runs.
                seen[i] = &Rules::all();
                montage[i] = &Rules::montageLeftovers();
            });
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Equal addresses mean that the threads share one catalogue, instead of each building its
        // own.
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(montage[i], montage[0]);
        // The full count, equal to the number of rows in the first test, shows that no thread was
        // handed a partly filled catalogue.
        EXPECT_EQ(seen[i]->size(), 37u);
    }
}

TEST(RulesCatalogue, SimulatorRuntimesFindsNothingOnDisk) {
    test::TempTree tree;
    auto env = tree.environment();
    env.simctl = [](const std::vector<std::string>&) { return CommandResult{0, "{}"}; };
    // The rule must have a find function like the others, but it returns an empty list even though
    // the tool answers. Its work goes through the custom step checked above.
    EXPECT_TRUE(Rules::simulatorRuntimes().find(env, CleanerSettings{}).empty());
}

TEST(RulesCatalogue, XcodeAndItsSimulatorsAreTheRulesLinuxCannotOffer) {
    CleanerEnvironment macOS;  // as the demo builds it: every rule available
    // A working simctl is needed for the loop below to see every rule as available, since two of
    // the rules disappear without it.
    macOS.simctl = [](const std::vector<std::string>&) { return CommandResult{0, "{}"}; };
    CleanerEnvironment linuxEnv;
    linuxEnv.platform = OperatingSystem::Linux;
    // The equality in the loop makes this list exact: a rule missing on Linux but not listed here
    // fails, and so does a listed rule that is offered there.
    const std::set<std::string> missingOnLinux{"xcode.derived",  "xcode.devicesupport", "xcode.coredevice",
                                               "xcode.previews", "simulator.runtimes",  "simulator.devices",
                                               "simulator.caches"};
    for (const auto& rule : Rules::all()) {
        SCOPED_TRACE(rule.id);
        EXPECT_TRUE(Rules::available(rule, macOS));
        EXPECT_EQ(Rules::available(rule, linuxEnv), !missingOnLinux.contains(rule.id));
    }
    // A rule that is not in the catalogue is still offered on Linux when nothing but its id is
    // set, so an unknown id alone does not hide a rule.
    CleanRule other;
    other.id = "somebody.else";
    EXPECT_TRUE(Rules::available(other, linuxEnv));

    // The macOS layout on a machine without the simulator tool (a home copied from a Mac): the
    // folders are there to look in, the tool that lists and deletes runtimes is not.
    for (const bool live : {true, false}) {
        CleanerEnvironment copied = macOS;
        // The tool can be absent in two ways, as a MissingTool value or as null, and availability
        // must treat both alike.
        if (live) copied.simctl = platform::MissingTool{};
        else copied.simctl = nullptr;
        EXPECT_FALSE(Rules::available(Rules::simulatorRuntimes(), copied));
        EXPECT_FALSE(Rules::available(Rules::simulatorDevices(), copied));
        EXPECT_TRUE(Rules::available(Rules::xcodeDerivedData(), copied));
        // The simulator caches stay on offer without the tool, unlike the runtimes and devices, so
        // belonging to the simulators is not what decides it.
        EXPECT_TRUE(Rules::available(Rules::coreSimulatorCaches(), copied));
    }
    // The live environment looks at the real machine, so the result is only fixed where xcrun does
    // not exist. Elsewhere the check is skipped.
    if (!fs::exists("/usr/bin/xcrun")) {
        EXPECT_FALSE(Rules::available(Rules::simulatorRuntimes(), CleanerEnvironment::live(OperatingSystem::macOS)));
    }
}

TEST(CompareVersions, DigitRunsByValueEverythingElseByUtf16Unit) {
    struct Row {
        const char* a;
        const char* b;
        // The sign of comparing a with b: 1 when a sorts after b, 0 when they rank equal, -1 when
        // a sorts first.
        int expected;
    };
    // In "17.10" against "17.9" the runs 17 are equal and 10 beats 9, where plain text order would
    // put '1' before '9'. Leading zeros carry no value, so "007a" and "7b" tie on 7 and the
    // letters decide. Long runs must not pass through a 64-bit integer, where 18446744073709551616
    // would wrap to 0. Nor can run length alone decide: thirty digits worth 2 still sort before
    // "10". The emoji's first UTF-16 unit is D83D, which is below FFFD.
    const Row rows[] = {
        {"17.10", "17.9", 1},
        {"18.0", "17.5", 1},
        {"17.0.1", "17.0", 1},
        {"17.0", "17.0", 0},
        {"01", "1", 0},
        {"1.01", "1.1", 0},
        {"007a", "7b", -1},
        {"", "", 0},
        {"", "0", -1},
        {"17.9a", "17.9", 1},
        {"abc", "abd", -1},
        {"a", "B", 1},  // case-sensitive: 'B' is a smaller unit than 'a'
        {"beta 2", "beta 10", -1},
        {"18446744073709551616", "18446744073709551615", 1},  // beyond 64 bits
        {"100000000000000000000000000000", "99999999999999999999999999999", 1},
        {"000000000000000000000000000002", "10", -1},
        {"1.x", "1.0", 1},  // 'x' after a digit run compares as a code unit against '0'
        {"\xC3\xA9", "z", 1},  // U+00E9 after U+007A
        // UTF-16 order, not code-point order: a surrogate pair (U+1F600) sorts before U+FFFD.
        {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", -1},
        {"\xFF", "\xEF\xBF\xBD", 0},  // a malformed byte reads as U+FFFD
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sign(Rules::compareVersions(row.a, row.b)), row.expected) << row.a << " vs " << row.b;
        // Swapping the arguments must flip the sign, and a tie must stay a tie. A sort needs this,
        // and it lets each row test both directions.
        EXPECT_EQ(sign(Rules::compareVersions(row.b, row.a)), -row.expected) << row.b << " vs " << row.a;
    }
}
