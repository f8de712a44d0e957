// Running applications on macOS, read afresh from the process table on every call. The
// workspace's list of running applications only changes while a run loop turns, and the command
// line has none: it would go on reporting the applications of the moment it started, and the
// re-check before a clean would miss an application opened since.
#include <CoreFoundation/CoreFoundation.h>
#include <libproc.h>
#include <sys/sysctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace ostrel::platform {
namespace {

// Every process id of the system; empty when the table cannot be read. The table may grow
// between asking its size and reading it, so the buffer has room to spare and a full buffer is
// read again with more.
std::vector<pid_t> allProcesses() {
    int count = proc_listallpids(nullptr, 0);
    for (int attempt = 0; attempt < 4 && count > 0; ++attempt) {
        std::vector<pid_t> pids(static_cast<std::size_t>(count) + 64);
        const int read = proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
        if (read <= 0) return {};
        if (static_cast<std::size_t>(read) < pids.size()) {
            pids.resize(static_cast<std::size_t>(read));
            return pids;
        }
        count = read * 2;
    }
    return {};
}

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

// The arguments of a process as NUL-separated text, from the kernel's argument area: the argument
// count, the executable path and its padding, then the arguments themselves. Empty when the
// process has gone or may not be inspected.
std::string argumentsOf(pid_t pid) {
    int argmax = 0;
    std::size_t size = sizeof argmax;
    int maxMib[] = {CTL_KERN, KERN_ARGMAX};
    if (::sysctl(maxMib, 2, &argmax, &size, nullptr, 0) != 0 || argmax <= 0) return {};
    std::vector<char> area(static_cast<std::size_t>(argmax));
    size = area.size();
    int mib[] = {CTL_KERN, KERN_PROCARGS2, pid};
    if (::sysctl(mib, 3, area.data(), &size, nullptr, 0) != 0 || size < sizeof(int)) return {};
    int argc = 0;
    std::memcpy(&argc, area.data(), sizeof argc);
    std::size_t at = sizeof argc;
    while (at < size && area[at] != '\0') ++at;  // the executable path
    while (at < size && area[at] == '\0') ++at;  // its padding
    std::size_t end = at;
    for (int i = 0; i < argc && end < size; ++i) {
        while (end < size && area[end] != '\0') ++end;
        ++end;
    }
    return end > at ? std::string(area.data() + at, std::min(end, size) - at) : std::string{};
}

// A Gradle daemon of this user: another user's daemon works in that user's Gradle home.
bool gradleDaemonRuns() {
    char path[PROC_PIDPATHINFO_MAXSIZE];
    for (const pid_t pid : allProcesses()) {
        if (pid <= 0) continue;
        proc_bsdshortinfo info{};
        if (proc_pidinfo(pid, PROC_PIDT_SHORTBSDINFO, 0, &info, sizeof info) != sizeof info || info.pbsi_uid != ::getuid())
            continue;
        const int length = proc_pidpath(pid, path, sizeof path);
        if (length <= 0) continue;
        const std::string_view executable(path, static_cast<std::size_t>(length));
        if (!executable.ends_with("/java")) continue;
        if (isGradleDaemon(executable, argumentsOf(pid))) return true;
    }
    return false;
}

}  // namespace

bool isApplicationRunning(const std::string& bundleID) {
    if (bundleID.empty()) return false;
    if (bundleID == BundleID::gradleDaemon) return gradleDaemonRuns();
    std::map<std::string, std::string> identifiers;  // per bundle, for the processes of one application
    char path[PROC_PIDPATHINFO_MAXSIZE];
    for (const pid_t pid : allProcesses()) {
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
