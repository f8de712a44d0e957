// The demo tree: a synthetic home, temporary and scratch folder holding one example of what every
// rule looks for, dated so that each rule finds exactly its intended items.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <random>
#include <string_view>

#include "demo/DemoFixtureFill.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace ostrel {
namespace {

using Clock = std::chrono::system_clock;
constexpr std::int64_t kMiB = 1048576;
constexpr std::int64_t kLargestEntryMiB = 20;

enum class When { old, dayOld, now };

struct HomeEntry {
    std::string_view path;
    std::int64_t mib;
    When when;
};

// Written in this order; a folder shared by several entries ends with the last one's time.
constexpr std::array<HomeEntry, 18> kHomeEntries{{
    {"Library/Unity/cache/packages/com.unity.render-pipelines/pkg.tgz", 8, When::old},
    {"Library/Unity/cache/npm/registry/meta.json", 3, When::old},
    {"Library/Caches/Unity/upm/db/content-v2/sha1/97/38/abc", 5, When::old},
    {"Library/Caches/JetBrains/Rider2025.2/index/cache.bin", 4, When::old},
    {"Library/Caches/UnityHub/update.zip", 3, When::old},
    {"Library/Developer/Xcode/UserData/Previews/Simulator Devices/dev/data.bin", 6, When::old},
    {"Library/Developer/CoreSimulator/Caches/dyld/24A335/dyld_sim_shared_cache_arm64e", 7, When::old},
    {"Library/Logs/Unity/old.log", 2, When::old},
    {"Library/Logs/Unity/Editor.log", 1, When::now},
    {"Library/Logs/DiagnosticReports/crash.ips", 1, When::old},
    {"Library/Unity/cache/bee/abc123/state.bin", 4, When::old},
    {"Library/Caches/com.unity3d.UnityEditor/GiCache/lightmap.bin", 6, When::old},
    {"Library/Developer/Xcode/DerivedData/Unity-iPhone-old/Build/lib.a", 10, When::old},
    {"Library/Developer/Xcode/DerivedData/Unity-iPhone-fresh/Build/lib.a", 5, When::dayOld},
    {"Library/Developer/Xcode/iOS DeviceSupport/17.0 (21A329)/symbols.bin", 12, When::old},
    {"Library/Containers/com.apple.CoreDevice.CoreDeviceService/Data/Library/Caches/AppInstallationBinaryDeltas/"
     "com.demo.app/hash1/Stashed/Demo.app/bin",
     9, When::old},
    {"Library/Android/sdk/system-images/android-33/google_apis/arm64-v8a/system.img", 11, When::old},
    {"Library/Android/sdk/system-images/android-35/google_apis_playstore/arm64-v8a/system.img", 13, When::old},
}};

struct TempEntry {
    std::string_view path;
    std::int64_t mib;
    bool fresh;  ///< dated one hour before it is written instead of old
};

constexpr std::array<TempEntry, 3> kTempEntries{{
    {"tmp.MONTAGE/m.ts", 14, false},
    {"tmp.OTHER/notes.txt", 1, false},
    {"tmp.FRESH/m.ts", 3, true},
}};

struct ProjectFile {
    std::string_view path;
    std::int64_t mib;
};

constexpr std::array<ProjectFile, 6> kProjectFiles{{
    {"ProjectSettings/ProjectVersion.txt", 0},
    {"Assets/Scene.unity", 1},
    {"Library/Bee/artifacts/il2cpp.bin", 7},
    {"Library/Keep/important.bin", 1},
    {"Library/Il2cppBuildCache/arm64-v8a/libil2cpp.a", 6},
    {"Library/ShaderCache/Metal/shaders.bin", 3},
}};

// The mobile pipeline's tools, all old: one version of each kind that the Racer build below names,
// one it does not, and the newest of each SDK kind, which stays whatever names it.
constexpr std::array<HomeEntry, 22> kToolEntries{{
    {".gradle/wrapper/dists/gradle-7.4.2-bin/6oydm9pv3fn3zs1ku1gtu8yl3/gradle-7.4.2/lib/gradle-core.jar", 9, When::old},
    {".gradle/wrapper/dists/gradle-8.2-bin/bbg7u40eoinfdyxsxr3z4i7ta/gradle-8.2/lib/gradle-core.jar", 10, When::old},
    {".gradle/caches/7.4.2/transforms/metadata.bin", 6, When::old},
    {".gradle/caches/8.2/transforms/metadata.bin", 7, When::old},
    {".gradle/caches/modules-2/files-2.1/com.google.android/material.aar", 12, When::old},
    {".gradle/daemon/7.4.2/daemon-4242.out.log", 1, When::old},
    {"Library/Android/sdk/ndk/23.1.7779620/toolchains/llvm.bin", 15, When::old},
    {"Library/Android/sdk/ndk/25.1.8937393/toolchains/llvm.bin", 16, When::old},
    {"Library/Android/sdk/ndk/26.1.10909125/toolchains/llvm.bin", 14, When::old},
    {"Library/Android/sdk/build-tools/30.0.3/aapt2", 2, When::old},
    {"Library/Android/sdk/build-tools/34.0.0/aapt2", 2, When::old},
    {"Library/Caches/CocoaPods/Pods/Release/Firebase/10.0.0-8a1b2/FirebaseCore.a", 5, When::old},
    {"Library/Caches/org.swift.swiftpm/repositories/swift-collections-5f3e1c/objects/pack.pack", 3, When::old},
    {"Library/Caches/org.swift.swiftpm/artifacts/github.com/Crashlytics.xcframework.zip", 2, When::old},
    // Package managers' caches (no tool runs in the demo: each is removed as a leftover), an old
    // crate of Cargo's registry, and a downloaded model.
    {".npm/_cacache/content-v2/sha512/4f/2a/left-pad", 4, When::old},
    {"Library/Caches/pip/http-v2/a/b/c/response.body", 3, When::old},
    {"Library/Caches/Yarn/v6/npm-left-pad-1.3.0/package.tgz", 2, When::old},
    {"go/pkg/mod/cache/download/example.com/dep/@v/v1.0.0.zip", 3, When::old},
    {"Library/Caches/go-build/ab/abcdef0123-d", 2, When::old},
    {".cargo/registry/cache/index.crates.io-6f17d22bba15001f/serde-1.0.200.crate", 1, When::old},
    {".cargo/registry/src/index.crates.io-6f17d22bba15001f/serde-1.0.200/src/lib.rs", 2, When::old},
    {".cache/huggingface/hub/models--demo--tiny/blobs/9f86d081884c7d65", 8, When::old},
}};

// Projects of every other kind the project search knows, outside the Unity project folders: each
// old but one Node project whose manifest changed now, so that only its build folder stays.
constexpr std::array<HomeEntry, 24> kDevProjects{{
    {"src/shop/package.json", 0, When::old},
    {"src/shop/src/index.js", 0, When::old},
    {"src/shop/node_modules/react/index.js", 4, When::old},
    {"src/shop/.next/cache/webpack.pack", 3, When::old},
    {"src/live/node_modules/vite/index.js", 2, When::old},
    {"src/live/package.json", 0, When::now},
    {"src/engine/Cargo.toml", 0, When::old},
    {"src/engine/target/debug/engine", 5, When::old},
    {"src/flutter_app/pubspec.yaml", 0, When::old},
    {"src/flutter_app/build/app.dill", 3, When::old},
    {"src/flutter_app/.dart_tool/package_config.json", 1, When::old},
    {"src/SwiftKit/Package.swift", 0, When::old},
    {"src/SwiftKit/.build/debug/SwiftKit.o", 2, When::old},
    {"src/ios-app/Podfile", 0, When::old},
    {"src/ios-app/Podfile.lock", 0, When::old},
    {"src/ios-app/Pods/Alamofire/Alamofire.a", 3, When::old},
    {"AndroidStudioProjects/Notes/settings.gradle", 0, When::old},
    {"AndroidStudioProjects/Notes/app/build.gradle", 0, When::old},
    {"AndroidStudioProjects/Notes/app/build/outputs/app.apk", 4, When::old},
    {"AndroidStudioProjects/Notes/.gradle/8.2/fileHashes.bin", 1, When::old},
    {"src/tools/pyproject.toml", 0, When::old},
    {"src/tools/tools/__pycache__/cli.cpython-312.pyc", 1, When::old},
    {"src/tools/.pytest_cache/v/cache", 1, When::old},
    {"src/tools/.venv/lib/site.py", 2, When::old},
}};

// A Gradle build Unity exported: its module names the NDK, its wrapper the Gradle version.
struct TextFile {
    std::string_view path;
    std::string_view text;
};

constexpr std::array<TextFile, 3> kRacerFiles{{
    {"Desktop/Projects/Racer/settings.gradle", "include ':launcher', ':unityLibrary'\n"},
    {"Desktop/Projects/Racer/unityLibrary/build.gradle",
     "android {\n    ndkVersion \"25.1.8937393\"\n    compileSdkVersion 34\n}\n"},
    {"Desktop/Projects/Racer/gradle/wrapper/gradle-wrapper.properties",
     "distributionUrl=https\\://services.gradle.org/distributions/gradle-8.2-bin.zip\n"},
}};

// The description the SDK manager writes into every package it installs: without it a version
// folder is no installation.
constexpr std::array<TextFile, 5> kSdkPackages{{
    {"Library/Android/sdk/ndk/23.1.7779620/source.properties", "Pkg.Desc = Android NDK\nPkg.Revision = 23.1.7779620\n"},
    {"Library/Android/sdk/ndk/25.1.8937393/source.properties", "Pkg.Desc = Android NDK\nPkg.Revision = 25.1.8937393\n"},
    {"Library/Android/sdk/ndk/26.1.10909125/source.properties", "Pkg.Desc = Android NDK\nPkg.Revision = 26.1.10909125\n"},
    {"Library/Android/sdk/build-tools/30.0.3/source.properties", "Pkg.Desc = Android SDK Build-Tools 30.0.3\nPkg.Revision = 30.0.3\n"},
    {"Library/Android/sdk/build-tools/34.0.0/source.properties", "Pkg.Desc = Android SDK Build-Tools 34\nPkg.Revision = 34.0.0\n"},
}};

constexpr std::string_view kAvdConfig = "image.sysdir.1=system-images/android-35/google_apis_playstore/arm64-v8a/\n";
constexpr std::string_view kEditorVersion = "m_EditorVersion: 6000.0.0f1";

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

class Writer {
public:
    explicit Writer(platform::FillMode fill) : fill_(fill) {}

