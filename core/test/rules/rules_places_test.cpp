// Tool folders from the platform tables: which variable wins, which values count, and that no
// default ever leaves the home folder.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ostrel/Rules.h"
#include "rules/RuleSupport.h"

using namespace ostrel;
using platform::Place;

namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

// Builds the smallest environment that rules::locate needs here: a fixed home, the system to
// imitate and the variables of one case. The system is a plain field, so the macOS and Linux
// tables are both tested wherever the tests run. With no variables given, the lookup can only end
// in a default.
CleanerEnvironment account(OperatingSystem platform, Variables variables = {}) {
    CleanerEnvironment env;
    env.home = "/home/ana";
    env.platform = platform;
    env.variables = std::move(variables);
    return env;
}

}  // namespace

// Each row asks rules::locate for one place and compares the whole path. An empty expected path
// means that the place does not exist on that system, as with Xcode's folders on Linux.
TEST(Locations, VariablesCountOnlyWithAbsolutePathsAndTheFirstThatCountsWins) {
    struct Row {
        const char* name;
        OperatingSystem platform;
        Variables variables;
        Place place;
        const char* expected;
    };
    constexpr auto onLinux = OperatingSystem::Linux;
    constexpr auto onMac = OperatingSystem::macOS;
    // A value that does not count is passed over and does not end the search: with ANDROID_HOME
    // "sdk/new" and ANDROID_SDK_ROOT "/sdk/old" the answer is /sdk/old. When no variable is left,
    // the default below the home applies. A moved folder need not end like its default:
    // UPM_CACHE_ROOT "/upm" gives /upm/db, while the default is /home/ana/.cache/Unity/upm. The
    // variables sit in a map, so the order in which a row lists them has no meaning.
    const Row rows[] = {
        {"XDG default", onLinux, {}, Place::jetBrainsCaches, "/home/ana/.cache/JetBrains"},
        {"XDG absolute", onLinux, {{"XDG_CACHE_HOME", "/fast/cache"}}, Place::jetBrainsCaches,
         "/fast/cache/JetBrains"},
        {"trailing slashes dropped", onLinux, {{"XDG_CACHE_HOME", "/fast/cache//"}}, Place::cacheHome,
         "/fast/cache"},
        {"empty value is unset", onLinux, {{"XDG_CACHE_HOME", ""}}, Place::jetBrainsCaches,
         "/home/ana/.cache/JetBrains"},
        {"relative value ignored", onLinux, {{"XDG_CONFIG_HOME", "cfg"}}, Place::unityLogFolder,
         "/home/ana/.config/unity3d"},
        {"tilde is not expanded, so it is relative", onLinux, {{"XDG_CONFIG_HOME", "~/cfg"}},
         Place::unityLogFolder, "/home/ana/.config/unity3d"},
        {"settings base moves Unity's older cache", onLinux, {{"XDG_CONFIG_HOME", "/cfg"}}, Place::unityNpm,
         "/cfg/unity3d/cache/npm"},
        {"macOS reads no XDG variable", onMac, {{"XDG_CACHE_HOME", "/fast/cache"}}, Place::jetBrainsCaches,
         "/home/ana/Library/Caches/JetBrains"},
        {"ANDROID_HOME before ANDROID_SDK_ROOT", onLinux,
         {{"ANDROID_HOME", "/sdk/new"}, {"ANDROID_SDK_ROOT", "/sdk/old"}}, Place::androidSdk, "/sdk/new"},
        {"a relative ANDROID_HOME falls through", onMac,
         {{"ANDROID_HOME", "sdk/new"}, {"ANDROID_SDK_ROOT", "/sdk/old"}}, Place::androidSdk, "/sdk/old"},
        {"SDK default on Linux", onLinux, {}, Place::androidSdk, "/home/ana/Android/Sdk"},
        {"SDK default on macOS", onMac, {}, Place::androidSdk, "/home/ana/Library/Android/sdk"},
        {"devices below the Android user folder", onLinux, {{"ANDROID_USER_HOME", "/a/user"}},
         Place::androidVirtualDevices, "/a/user/avd"},
        {"ANDROID_AVD_HOME before the user folder", onMac,
         {{"ANDROID_USER_HOME", "/a/user"}, {"ANDROID_AVD_HOME", "/a/devices"}}, Place::androidVirtualDevices,
         "/a/devices"},
        {"Unity 6 in a moved root is db", onLinux, {{"UPM_CACHE_ROOT", "/upm"}}, Place::unityRegistry,
         "/upm/db"},
        {"Unity 6 default on Linux", onLinux, {}, Place::unityRegistry, "/home/ana/.cache/Unity/upm"},
        {"older packages follow the root", onMac, {{"UPM_CACHE_ROOT", "/upm"}}, Place::unityPackages,
         "/upm/packages"},
        {"the packages variable wins over the root", onLinux,
         {{"UPM_CACHE_ROOT", "/upm"}, {"UPM_CACHE_PATH", "/pkgs"}}, Place::unityPackages, "/pkgs"},
        {"the build cache stays with the editor", onLinux, {{"UPM_CACHE_ROOT", "/upm"}},
         Place::unityBuildCache, "/home/ana/.config/unity3d/cache/bee"},
        {"no Xcode on Linux", onLinux, {}, Place::xcodeDerivedData, ""},
        {"no ShipIt on Linux", onLinux, {}, Place::unityHubShipIt, ""},
        {"no Unity settings logs on macOS", onMac, {}, Place::unityLogFolder, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The native strings are compared, not the paths: path equality goes element by element
        // and would accept a doubled separator in the middle.
        EXPECT_EQ(rules::locate(account(row.platform, row.variables), row.place).native(), row.expected);
    }
}

TEST(Locations, DefaultsLieInsideTheHomeAndVanishWithIt) {
    for (const OperatingSystem platform : {OperatingSystem::macOS, OperatingSystem::Linux}) {
        // Walks the table itself instead of a list of names, so a place added to it is checked
        // here without a change to the test.
        for (const auto& row : platform::locations(platform).rows) {
            SCOPED_TRACE(static_cast<int>(row.place));
            SCOPED_TRACE(platform == OperatingSystem::Linux ? "Linux" : "macOS");
            const auto path = rules::locate(account(platform), row.place).native();
            // The slash at the end of the prefix matters: it rejects a sibling such as
            // /home/anabel and also the bare home folder.
            EXPECT_TRUE(path.starts_with("/home/ana/")) << path;
            // An untrusted home reaches the finders empty: no default may turn into a path below "/".
            auto untrusted = account(platform);
            untrusted.home.clear();
            // No variables are set, so with the home gone there is nothing to build from and the
            // answer must be empty.
            EXPECT_EQ(rules::locate(untrusted, row.place), "");
        }
    }
    // A tool's own variable is its user's word and does not depend on the home folder.
    auto untrusted = account(OperatingSystem::Linux, {{"ANDROID_HOME", "/opt/android"}});
    untrusted.home.clear();
    EXPECT_EQ(rules::locate(untrusted, Place::androidSdk), "/opt/android");
}
