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

constexpr std::int64_t kMiB = 1048576;

// One synthetic account with a case for every rule, each next to look-alikes that must stay.
std::vector<Node> accountRows() {
    const std::string lib = "home/Library/";
    const std::string derived = lib + "Developer/Xcode/DerivedData/";
    const std::string coreDevice =
        lib + "Containers/com.apple.CoreDevice.CoreDeviceService/Data/Library/Caches/AppInstallationBinaryDeltas/";
    const std::string images = lib + "Android/sdk/system-images/";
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
        // The Linux folders of the same tools, which macOS never looks in.
        file("home/.cache/JetBrains/Rider2025.2/index/i.dat", 25000),
        file("home/.cache/Unity/upm/db/registry.db", 70000),
        file("home/.cache/unityhub-updater/pending/UnityHub.AppImage", 45000),
        file("home/.config/unity3d/Editor-prev.log", 7000, 30),
        file("home/Android/Sdk/system-images/android-30/default/x86/system.img", 150000),
    };
}

// Writes a text file, making its folders.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

const char* kListing = R"({
  "A1": {"identifier": "A1", "platformIdentifier": "com.apple.platform.iphonesimulator", "version": "17.0",
         "sizeBytes": 7000000000, "deletable": true, "state": "Ready"},
  "A2": {"identifier": "A2", "platformIdentifier": "com.apple.platform.iphonesimulator", "version": "18.2",
         "sizeBytes": 8000000000, "deletable": true, "state": "Ready"}
})";

CommandResult answerListing(const std::vector<std::string>& args) {
    const std::vector<std::string> listing{"runtime", "list", "-j"};
    return args == listing ? CommandResult{0, kListing} : CommandResult{1, {}};
}

// Scans the whole catalogue and compares each rule's items, as paths below the tree (or whole
// when outside it), sorted, with `expected`; every file item must measure as du counts it.
void expectScans(const TempTree& tree, const CleanerEnvironment& env, const CleanerSettings& settings,
                 const std::map<std::string, std::vector<std::string>>& expected) {
    const auto scans = Cleaner{env, settings}.scan(Rules::all()).get();
    ASSERT_EQ(scans.size(), Rules::all().size());
    const std::string root = tree.root().native() + "/";
    for (const auto& scan : scans) {
        SCOPED_TRACE(scan.id());
        EXPECT_EQ(scan.blockedReason, std::nullopt);
        std::vector<std::string> paths;
        for (const auto& item : scan.items) {
            const auto& p = item.url.native();
            paths.push_back(p.starts_with(root) ? p.substr(root.size()) : p);
            if (item.runtimeID) {
                EXPECT_EQ(*item.runtimeID, "A1");
                EXPECT_EQ(item.bytes, 7000000000);
            } else {
                EXPECT_EQ(item.bytes, duBytes(item.url)) << p;
            }
        }
        std::sort(paths.begin(), paths.end());
        // A rule the table does not name must find nothing in this account.
        const auto it = expected.find(scan.id());
        auto want = it == expected.end() ? std::vector<std::string>{} : it->second;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(paths, want);
    }
}

// Where a Linux account's tools keep their folders, relative to the tree. The defaults are the
// XDG base directories and the tools' own defaults below the home folder.
struct LinuxLayout {
    std::string cache = "home/.cache/";
    std::string config = "home/.config/";
    std::string unityRoot = "home/.config/unity3d/cache/";  // packages and npm up to Unity 2023.1
    std::string unity6 = "home/.cache/Unity/upm";           // Unity 6's package cache, whole
    std::string sdk = "home/Android/Sdk/";
    std::string avd = "home/.android/avd/";
};

