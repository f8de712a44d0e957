// Running applications on macOS, read afresh from the process table on every call. The
// workspace's list of running applications only changes while a run loop turns, and the command
// line has none: it would go on reporting the applications of the moment it started, and the
// re-check before a clean would miss an application opened since.
#include <CoreFoundation/CoreFoundation.h>
#include <libproc.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "platform/macos/MacProcesses.h"

namespace ostrel::platform {
namespace {

// The application bundle whose main executable `executable` is, as ".../Name.app/Contents/MacOS/
// name". Tools that only live inside a bundle (xcodebuild, simctl inside Xcode.app) are not that
// application and must not make it count as open.
std::optional<std::string> applicationOf(std::string_view executable) {
    const auto slash = executable.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view folder = executable.substr(0, slash);
    constexpr std::string_view inside = "/Contents/MacOS";
    if (!folder.ends_with(inside)) return std::nullopt;
    folder.remove_suffix(inside.size());
    if (!folder.ends_with(".app")) return std::nullopt;
    return std::string(folder);
}

// The bundle identifier in the bundle's Info.plist; empty when there is none or it cannot be read.
std::string bundleIdentifier(const std::string& bundlePath) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bundlePath.data()),
        static_cast<CFIndex>(bundlePath.size()), true);
    if (!url) return {};
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    if (!bundle) return {};
    std::string identifier;
    if (CFStringRef text = CFBundleGetIdentifier(bundle)) {  // owned by the bundle
        char buffer[1024];
        if (CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8)) identifier = buffer;
    }
    CFRelease(bundle);
    return identifier;
}

}  // namespace

bool isApplicationRunning(const std::string& bundleID) {
    if (bundleID.empty()) return false;
    if (bundleID == BundleID::gradleDaemon) return mac::javaProcessRuns(isGradleDaemon);
    if (bundleID == BundleID::gradleClient) return mac::javaProcessRuns(isGradleClient);
    std::map<std::string, std::string> identifiers;  // per bundle, for the processes of one application
    char path[PROC_PIDPATHINFO_MAXSIZE];
    for (const pid_t pid : mac::allProcesses()) {
        if (pid <= 0) continue;
        // Fails for a process that has exited since the listing, or that this user may not inspect.
        const int length = proc_pidpath(pid, path, sizeof path);
        if (length <= 0) continue;
        const auto application = applicationOf(std::string_view(path, static_cast<std::size_t>(length)));
        if (!application) continue;
        auto [it, added] = identifiers.try_emplace(*application);
        if (added) it->second = bundleIdentifier(*application);
        if (it->second == bundleID) return true;
    }
    return false;
}

}  // namespace ostrel::platform
