// macOS answers that need no framework: the program's own folders under the home, the path of
// the running program, the process's start from the kernel's process table, file times and
// how tools are started.
#include <fcntl.h>
#include <mach-o/dyld.h>
#include <spawn.h>
#include <sys/sysctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace ostrel::platform {

fs::path stateFolder() { return homeFolder() / "Library/Application Support/Quillmere"; }

// The notification centre takes notifications from application bundles only; the app posts its
// own, and a clean started by launchd has no bundle to post from.
bool sendDesktopNotification(const std::string&, const std::string&) { return false; }
bool desktopNotificationsReachable() { return false; }

std::optional<fs::path> executablePath() {
    char buffer[PATH_MAX];
    std::uint32_t size = sizeof buffer;
    if (::_NSGetExecutablePath(buffer, &size) != 0) return std::nullopt;
    char resolved[PATH_MAX];
    if (!::realpath(buffer, resolved)) return std::nullopt;
    return fs::path(resolved);
}

std::optional<double> millisecondsSinceProcessStart() {
    int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, static_cast<int>(::getpid())};
    struct kinfo_proc info {};
    std::size_t size = sizeof info;
    if (::sysctl(name, 4, &info, &size, nullptr, 0) != 0 || size == 0) return std::nullopt;
    timeval now{};
    if (::gettimeofday(&now, nullptr) != 0) return std::nullopt;
    const timeval& started = info.kp_proc.p_starttime;
    return 1000.0 * static_cast<double>(now.tv_sec - started.tv_sec) +
           static_cast<double>(now.tv_usec - started.tv_usec) / 1000.0;
}

bool makeCloseOnExecPipe(int fds[2]) {
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
}

short extraSpawnFlags() { return POSIX_SPAWN_CLOEXEC_DEFAULT; }

std::vector<fs::path> gitPlaces() {
    // /usr/bin/git is a stand-in that asks to install the developer tools when they are missing.
    return {"/Library/Developer/CommandLineTools/usr/bin/git", "/Applications/Xcode.app/Contents/Developer/usr/bin/git",
            "/opt/homebrew/bin/git", "/usr/local/bin/git"};
}

bool isDataless(const struct ::stat& st) {
#ifdef SF_DATALESS
    return (st.st_flags & SF_DATALESS) != 0;
#else
    return (st.st_flags & 0x40000000u) != 0;  // SF_DATALESS, missing from older SDK headers
#endif
}

SearchGuards searchGuards(const fs::path& home) {
    return {{home / "Library/Mobile Documents", home / "Library/CloudStorage"},
            {home / "Desktop", home / "Documents", home / "Downloads"}};
}

bool guardedFoldersReadable(const fs::path& home) {
    // Opening the access database is refused (EPERM) without full disk access, and opening it never
    // shows a prompt, unlike a first look into Desktop or Documents.
    const int fd = ::open((home / "Library/Application Support/com.apple.TCC/TCC.db").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

TimePoint modificationTime(const struct ::stat& st) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(st.st_mtimespec.tv_sec) + std::chrono::nanoseconds(st.st_mtimespec.tv_nsec)));
}

TimePoint changeTime(const struct ::stat& st) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(st.st_ctimespec.tv_sec) + std::chrono::nanoseconds(st.st_ctimespec.tv_nsec)));
}

TimePoint accessTime(const struct ::stat& st) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(st.st_atimespec.tv_sec) + std::chrono::nanoseconds(st.st_atimespec.tv_nsec)));
}

}  // namespace ostrel::platform
