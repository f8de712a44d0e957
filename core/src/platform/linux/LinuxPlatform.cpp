// Linux binding of the platform layer: folders from the environment and the password database,
// running applications and the process's own start from the process table, allocation with
// fallocate.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Platform.h"
#include "platform/linux/ProcFolder.h"

namespace fs = std::filesystem;

namespace ostrel::platform {
namespace {

// "/var/tmp/" and "/var/tmp" name one folder; keep the form without the trailing slash so that
// paths built on it compare equal to the same folder reached any other way.
fs::path withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') return withoutTrailingSlash(value);
    return std::nullopt;
}

std::optional<fs::path> homeFromPasswordDatabase() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
        return withoutTrailingSlash(found->pw_dir);
    }
}

// The process names under which each application runs on Linux. Identifiers not listed here
// (Xcode and AppCode have no Linux build) are never running.
const std::vector<std::string_view>* processNamesOf(const std::string& bundleID) {
    static const std::unordered_map<std::string, std::vector<std::string_view>> table{
        {"com.unity3d.UnityEditor5.x", {"Unity"}},
        {"com.unity3d.unityhub", {"unityhub", "unityhub-bin"}},
        {"com.google.android.studio", {"studio", "studio.sh"}},
        {"com.jetbrains.rider", {"rider", "rider.sh"}},
        {"com.jetbrains.intellij", {"idea", "idea.sh"}},
        {"com.jetbrains.pycharm", {"pycharm", "pycharm.sh"}},
        {"com.jetbrains.WebStorm", {"webstorm", "webstorm.sh"}},
    };
    const auto it = table.find(bundleID);
    return it == table.end() ? nullptr : &it->second;
}

std::string readSmallFile(const std::string& path, std::size_t limit = 4096) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() >= limit) break;
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

OperatingSystem runningSystem() { return OperatingSystem::Linux; }

fs::path homeFolder() {
    if (auto home = absoluteFromEnvironment("HOME")) return *home;
    if (auto home = homeFromPasswordDatabase()) return *home;
    return "/";
}

fs::path stateFolder() {
    const fs::path base = absoluteFromEnvironment("XDG_STATE_HOME").value_or(homeFolder() / ".local/state");
    return base / "quillmere";
}

std::optional<fs::path> executablePath() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error || !self.is_absolute()) return std::nullopt;
    return self;
}

// Field 22 of /proc/self/stat is the start time in clock ticks on the boot-time clock. The command
// name (field 2) may hold spaces and parentheses, so counting starts after its last ')'.
std::optional<double> millisecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int number = 3; number < 22 && fields >> field; ++number) {
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return std::nullopt;
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
    const double started = 1000.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return 1000.0 * static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e6 - started;
}

bool isDataless(const struct ::stat&) { return false; }

std::vector<fs::path> gitPlaces() { return {"/usr/bin/git", "/usr/local/bin/git", "/bin/git"}; }

SearchGuards searchGuards(const fs::path&) { return {}; }

bool guardedFoldersReadable(const fs::path&) { return true; }

TimePoint modificationTime(const struct ::stat& st) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                     std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

TimePoint changeTime(const struct ::stat& st) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(st.st_ctim.tv_sec) +
                                                                     std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
}

TimePoint accessTime(const struct ::stat& st) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(st.st_atim.tv_sec) +
                                                                     std::chrono::nanoseconds(st.st_atim.tv_nsec)));
}

fs::path tempFolder() { return absoluteFromEnvironment("TMPDIR").value_or("/tmp"); }

fs::path scratchRoot() { return "/tmp/claude-" + std::to_string(::getuid()); }

namespace {

// The test that tells the application from other `java` processes, for applications that run as
// one (a Gradle daemon or build, Android Studio started by its script); nullptr for the others.
using JavaTest = bool (*)(std::string_view executable, std::string_view arguments);
JavaTest javaTestOf(const std::string& bundleID) {
    if (bundleID == BundleID::gradleDaemon) return isGradleDaemon;
    if (bundleID == BundleID::gradleClient) return isGradleClient;
    if (bundleID == BundleID::androidStudio) return isAndroidStudio;
    return nullptr;
}

}  // namespace