// One Linux account with a case for every rule that has its tools on Linux, each next to
// look-alikes that must stay, and the macOS folders of every rule, which Linux never looks in.
std::vector<Node> linuxAccountRows(const LinuxLayout& at) {
    const std::string unity3d = at.config + "unity3d/";
    const std::string run = "home/Documents/Games/Run/";
    const std::string lib = "home/Library/";
    const std::string xcode = lib + "Developer/Xcode/";
    const std::string coreDevice =
        lib + "Containers/com.apple.CoreDevice.CoreDeviceService/Data/Library/Caches/AppInstallationBinaryDeltas/";
    return {
        // Unity 2022's global cache, Unity 6's package cache, the editor's build and own caches.
        file(at.unityRoot + "packages/packages.unity.com/com.unity.ugui@1.0.0/package.json", 5000),
        file(at.unityRoot + "npm/packages.unity.com/meta.json", 3000),
        file(at.unityRoot + "git-lfs/object", 3000),
        file(at.unity6 + "/db/registry.db", 70000),
        file(unity3d + "cache/bee/state.bin", 9000),
        file(at.cache + "unity3d/GiCache/lightmap.bin", 30000),
        file(at.cache + "unity3d/shadercache.db", 12000),
        // Unity's logs live among its settings: old ones go, a fresh one, settings and anything in
        // its package cache stay.
        file(unity3d + "Editor-prev.log", 7000, 30),
        file(unity3d + "Editor.log", 7000, 1),
        file(unity3d + "Unity/Unity.Licensing.Client.log", 2000, 30),
        file(unity3d + "Acme/Run/Player.log", 3000, 30),
        file(unity3d + "Acme/Run/prefs", 3000, 30),
        file(unity3d + "cache/upm.log", 3000, 30),
        // A Unity project nobody touched lately.
        file(run + "ProjectSettings/ProjectVersion.txt", 20, 30),
        file(run + "Library/Bee/artifacts/big.o", 300000, 30),
        file(run + "Assets/Scenes/Main.unity", 100, 30),
        dir(run + "Library/Bee/artifacts", 30), dir(run + "Library/Bee", 30), dir(run + "Assets/Scenes", 30),
        dir(run + "Assets", 30), dir(run + "Library", 30), dir(run + "ProjectSettings", 30), dir(run + "Packages", 30),
        // JetBrains caches per IDE version; their settings stay.
        file(at.cache + "JetBrains/Rider2025.2/index/i.dat", 25000),
        file(at.cache + "JetBrains/IntelliJIdea2024.3/caches/c.dat", 15000),
        file(at.cache + "JetBrains/.lock", 10),
        file(at.config + "JetBrains/Rider2025.2/options/ide.xml", 4000),
        // The Hub's downloaded update; its settings stay.
        file(at.cache + "unityhub-updater/pending/UnityHub.AppImage", 45000),
        file(at.config + "UnityHub/Cache/data_0", 8000),
        // Android: one image a virtual device uses, one nobody uses.
        file(at.sdk + "system-images/android-33/google_apis/x86_64/system.img", 150000),
        file(at.sdk + "system-images/android-35/google_apis_playstore/x86_64/system.img", 150000),
        // Render leftovers.
        file("tmp/tmp.MONTAGE/m.ts", 90000, 20), dir("tmp/tmp.MONTAGE", 20),
        // The macOS folders of every rule.
        file(xcode + "DerivedData/App-1/app.bin", 200000, 20), dir(xcode + "DerivedData/App-1", 20),
        file(xcode + "iOS DeviceSupport/17.0/dyld", 80000, 30), dir(xcode + "iOS DeviceSupport/17.0", 30),
        file(xcode + "UserData/Previews/Simulator Devices/dev/data.img", 40000),
        file(coreDevice + "d/old/App.ipa", 60000, 30), dir(coreDevice + "d/old", 30),
        file(lib + "Unity/cache/packages/com.unity.ugui/package.json", 5000),
        file(lib + "Caches/Unity/upm/registry.db", 5000),
        file(lib + "Caches/com.unity3d.UnityEditor/ShaderCache/s1.bin", 5000),
        file(lib + "Caches/JetBrains/Rider2024.1/index/i.dat", 5000),
        file(lib + "Caches/UnityHub/installer.dmg", 5000),
        file(lib + "Logs/Unity/old.log", 7000, 30),
        file(lib + "Android/sdk/system-images/android-30/default/x86/system.img", 5000),
    };
}

std::map<std::string, std::vector<std::string>> linuxExpected(const LinuxLayout& at) {
    const std::string unity3d = at.config + "unity3d/";
    return {
        {"unity.packages", {at.unity6, at.unityRoot + "npm", at.unityRoot + "packages"}},
        {"unity.editor", {at.cache + "unity3d/GiCache", at.cache + "unity3d/shadercache.db", unity3d + "cache/bee"}},
        {"unity.bee", {"home/Documents/Games/Run/Library/Bee"}},
        {"xcode.derived", {}},
        {"xcode.devicesupport", {}},
        {"xcode.coredevice", {}},
        {"xcode.previews", {}},
        {"jetbrains.cache", {at.cache + "JetBrains/IntelliJIdea2024.3", at.cache + "JetBrains/Rider2025.2"}},
        {"unityhub.cache", {at.cache + "unityhub-updater/pending"}},
        {"logs",
         {unity3d + "Acme/Run/Player.log", unity3d + "Editor-prev.log", unity3d + "Unity/Unity.Licensing.Client.log"}},
        {"simulator.runtimes", {}},
        {"android.images", {at.sdk + "system-images/android-33/google_apis/x86_64"}},
        {"montage", {"tmp/tmp.MONTAGE"}},
    };
}

