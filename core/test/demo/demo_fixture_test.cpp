// The demo tree: its files, sizes and times, the environment it returns, and what the whole
// catalogue finds in it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "demo/DemoFixtureFill.h"
#include "fs/DirStream.h"
#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/DemoFixture.h"
#include "ostrel/Rules.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace ostrel {
namespace {

constexpr std::int64_t kMiB = 1048576;
const std::string kDerived = "home/Library/Developer/Xcode/DerivedData/";
const std::string kOldGame = "home/Desktop/Projects/OldGame/";
const std::string kActiveGame = "home/Desktop/Projects/ActiveGame/";

// Every file of the tree with its size in MiB at scale 1 (texts listed separately).
const std::map<std::string, std::int64_t> kZeroFiles{
    {"home/Library/Unity/cache/packages/com.unity.render-pipelines/pkg.tgz", 8},
    {"home/Library/Unity/cache/npm/registry/meta.json", 3},
    {"home/Library/Caches/Unity/upm/db/content-v2/sha1/97/38/abc", 5},
    {"home/Library/Caches/JetBrains/Rider2025.2/index/cache.bin", 4},
    {"home/Library/Caches/UnityHub/update.zip", 3},
    {"home/Library/Developer/Xcode/UserData/Previews/Simulator Devices/dev/data.bin", 6},
    {"home/Library/Developer/CoreSimulator/Caches/dyld/24A335/dyld_sim_shared_cache_arm64e", 7},
    {"home/Library/Logs/Unity/old.log", 2},
    {"home/Library/Logs/Unity/Editor.log", 1},
    {"home/Library/Logs/DiagnosticReports/crash.ips", 1},
    {"home/Library/Unity/cache/bee/abc123/state.bin", 4},
    {"home/Library/Caches/com.unity3d.UnityEditor/GiCache/lightmap.bin", 6},
    {kDerived + "Unity-iPhone-old/Build/lib.a", 10},
    {kDerived + "Unity-iPhone-fresh/Build/lib.a", 5},
    {"home/Library/Developer/Xcode/iOS DeviceSupport/17.0 (21A329)/symbols.bin", 12},
    {"home/Library/Containers/com.apple.CoreDevice.CoreDeviceService/Data/Library/Caches/"
     "AppInstallationBinaryDeltas/com.demo.app/hash1/Stashed/Demo.app/bin",
     9},
    {"home/Library/Android/sdk/system-images/android-33/google_apis/arm64-v8a/system.img", 11},
    {"home/Library/Android/sdk/system-images/android-35/google_apis_playstore/arm64-v8a/system.img", 13},
    {"tmp/tmp.MONTAGE/m.ts", 14},
    {"tmp/tmp.OTHER/notes.txt", 1},
    {"tmp/tmp.FRESH/m.ts", 3},
    {"scratch/film.ts", 20},
    {kOldGame + "Assets/Scene.unity", 1},
    {kOldGame + "Library/Bee/artifacts/il2cpp.bin", 7},
    {kOldGame + "Library/Keep/important.bin", 1},
    {kActiveGame + "Assets/Scene.unity", 1},
    {kActiveGame + "Library/Bee/artifacts/il2cpp.bin", 7},
    {kActiveGame + "Library/Keep/important.bin", 1},
    {kOldGame + "Library/Il2cppBuildCache/arm64-v8a/libil2cpp.a", 6},
    {kOldGame + "Library/ShaderCache/Metal/shaders.bin", 3},
    {kActiveGame + "Library/Il2cppBuildCache/arm64-v8a/libil2cpp.a", 6},
    {kActiveGame + "Library/ShaderCache/Metal/shaders.bin", 3},
    {"home/.gradle/wrapper/dists/gradle-7.4.2-bin/6oydm9pv3fn3zs1ku1gtu8yl3/gradle-7.4.2/lib/gradle-core.jar", 9},
    {"home/.gradle/wrapper/dists/gradle-8.2-bin/bbg7u40eoinfdyxsxr3z4i7ta/gradle-8.2/lib/gradle-core.jar", 10},
    {"home/.gradle/caches/7.4.2/transforms/metadata.bin", 6},
    {"home/.gradle/caches/8.2/transforms/metadata.bin", 7},
    {"home/.gradle/caches/modules-2/files-2.1/com.google.android/material.aar", 12},
    {"home/.gradle/daemon/7.4.2/daemon-4242.out.log", 1},
    {"home/Library/Android/sdk/ndk/23.1.7779620/toolchains/llvm.bin", 15},
    {"home/Library/Android/sdk/ndk/25.1.8937393/toolchains/llvm.bin", 16},
    {"home/Library/Android/sdk/ndk/26.1.10909125/toolchains/llvm.bin", 14},
    {"home/Library/Android/sdk/build-tools/30.0.3/aapt2", 2},
    {"home/Library/Android/sdk/build-tools/34.0.0/aapt2", 2},
    {"home/Library/Caches/CocoaPods/Pods/Release/Firebase/10.0.0-8a1b2/FirebaseCore.a", 5},
    {"home/Library/Caches/org.swift.swiftpm/repositories/swift-collections-5f3e1c/objects/pack.pack", 3},
    {"home/Library/Caches/org.swift.swiftpm/artifacts/github.com/Crashlytics.xcframework.zip", 2},
    {"home/src/shop/package.json", 0},
    {"home/src/shop/src/index.js", 0},
    {"home/src/shop/node_modules/react/index.js", 4},
    {"home/src/shop/.next/cache/webpack.pack", 3},
    {"home/src/live/node_modules/vite/index.js", 2},
    {"home/src/live/package.json", 0},
    {"home/src/engine/Cargo.toml", 0},
    {"home/src/engine/target/debug/engine", 5},
    {"home/src/flutter_app/pubspec.yaml", 0},
    {"home/src/flutter_app/build/app.dill", 3},
    {"home/src/flutter_app/.dart_tool/package_config.json", 1},
    {"home/src/SwiftKit/Package.swift", 0},
    {"home/src/SwiftKit/.build/debug/SwiftKit.o", 2},
    {"home/src/ios-app/Podfile", 0},
    {"home/src/ios-app/Podfile.lock", 0},
    {"home/src/ios-app/Pods/Alamofire/Alamofire.a", 3},
    {"home/AndroidStudioProjects/Notes/settings.gradle", 0},
    {"home/AndroidStudioProjects/Notes/app/build.gradle", 0},
    {"home/AndroidStudioProjects/Notes/app/build/outputs/app.apk", 4},
    {"home/AndroidStudioProjects/Notes/.gradle/8.2/fileHashes.bin", 1},
    {"home/src/tools/pyproject.toml", 0},
    {"home/src/tools/tools/__pycache__/cli.cpython-312.pyc", 1},
    {"home/src/tools/.pytest_cache/v/cache", 1},
    {"home/src/tools/.venv/lib/site.py", 2},
    {"home/.npm/_cacache/content-v2/sha512/4f/2a/left-pad", 4},
    {"home/Library/Caches/pip/http-v2/a/b/c/response.body", 3},
    {"home/Library/Caches/Yarn/v6/npm-left-pad-1.3.0/package.tgz", 2},
    {"home/go/pkg/mod/cache/download/example.com/dep/@v/v1.0.0.zip", 3},
    {"home/Library/Caches/go-build/ab/abcdef0123-d", 2},
    {"home/.cargo/registry/cache/index.crates.io-6f17d22bba15001f/serde-1.0.200.crate", 1},
    {"home/.cargo/registry/src/index.crates.io-6f17d22bba15001f/serde-1.0.200/src/lib.rs", 2},
    {"home/.cache/huggingface/hub/models--demo--tiny/blobs/9f86d081884c7d65", 8},
};
const std::map<std::string, std::string> kTextFiles{
    {"home/.android/avd/Pixel.avd/config.ini",
     "image.sysdir.1=system-images/android-35/google_apis_playstore/arm64-v8a/\n"},
    {kOldGame + "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 6000.0.0f1"},
    {kActiveGame + "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 6000.0.0f1"},
    {"home/Desktop/Projects/Racer/settings.gradle", "include ':launcher', ':unityLibrary'\n"},
    {"home/Desktop/Projects/Racer/unityLibrary/build.gradle",
     "android {\n    ndkVersion \"25.1.8937393\"\n    compileSdkVersion 34\n}\n"},
    {"home/Desktop/Projects/Racer/gradle/wrapper/gradle-wrapper.properties",
     "distributionUrl=https\\://services.gradle.org/distributions/gradle-8.2-bin.zip\n"},
    {"home/Library/Android/sdk/ndk/23.1.7779620/source.properties", "Pkg.Desc = Android NDK\nPkg.Revision = 23.1.7779620\n"},
    {"home/Library/Android/sdk/ndk/25.1.8937393/source.properties", "Pkg.Desc = Android NDK\nPkg.Revision = 25.1.8937393\n"},
    {"home/Library/Android/sdk/ndk/26.1.10909125/source.properties", "Pkg.Desc = Android NDK\nPkg.Revision = 26.1.10909125\n"},
    {"home/Library/Android/sdk/build-tools/30.0.3/source.properties",
     "Pkg.Desc = Android SDK Build-Tools 30.0.3\nPkg.Revision = 30.0.3\n"},
    {"home/Library/Android/sdk/build-tools/34.0.0/source.properties",
     "Pkg.Desc = Android SDK Build-Tools 34\nPkg.Revision = 34.0.0\n"},
};

struct stat statOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

TimePoint modified(const fs::path& path) { return detail::modificationTime(statOf(path)); }

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every regular file below `root`, relative to it.
std::set<std::string> filesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// Checks the files of a tree made at `scale`: the set of names, sizes, allocated space, content.
void expectFiles(const fs::path& root, std::int64_t scale) {
    std::set<std::string> expected;
    for (const auto& [rel, mib] : kZeroFiles) {
        SCOPED_TRACE(rel);
        expected.insert(rel);
        const auto st = statOf(root / rel);
        EXPECT_EQ(st.st_size, mib * kMiB * scale);
        EXPECT_EQ(static_cast<std::int64_t>(st.st_blocks) * 512, mib * kMiB * scale);
    }
    for (const auto& [rel, text] : kTextFiles) {
        expected.insert(rel);
        EXPECT_EQ(contents(root / rel), text) << rel;
    }
    EXPECT_EQ(filesBelow(root), expected);
}

bool allZero(const fs::path& path) {
    const std::string data = contents(path);
    return data.find_first_not_of('\0') == std::string::npos;
}

class DemoFixtureTest : public ::testing::Test {
protected:
    DemoFixture::Made make(std::int64_t scale, const std::string& at = "demo") {
        before = std::chrono::system_clock::now();
        auto made = DemoFixture::make(tree / at, scale, {}, tool);
        after = std::chrono::system_clock::now();
        return made;
    }
    fs::path root() const { return tree / "demo"; }
    TimePoint time(const std::string& rel) const { return modified(root() / rel); }