bool isApplicationRunning(const std::string& bundleID) {
    const auto* names = processNamesOf(bundleID);
    const JavaTest javaTest = javaTestOf(bundleID);
    if (!names && !javaTest) return false;
    const auto wanted = [names](std::string_view name) {
        return names && std::find(names->begin(), names->end(), name) != names->end();
    };

    procfs::Dir proc(::opendir("/proc"));
    if (!proc) return false;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!procfs::isProcessID(entry->d_name)) continue;
        const std::string base = std::string("/proc/") + entry->d_name;

        // "pid (comm) state ...": the same name as /proc/<pid>/comm, plus the state, so that a
        // process that has exited but is not yet reaped does not count as running.
        const std::string stat = readSmallFile(base + "/stat");
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const char state = close + 2 < stat.size() ? stat[close + 2] : '?';
        if (state == 'Z' || state == 'X') continue;
        const std::string_view comm = std::string_view(stat).substr(open + 1, close - open - 1);
        if (wanted(comm)) return true;

        // Only this user's Java processes: another user's daemon, build or IDE works in that user's
        // folders. The JVM's long command line (class path, module options) comes before the main
        // class, so the whole of it is read.
        if (javaTest && comm == "java") {
            struct stat st {};
            if (::stat(base.c_str(), &st) == 0 && st.st_uid == ::getuid() &&
                javaTest(comm, readSmallFile(base + "/cmdline", 1 << 20)))
                return true;
        }
        if (!names) continue;

        std::array<char, 4096> target{};
        const ssize_t n = ::readlink((base + "/exe").c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) continue;
        std::string_view exe(target.data(), static_cast<std::size_t>(n));
        constexpr std::string_view deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.substr(exe.size() - deleted.size()) == deleted)
            exe.remove_suffix(deleted.size());
        const auto slash = exe.rfind('/');
        if (wanted(slash == std::string_view::npos ? exe : exe.substr(slash + 1))) return true;
    }
    return false;
}

std::optional<std::uint64_t> mountID(int fd) {
    // statx names the mount itself (Linux 5.8 and later); older kernels give the same number
    // through name_to_handle_at, which fills the mount id even when the handle buffer is too small.
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &stx) == 0 &&
        (stx.stx_mask & STATX_MNT_ID))
        return stx.stx_mnt_id;
    alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ]{};
    auto* handle = reinterpret_cast<file_handle*>(buffer);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = -1;
    if (::name_to_handle_at(fd, "", handle, &mount, AT_EMPTY_PATH) == 0 ||
        (errno == EOVERFLOW && mount >= 0))
        return static_cast<std::uint64_t>(mount);
    return std::nullopt;
}

bool makeCloseOnExecPipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

short extraSpawnFlags() { return 0; }

std::vector<MountPoint> mountPoints() {
    // Lines of "id parent major:minor root mount-point options ...", with blanks, tabs, newlines
    // and backslashes in the two paths written as octal escapes.
    std::vector<MountPoint> out;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen("/proc/self/mountinfo", "re"), &std::fclose);
    if (!file) return out;
    const auto unescape = [](const std::string& text) {
        std::string path;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
                path += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
                i += 3;
            } else {
                path += text[i];
            }
        }
        return path;
    };
    char* line = nullptr;
    std::size_t capacity = 0;
    while (::getline(&line, &capacity, file.get()) > 0) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point)) continue;
        MountPoint mount;
        mount.path = unescape(point);
        mount.id = std::strtoull(id.c_str(), nullptr, 10);
        mount.wholeFileSystem = unescape(root) == "/";
        out.push_back(std::move(mount));
    }
    std::free(line);
    return out;
}

int preallocate(int fd, std::int64_t bytes) {
    for (;;) {
        if (::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace ostrel::platform
