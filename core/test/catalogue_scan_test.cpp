/*
 * Runs the whole rule catalogue over one made-up home folder and checks what each rule offers and
 * how large it is said to be. The account rows are written to a temporary tree, a fake simulator
 * tool answers with a fixed listing, and a single scan covers all the rules. The paths found are
 * then compared with a table keyed by rule id, and their sizes with `duBytes` on the same paths.
 * Rows, listing and table depend on each other, so a changed case usually needs a change in two
 * places.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// Unit for the render files, whose sizes are chosen around the `largeFileMB` limit set in the
// test.
constexpr std::int64_t kMiB = 1048576;

// One synthetic account with a case for every rule, each next to look-alikes that must stay.
std::vector<Node> accountRows() {
    // The prefixes are relative to the tree's root and end in a slash, so a name can be appended
    // directly.
    const std::string lib = "home/Library/";
    const std::string derived = lib + "Developer/Xcode/DerivedData/";
    const std::string coreDevice =
        lib + "Containers/com.apple.CoreDevice.CoreDeviceService/Data/Library/Caches/AppInstallationBinaryDeltas/";
    const std::string images = lib + "Android/sdk/system-images/";
    // Both projects hold the same old build output. What sets them apart is
    // `Library/EditorInstance.json` in the second, which makes `isActive` return true before any
    // time is looked at. The first also needs old times on its top folders, since a recent one
    // would make it active.
    const std::string run = "home/Documents/Games/Run/";
    const std::string open = "home/Desktop/Open/";
    return {
        // Unity caches.
        file(lib + "Unity/cache/packages/com.unity.ugui/package.json", 5000),
        file(lib + "Caches/Unity/upm/registry.db", 70000),
        file(lib + "Unity/cache/bee/cache.db", 9000),
        file(lib + "Caches/com.unity3d.UnityEditor/ShaderCache/s1.bin", 30000),
        file(lib + "Caches/com.unity3d.UnityEditor/gi.db", 12000),
        // Unity projects: one idle, one open in the editor.
        file(run + "ProjectSettings/ProjectVersion.txt", 20, 30),
        file(run + "Library/Bee/artifacts/big.o", 300000, 30),
        file(run + "Library/Bee/tundra.digestcache", 100, 30),
        file(run + "Assets/Scenes/Main.unity", 100, 30),
        file(open + "ProjectSettings/ProjectVersion.txt", 20, 30),
        file(open + "Library/Bee/artifacts/big.o", 300000, 30),
        file(open + "Library/EditorInstance.json", 20, 30),
        dir(run + "Library/Bee/artifacts", 30), dir(run + "Library/Bee", 30), dir(run + "Assets/Scenes", 30),
        dir(run + "Assets", 30), dir(run + "Library", 30), dir(run + "ProjectSettings", 30), dir(run + "Packages", 30),
        // Xcode.
        file(derived + "App-1/Build/Products/app.bin", 200000, 20), dir(derived + "App-1", 20),
        file(derived + "App-2/Build/app.bin", 200000, 1), dir(derived + "App-2", 1),
        file(derived + "ModuleCache.noindex/m.pcm", 50000, 90), dir(derived + "ModuleCache.noindex", 90),
        file(lib + "Developer/Xcode/iOS DeviceSupport/17.0 (21A329)/Symbols/dyld", 80000, 30),
        dir(lib + "Developer/Xcode/iOS DeviceSupport/17.0 (21A329)", 30),
        file(lib + "Developer/Xcode/iOS DeviceSupport/18.0/Symbols/dyld", 80000, 1),
        dir(lib + "Developer/Xcode/iOS DeviceSupport/18.0", 1),
        file(coreDevice + "device/old/App.ipa", 60000, 30), dir(coreDevice + "device/old", 30),
        dir(coreDevice + "device", 90),
        file(lib + "Developer/Xcode/UserData/Previews/Simulator Devices/dev/data.img", 40000),
        // JetBrains and Unity Hub.
        file(lib + "Caches/JetBrains/Rider2025.2/index/i.dat", 25000), file(lib + "Caches/JetBrains/cache.lock", 10),
        file(lib + "Caches/UnityHub/installer.dmg", 45000),
        // Logs.
        file(lib + "Logs/Unity/old.log", 7000, 30), file(lib + "Logs/Unity/Editor.log", 7000, 1),
        file(lib + "Logs/DiagnosticReports/crash.ips", 7000, 30),
        // Android: one image referenced by a virtual device, one not.
        file(images + "android-33/google_apis/arm64-v8a/system.img", 150000),
        file(images + "android-35/google_apis_playstore/arm64-v8a/system.img", 150000),
        // Montage leftovers.
        file("tmp/tmp.MONTAGE/m.ts", 90000, 20), dir("tmp/tmp.MONTAGE", 20),
        file("tmp/tmp.OTHER/notes.txt", 90000, 20), dir("tmp/tmp.OTHER", 20),
        file("scratch/renders/film.ts", 2 * kMiB, 3), file("scratch/renders/fresh.ts", 2 * kMiB, 1),
        file("scratch/renders/small.mp4", kMiB / 4, 3),
    };
}

// Both runtimes share a platform, so they form one group: 18.2 is the newest and stays, and A1
// with 17.0 is offered. The last dotted part, `iphonesimulator`, gives the name iOS in the label.
// The sizes exceed 32 bits, so a narrower byte count would show up.
const char* kListing = R"({
  "A1": {"identifier": "A1", "platformIdentifier": "com.apple.platform.iphonesimulator", "version": "17.0",
         "sizeBytes": 7000000000, "deletable": true, "state": "Ready"},
  "A2": {"identifier": "A2", "platformIdentifier": "com.apple.platform.iphonesimulator", "version": "18.2",
         "sizeBytes": 8000000000, "deletable": true, "state": "Ready"}
})";

}  // namespace

// Whole lists are compared, so a look-alike that is offered by mistake fails the test just as a
// missed case does.
TEST(CatalogueScan, EveryRuleFindsExactlyItsCasesMeasuredLikeDu) {
    TempTree tree;
    auto env = tree.environment();
    tree.add(accountRows());
    {
        // This virtual device names the android-35 image, which is why only the android-33 one is
        // expected. The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the scan reads it.
        fs::create_directories(tree / "home/.android/avd/Pixel.avd");
        std::ofstream(tree / "home/.android/avd/Pixel.avd/config.ini")
            << "image.sysdir.1=system-images/android-35/google_apis_playstore/arm64-v8a/\n";
    }
    // Only the exact argument list gets the listing. Other calls get status 1, which the simulator
    // rule turns into an empty result, so a changed command fails the comparison below.
    env.simctl = [](const std::vector<std::string>& args) {
        return args == std::vector<std::string>{"runtime", "list", "-j"} ? CommandResult{0, kListing}
                                                                         : CommandResult{1, {}};
    };
    // With the limit at 1, the 2 MiB `film.ts` is large enough and the quarter-MiB `small.mp4` is
    // not. Everything else keeps its default.
    CleanerSettings settings;
    settings.largeFileMB = 1;

    const std::string lib = "home/Library/";
    // Each list must be written in sorted order, because the paths found are sorted before they
    // are compared.
    const std::map<std::string, std::vector<std::string>> expected{
        {"unity.packages", {lib + "Caches/Unity/upm", lib + "Unity/cache/packages"}},
        {"unity.editor",
         {lib + "Caches/com.unity3d.UnityEditor/ShaderCache", lib + "Caches/com.unity3d.UnityEditor/gi.db",
          lib + "Unity/cache/bee"}},
        {"unity.bee", {"home/Documents/Games/Run/Library/Bee"}},
        {"xcode.derived", {lib + "Developer/Xcode/DerivedData/App-1"}},
        {"xcode.devicesupport", {lib + "Developer/Xcode/iOS DeviceSupport/17.0 (21A329)"}},
        {"xcode.coredevice",
         {lib + "Containers/com.apple.CoreDevice.CoreDeviceService/Data/Library/Caches/AppInstallationBinaryDeltas/"
                "device/old"}},
        {"xcode.previews", {lib + "Developer/Xcode/UserData/Previews/Simulator Devices"}},
        {"jetbrains.cache", {lib + "Caches/JetBrains/Rider2025.2"}},
        {"unityhub.cache", {lib + "Caches/UnityHub"}},
        {"logs", {lib + "Logs/Unity/old.log"}},
        {"simulator.runtimes", {"/Simulator Runtimes/iOS 17.0"}},
        {"android.images", {lib + "Android/sdk/system-images/android-33/google_apis/arm64-v8a"}},
        {"montage", {"scratch/renders/film.ts", "tmp/tmp.MONTAGE"}},
    };

    // `get` waits for the scan within the same statement, so the temporary `Cleaner` outlives the
    // work.
    const auto scans = Cleaner{env, settings}.scan(Rules::all()).get();
    // Each rule must yield a scan, even one with no items. A wrong count ends the test here.
    ASSERT_EQ(scans.size(), Rules::all().size());
    // The trailing slash leaves the stripped paths without a leading one. The runtime label does
    // not start with the root, so it is compared unchanged.
    const std::string root = tree.root().native() + "/";
    for (const auto& scan : scans) {
        // Adds the rule's id to any failure reported in this pass of the loop.
        SCOPED_TRACE(scan.id());
        EXPECT_EQ(scan.blockedReason, std::nullopt);
        std::vector<std::string> paths;
        for (const auto& item : scan.items) {
            const auto& p = item.url.native();
            paths.push_back(p.starts_with(root) ? p.substr(root.size()) : p);
            // A runtime has no folder to measure, so its size must be the one from the listing.
            if (item.runtimeID) {
                EXPECT_EQ(*item.runtimeID, "A1");
                EXPECT_EQ(item.bytes, 7000000000);
            } else {
                EXPECT_EQ(item.bytes, duBytes(item.url)) << p;
            }
        }
        std::sort(paths.begin(), paths.end());
        // `at` throws for an id that has no row, so a rule added to the catalogue needs an entry
        // in the table.
        EXPECT_EQ(paths, expected.at(scan.id()));
    }
}