    // Replaces whatever file is at `path` with `bytes` zeros.
    void zeros(const fs::path& path, std::int64_t bytes) const {
        const int fd = open(path);
        if (const auto ec = platform::fillWithZeros(fd, bytes, fill_)) {
            ::close(fd);
            throw fs::filesystem_error("cannot write", path, ec);
        }
        close(fd, path);
    }

    // Replaces whatever file is at `path` with `text`.
    void text(const fs::path& path, std::string_view text) const {
        const int fd = open(path);
        while (!text.empty()) {
            const ssize_t n = ::write(fd, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                ::close(fd);
                fail("cannot write", path, error);
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        close(fd, path);
    }

private:
    static int open(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) fail("cannot write", path, errno);
        return fd;
    }
    static void close(int fd, const fs::path& path) {
        if (::close(fd) != 0 && errno != EINTR) fail("cannot write", path, errno);
    }

    platform::FillMode fill_;
};

void setModified(const fs::path& path, TimePoint time) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    constexpr std::int64_t perSecond = 1'000'000'000;
    std::int64_t seconds = ns / perSecond;
    std::int64_t rest = ns % perSecond;
    if (rest < 0) {
        rest += perSecond;
        --seconds;
    }
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;  // access time stays as it is
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(rest);
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        fail("cannot set the modification time of", path, errno);
}

// Dates `base/rel` and every folder between it and `base` (base itself excluded), innermost first.
void setModifiedUpTo(const fs::path& base, const fs::path& rel, TimePoint time) {
    for (fs::path p = rel; !p.empty(); p = p.parent_path()) setModified(base / p, time);
}

std::string uuidString() {
    std::random_device source;
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const auto word = static_cast<std::uint32_t>(source());
        for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        text += hex;
    }
    return text;
}

}  // namespace