    test::TempTree tree;
    std::shared_ptr<FakeSimctl> tool = std::make_shared<FakeSimctl>();
    TimePoint before, after;
};

TEST_F(DemoFixtureTest, WritesEveryFileZeroFilledAndAllocatedAtItsSize) {
    make(1);
    expectFiles(root(), 1);
    EXPECT_TRUE(allZero(root() / "scratch/film.ts"));
    EXPECT_TRUE(allZero(root() / kDerived / "Unity-iPhone-old/Build/lib.a"));
    EXPECT_TRUE(fs::is_directory(root() / "home/.android/avd/Pixel.avd"));
}

TEST_F(DemoFixtureTest, WritingTheZerosGivesTheSameTree) {
    DemoFixture::makeWith(root(), 1, {}, tool, platform::FillMode::writeZeros);
    expectFiles(root(), 1);
    EXPECT_TRUE(allZero(root() / "tmp/tmp.MONTAGE/m.ts"));
}

TEST_F(DemoFixtureTest, ScaleZeroMakesEveryFileEmpty) {
    make(0);
    expectFiles(root(), 0);
}

TEST_F(DemoFixtureTest, TimesFollowTheOrderOfWriting) {
    make(0);
    // The three reference times lie between the calls around make; "old" entries share one.
    const TimePoint old = time(kOldGame + "Assets");
    const TimePoint dayOld = time(kDerived + "Unity-iPhone-fresh");
    EXPECT_GE(old, before - 7776000s);
    EXPECT_LE(old, after - 7776000s);
    EXPECT_EQ(dayOld - old, 7776000s - 86400s);

    struct Row {
        std::string path;
        TimePoint expected;
    };
    const std::vector<Row> rows{
        {kDerived + "Unity-iPhone-old", old},
        {kDerived + "Unity-iPhone-old/Build/lib.a", old},
        {kDerived + "Unity-iPhone-fresh", dayOld},
        {kDerived + "Unity-iPhone-fresh/Build", dayOld},
        {kDerived, dayOld},  // the later entry beneath it wins
        {"home/Library/Developer/Xcode", old},
        {"home/Library/Logs/Unity/old.log", old},
        {"home/Library/Logs", old},  // crash.ips came after Editor.log
        {"home/Library/Logs/DiagnosticReports", old},
        {"home/Library", old},
        {"home/Library/Android/sdk/system-images/android-33", old},
        {kOldGame + "ProjectSettings/ProjectVersion.txt", old},
        {kOldGame + "ProjectSettings", old},
        {kOldGame + "Assets", old},
        {kOldGame + "Assets/Scene.unity", old},
        {kOldGame + "Library", old},
        {kOldGame + "Library/Bee", old},
        {"home/Desktop/Projects/OldGame", old},
        {kActiveGame + "Assets", dayOld},
        {kActiveGame + "ProjectSettings", dayOld},
        {kActiveGame + "Library/Keep/important.bin", dayOld},
        {"home/Desktop/Projects", dayOld},
        {"home/Desktop", dayOld},
        {"tmp/tmp.MONTAGE", old},
        {"tmp/tmp.MONTAGE/m.ts", old},
        {"tmp/tmp.OTHER", old},
        {"scratch/film.ts", old},
    };
    for (const auto& row : rows) EXPECT_EQ(time(row.path), row.expected) << row.path;

    // Written "now": Editor.log and its folder share the moment of writing.
    const TimePoint editorLog = time("home/Library/Logs/Unity/Editor.log");
    EXPECT_GE(editorLog, before);
    EXPECT_LE(editorLog, after);
    EXPECT_EQ(time("home/Library/Logs/Unity"), editorLog);

    // ActiveGame's marker keeps the time of its final write.
    const TimePoint marker = time(kActiveGame + "ProjectSettings/ProjectVersion.txt");
    EXPECT_GE(marker, before);
    EXPECT_LE(marker, after);
    EXPECT_GE(marker, editorLog);

    // tmp.FRESH: an hour before it was prepared, on the file and its folder.
    const TimePoint fresh = time("tmp/tmp.FRESH");
    EXPECT_EQ(time("tmp/tmp.FRESH/m.ts"), fresh);
    EXPECT_GE(fresh, before - 3600s);
    EXPECT_LE(fresh, after - 3600s);

    // Folders that get no time keep the time they were last changed.
    for (const char* untouched : {"scratch", "tmp", "home/.android/avd/Pixel.avd"}) {
        EXPECT_GE(time(untouched), before) << untouched;
    }
}

TEST_F(DemoFixtureTest, ReturnsAnEnvironmentOnTheTreeAndScaledSettings) {
    const auto made = make(3);
    EXPECT_EQ(made.env.home, root() / "home");
    EXPECT_EQ(made.env.tempDir, root() / "tmp");
    EXPECT_EQ(made.env.scratchRoot, root() / "scratch");
    EXPECT_GE(made.env.now, time("home/Library/Logs/Unity/Editor.log"));
    EXPECT_LE(made.env.now, after);

    CleanerSettings expected;
    expected.largeFileMB = 30;
    EXPECT_EQ(made.settings, expected);

    for (const auto& [id, name] : BundleID::names()) EXPECT_FALSE(made.env.isRunning(id)) << id;

    // The tool is the caller's instance.
    EXPECT_EQ(made.env.simctl({"runtime", "delete", "RT-IOS-182"}).status, 0);
    EXPECT_EQ(tool->deleted(), std::vector<std::string>{"RT-IOS-182"});
    EXPECT_EQ(made.env.simctl({"runtime", "delete", "RT-IOS-182"}).status, 1);

    // A given running-application test is used as it is.
    const auto running = DemoFixture::make(tree / "other", 0,
                                           [](const std::string& id) { return id == BundleID::xcode; }, tool);
    EXPECT_TRUE(running.env.isRunning(std::string(BundleID::xcode)));
    EXPECT_FALSE(running.env.isRunning(std::string(BundleID::unityEditor)));
}

TEST_F(DemoFixtureTest, ASecondMakeOnTheSameRootReplacesTheFiles) {
    make(2);
    make(1);
    expectFiles(root(), 1);
    make(0);
    expectFiles(root(), 0);
    EXPECT_EQ(time(kDerived), time(kDerived + "Unity-iPhone-fresh"));
}

TEST_F(DemoFixtureTest, FailsAtTheFirstThingItCannotWrite) {
    // A file where a folder must go.
    fs::create_directories(root() / "home");
    std::ofstream(root() / "home/Library") << "in the way";
    EXPECT_THROW(make(0), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(root() / "tmp"));  // nothing after the failure was written

    std::ofstream(tree / "plain") << "x";
    EXPECT_THROW(make(0, "plain/demo"), fs::filesystem_error);
    EXPECT_THROW(make(-1, "negative"), fs::filesystem_error);
    EXPECT_THROW(make(std::int64_t{1} << 40, "huge"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(tree / "negative"));
}

TEST(DemoFixture, DefaultRootIsAFreshNameInTheTemporaryFolder) {
    const fs::path first = DemoFixture::defaultRoot();
    const fs::path second = DemoFixture::defaultRoot();
    EXPECT_NE(first, second);
    for (const auto& root : {first, second}) {
        EXPECT_EQ(root.parent_path(), CleanerEnvironment::live().tempDir);
        EXPECT_TRUE(std::regex_match(root.filename().string(), std::regex("TarnwickDemo-[0-9A-F]{8}")))
            << root;
        EXPECT_FALSE(fs::exists(root));
    }
}

// ---- What the whole catalogue finds in the tree --------------------------------------------

using Found = std::map<std::string, std::vector<std::string>>;

Found scanAll(const DemoFixture::Made& made, const fs::path& root) {
    Found found;
    for (const auto& scan : Cleaner{made.env, made.settings}.scan(Rules::all()).get()) {
        EXPECT_EQ(scan.blockedReason, std::nullopt) << scan.id();
        auto& items = found[scan.id()];
        for (const auto& item : scan.items) {
            const auto tool = item.runtimeID ? item.runtimeID : item.deviceID;
            items.push_back(tool ? *tool + " " + item.url.string() : fs::relative(item.url, root).string());
        }
        std::sort(items.begin(), items.end());
    }
    return found;
}

TEST_F(DemoFixtureTest, TheCatalogueFindsWhatTheTreeWasBuiltFor) {
    const auto made = make(1);
    const Found found = scanAll(made, root());
    // A catalogue that finds nothing in the tree built for it is a fault, not a reason to skip.
    ASSERT_FALSE(found.at("xcode.derived").empty()) << "the rule catalogue found nothing in the demo tree";

    const std::string caches = "home/Library/Caches/";
    const std::string xcode = "home/Library/Developer/Xcode/";
    const Found expected{
        {"unity.packages", {caches + "Unity/upm", "home/Library/Unity/cache/npm", "home/Library/Unity/cache/packages"}},
        {"unity.editor", {caches + "com.unity3d.UnityEditor/GiCache", "home/Library/Unity/cache/bee"}},
        {"unity.bee", {kOldGame + "Library/Bee"}},
        {"xcode.derived", {kDerived + "Unity-iPhone-old"}},
        {"xcode.devicesupport", {xcode + "iOS DeviceSupport/17.0 (21A329)"}},
        {"xcode.coredevice",
         {"home/Library/Containers/com.apple.CoreDevice.CoreDeviceService/Data/Library/Caches/"
          "AppInstallationBinaryDeltas/com.demo.app/hash1"}},
        {"xcode.previews", {xcode + "UserData/Previews/Simulator Devices"}},
        {"jetbrains.cache", {caches + "JetBrains/Rider2025.2"}},
        {"unityhub.cache", {caches + "UnityHub"}},
        {"logs", {"home/Library/Logs/Unity/old.log"}},
        {"simulator.runtimes", {"RT-IOS-182 /Simulator Runtimes/iOS 18.2"}},
        {"android.images", {"home/Library/Android/sdk/system-images/android-33/google_apis/arm64-v8a"}},
        {"montage", {"scratch/film.ts", "tmp/tmp.MONTAGE"}},
        {"gradle.wrapper", {"home/.gradle/wrapper/dists/gradle-7.4.2-bin"}},
        {"gradle.caches",
         {"home/.gradle/caches/7.4.2", "home/.gradle/caches/modules-2", "home/.gradle/daemon/7.4.2/daemon-4242.out.log"}},
        {"android.sdkversions", {"home/Library/Android/sdk/build-tools/30.0.3", "home/Library/Android/sdk/ndk/23.1.7779620"}},
        {"apple.packagecaches",
         {caches + "CocoaPods/Pods/Release/Firebase", caches + "org.swift.swiftpm/artifacts/github.com",
          caches + "org.swift.swiftpm/repositories/swift-collections-5f3e1c"}},
        {"unity.playercaches", {kOldGame + "Library/Il2cppBuildCache", kOldGame + "Library/ShaderCache"}},
        // The devices of runtimes that are gone; the one of an installed runtime stays.
        {"simulator.devices",
         {"6F2C1A4E-0B7D-4C35-9E21-3A8D5B7C9F10 /Simulator Devices/iOS 16.4/iPhone 14 (6F2C1A4E-0B7D-4C35-9E21-3A8D5B7C9F10)",
          "A1B2C3D4-E5F6-4789-8ABC-DEF012345678 /Simulator Devices/watchOS 9.4/Apple Watch Series 8 (45mm) "
          "(A1B2C3D4-E5F6-4789-8ABC-DEF012345678)"}},
        {"simulator.caches", {"home/Library/Developer/CoreSimulator/Caches"}},
        {"npm.cache", {"home/.npm/_cacache"}},
        {"pnpm.store", {}},
        {"yarn.cache", {caches + "Yarn"}},
        {"pip.cache", {caches + "pip"}},
        {"uv.cache", {}},
        {"cargo.registry",
         {"home/.cargo/registry/cache/index.crates.io-6f17d22bba15001f/serde-1.0.200.crate",
          "home/.cargo/registry/src/index.crates.io-6f17d22bba15001f/serde-1.0.200"}},
        {"go.caches", {caches + "go-build", "home/go/pkg/mod"}},
        {"homebrew.cache", {}},
        {"docker.buildcache", {}},
        {"models.cache", {"home/.cache/huggingface/hub/models--demo--tiny"}},
        // Found anywhere in the home; the Node project whose manifest changed today keeps its folder.
        {"node.modules", {"home/src/shop/.next", "home/src/shop/node_modules"}},
        {"rust.target", {"home/src/engine/target"}},
        {"flutter.build", {"home/src/flutter_app/.dart_tool", "home/src/flutter_app/build"}},
        {"swiftpm.build", {"home/src/SwiftKit/.build"}},
        {"cocoapods.pods", {"home/src/ios-app/Pods"}},
        {"gradle.builds", {"home/AndroidStudioProjects/Notes/.gradle", "home/AndroidStudioProjects/Notes/app/build"}},
        {"python.caches", {"home/src/tools/.pytest_cache", "home/src/tools/tools/__pycache__"}},
    };
    EXPECT_EQ(found, expected);

    // film.ts (20 MiB) is a large render file only while largeFileMB allows it.
    auto strict = made;
    strict.settings.largeFileMB = 21;
    const auto montage = Cleaner{strict.env, strict.settings}.scanOne(Rules::montageLeftovers());
    ASSERT_EQ(montage.items.size(), 1u);
    EXPECT_EQ(montage.items[0].url, root() / "tmp/tmp.MONTAGE");
}

}  // namespace
}  // namespace ostrel