// A Linux account laid out as `at`, with the virtual device that uses the android-35 image, a
// simulator tool that would answer, and Linux as the environment's platform.
CleanerEnvironment linuxAccount(TempTree& tree, const LinuxLayout& at) {
    auto env = tree.environment();
    tree.add(linuxAccountRows(at));
    writeText(tree / (at.avd + "Pixel_8.avd/config.ini"),
              "hw.device.name=pixel_8\nimage.sysdir.1=system-images/android-35/google_apis_playstore/x86_64/\n");
    env.simctl = answerListing;
    env.platform = OperatingSystem::Linux;
    return env;
}

}  // namespace

TEST(CatalogueScan, LinuxAccountInItsDefaultFoldersGivesExactlyItsCases) {
    TempTree tree;
    const LinuxLayout at;
    const auto env = linuxAccount(tree, at);
    expectScans(tree, env, {}, linuxExpected(at));
}

TEST(CatalogueScan, LinuxToolFoldersMovedByTheirVariablesAreFoundThereOnly) {
    struct Row {
        const char* name;
        LinuxLayout moved;
        std::map<std::string, std::string> variables;  ///< values below the tree
        std::vector<std::string> notRoots = {};  ///< moved folders outside the roots that are no root
    };
    // Unity 6 keeps its cache as "db" in a moved root. Folders in "elsewhere" lie outside the home:
    // the cache folder and the SDK that the tools' own variables name are roots of their own; the
    // settings folder and Unity's cache root are not, so nothing in them is offered.
    const Row rows[] = {
        {"every variable, with trailing slashes; ANDROID_HOME wins over the older ANDROID_SDK_ROOT",
         {"elsewhere/cache/", "elsewhere/config/", "elsewhere/upm/", "elsewhere/upm/db", "elsewhere/sdk/",
          "home/devices/"},
         {{"XDG_CACHE_HOME", "elsewhere/cache/"},
          {"XDG_CONFIG_HOME", "elsewhere/config"},
          {"UPM_CACHE_ROOT", "elsewhere/upm//"},
          {"ANDROID_HOME", "elsewhere/sdk"},
          {"ANDROID_SDK_ROOT", "home/Android/Sdk"},
          {"ANDROID_AVD_HOME", "home/devices"}},
         {"elsewhere/config/", "elsewhere/upm/"}},
        {"the cache folder and the older SDK variable alone; the rest stays in its defaults",
         {"elsewhere/cache/", "home/.config/", "home/.config/unity3d/cache/", "elsewhere/cache/Unity/upm",
          "elsewhere/sdk/", "home/.android/avd/"},
         {{"XDG_CACHE_HOME", "elsewhere/cache"}, {"ANDROID_SDK_ROOT", "elsewhere/sdk"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempTree tree;
        // The default folders hold a whole account too; only what the variables leave there is found.
        linuxAccount(tree, LinuxLayout{});
        auto env = linuxAccount(tree, row.moved);
        for (const auto& [name, rel] : row.variables) env.variables[name] = (tree / rel).native();
        auto expected = linuxExpected(row.moved);
        for (auto& [id, paths] : expected)
            std::erase_if(paths, [&](const std::string& p) {
                return std::any_of(row.notRoots.begin(), row.notRoots.end(), [&](const std::string& n) { return p.starts_with(n); });
            });
        expectScans(tree, env, {}, expected);
    }
}

TEST(CatalogueScan, EveryRuleFindsExactlyItsCasesMeasuredLikeDu) {
    TempTree tree;
    auto env = tree.environment();
    tree.add(accountRows());
    {
        fs::create_directories(tree / "home/.android/avd/Pixel.avd");
        std::ofstream(tree / "home/.android/avd/Pixel.avd/config.ini")
            << "image.sysdir.1=system-images/android-35/google_apis_playstore/arm64-v8a/\n";
    }
    env.simctl = answerListing;
    CleanerSettings settings;
    settings.largeFileMB = 1;

    const std::string lib = "home/Library/";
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

    expectScans(tree, env, settings, expected);
}