namespace DemoFixture {

fs::path defaultRoot() { return platform::tempFolder() / ("TarnwickDemo-" + uuidString().substr(0, 8)); }

Made make(std::optional<fs::path> at, std::int64_t scale, std::function<bool(const std::string&)> isRunning,
          std::shared_ptr<FakeSimctl> simctl) {
    return makeWith(std::move(at), scale, std::move(isRunning), std::move(simctl), platform::FillMode::allocate);
}

Made makeWith(std::optional<fs::path> at, std::int64_t scale, std::function<bool(const std::string&)> isRunning,
              std::shared_ptr<FakeSimctl> simctl, platform::FillMode fill) {
    const fs::path root = fs::absolute(at && !at->empty() ? *at : defaultRoot());
    if (scale < 0)
        throw fs::filesystem_error("demo scale must not be negative", root,
                                   std::make_error_code(std::errc::invalid_argument));
    if (scale > std::numeric_limits<std::int64_t>::max() / (kLargestEntryMiB * kMiB))
        throw fs::filesystem_error("demo scale is too large", root, std::make_error_code(std::errc::file_too_large));

    const Writer write(fill);
    const auto bytes = [scale](std::int64_t mib) { return mib * kMiB * scale; };

    const TimePoint start = Clock::now();
    const TimePoint dayOld = start - 86400s;
    const TimePoint old = start - 7776000s;

    const fs::path home = root / "home";
    for (const auto& entry : kHomeEntries) {
        const fs::path rel(entry.path);
        fs::create_directories(home / rel.parent_path());
        write.zeros(home / rel, bytes(entry.mib));
        const TimePoint time = entry.when == When::old ? old : entry.when == When::dayOld ? dayOld : Clock::now();
        setModifiedUpTo(home, rel, time);
    }

    const fs::path avd = home / ".android/avd/Pixel.avd";
    fs::create_directories(avd);
    write.text(avd / "config.ini", kAvdConfig);

    const fs::path tmp = root / "tmp";
    for (const auto& entry : kTempEntries) {
        const TimePoint prepared = Clock::now();
        const fs::path file = tmp / entry.path;
        fs::create_directories(file.parent_path());
        write.zeros(file, bytes(entry.mib));
        const TimePoint time = entry.fresh ? prepared - 3600s : old;
        setModified(file, time);
        setModified(file.parent_path(), time);
    }

    const fs::path scratch = root / "scratch";
    fs::create_directories(scratch);
    write.zeros(scratch / "film.ts", bytes(kLargestEntryMiB));
    setModified(scratch / "film.ts", old);

    const fs::path projects = "Desktop/Projects";
    for (const auto& [name, time] : {std::pair{"OldGame", old}, std::pair{"ActiveGame", dayOld}}) {
        for (const auto& file : kProjectFiles) {
            const fs::path rel = projects / name / file.path;
            fs::create_directories(home / rel.parent_path());
            write.zeros(home / rel, bytes(file.mib));
            setModifiedUpTo(home, rel, time);
        }
    }
    const fs::path oldGame = home / projects / "OldGame";
    write.text(oldGame / "ProjectSettings/ProjectVersion.txt", kEditorVersion);
    write.text(home / projects / "ActiveGame/ProjectSettings/ProjectVersion.txt", kEditorVersion);
    setModified(oldGame / "ProjectSettings/ProjectVersion.txt", old);
    setModified(oldGame / "ProjectSettings", old);
    setModified(oldGame, old);

    for (const auto& entry : kDevProjects) {
        const fs::path rel(entry.path);
        fs::create_directories(home / rel.parent_path());
        write.zeros(home / rel, bytes(entry.mib));
        // The live project's manifest keeps its own time: written last, its folders stay old.
        const TimePoint time = entry.when == When::old ? old : Clock::now();
        if (entry.when == When::old) setModifiedUpTo(home, rel, time);
    }

    for (const auto& entry : kToolEntries) {
        const fs::path rel(entry.path);
        fs::create_directories(home / rel.parent_path());
        write.zeros(home / rel, bytes(entry.mib));
        setModifiedUpTo(home, rel, old);
    }
    for (const auto& file : kSdkPackages) {
        const fs::path rel(file.path);
        write.text(home / rel, file.text);
        setModifiedUpTo(home, rel, old);
    }
    for (const auto& file : kRacerFiles) {
        const fs::path rel(file.path);
        fs::create_directories(home / rel.parent_path());
        write.text(home / rel, file.text);
        setModifiedUpTo(home, rel, dayOld);
    }

    // The engine trusts a root only when nobody else may write to it; a umask such as 002 must
    // not make the demo's roots count as absent.
    for (const auto& folder : {root, home, tmp, scratch}) fs::permissions(folder, fs::perms(0755));

    if (!simctl) simctl = std::make_shared<FakeSimctl>();
    Made made;
    made.env.home = home;
    made.env.tempDir = tmp;
    made.env.scratchRoot = scratch;
    made.env.isRunning = isRunning ? std::move(isRunning) : [](const std::string&) { return false; };
    made.env.simctl = [simctl](const std::vector<std::string>& arguments) { return simctl->run(arguments); };
    made.settings.largeFileMB = 10 * scale;
    made.env.now = Clock::now();
    return made;
}

}  // namespace DemoFixture
}  // namespace ostrel
