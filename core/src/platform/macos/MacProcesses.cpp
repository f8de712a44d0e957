// The macOS process table through the process-information library: the list of processes, their
// arguments, and which places they use (working folder, executable, open files).
#include <libproc.h>
#include <sys/proc.h>
#include <sys/proc_info.h>
#include <sys/sysctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "platform/ProcessFiles.h"
#include "platform/macos/MacProcesses.h"

namespace ostrel::platform {

namespace mac {

// The table may grow between asking its size and reading it, so the buffer has room to spare and a
// full buffer is read again with more.
std::vector<pid_t> allProcesses() {
    int count = proc_listallpids(nullptr, 0);
    for (int attempt = 0; attempt < 4 && count > 0; ++attempt) {
        std::vector<pid_t> pids(static_cast<std::size_t>(count) + 64);
        const int read = proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
        if (read <= 0) return {};
        if (static_cast<std::size_t>(read) < pids.size()) {
            pids.resize(static_cast<std::size_t>(read));
            std::sort(pids.begin(), pids.end());
            return pids;
        }
        count = read * 2;
    }
    return {};
}

// The kernel's argument area holds the argument count, the executable path and its padding, then
// the arguments themselves.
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

// Only this user's processes: another user's Gradle or IDE works in that user's folders.
bool javaProcessRuns(bool (*test)(std::string_view executable, std::string_view arguments)) {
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
        if (test(executable, argumentsOf(pid))) return true;
    }
    return false;
}

}  // namespace mac

// Files mapped after their descriptor was closed (libraries other than the executable) are not
// read here: the library lists them region by region, at a cost far above the descriptors'.
std::vector<std::optional<RunningProcess>> processesUsing(const std::vector<std::string>& places) {
    PlaceUsers users(places);
    if (users.complete()) return users.take();
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    std::vector<proc_fdinfo> fds;
    char path[PROC_PIDPATHINFO_MAXSIZE];
    for (const pid_t pid : mac::allProcesses()) {
        if (pid <= 0 || pid == self) continue;
        proc_bsdinfo info{};
        if (proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != sizeof info || info.pbi_uid != me) continue;
        const std::function<RunningProcess()> who = [&] {
            const char* name = info.pbi_name[0] ? info.pbi_name : info.pbi_comm;
            return RunningProcess{std::string(name, strnlen(name, sizeof info.pbi_name)), pid};
        };
        proc_vnodepathinfo folders{};
        if (proc_pidinfo(pid, PROC_PIDVNODEPATHINFO, 0, &folders, sizeof folders) == sizeof folders)
            users.add(std::string_view(folders.pvi_cdir.vip_path, strnlen(folders.pvi_cdir.vip_path, MAXPATHLEN)), who);
        if (const int length = proc_pidpath(pid, path, sizeof path); length > 0)
            users.add(std::string_view(path, static_cast<std::size_t>(length)), who);
        // The list may grow between asking its size and reading it; what opened since is missed,
        // as it would be a moment later anyway.
        const int bytes = proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
        if (bytes > 0) {
            fds.resize(static_cast<std::size_t>(bytes) / sizeof(proc_fdinfo) + 16);
            const int read = proc_pidinfo(pid, PROC_PIDLISTFDS, 0, fds.data(), static_cast<int>(fds.size() * sizeof(proc_fdinfo)));
            const std::size_t count = read > 0 ? static_cast<std::size_t>(read) / sizeof(proc_fdinfo) : 0;
            for (std::size_t i = 0; i < count && !users.complete(); ++i) {
                if (fds[i].proc_fdtype != PROX_FDTYPE_VNODE) continue;
                vnode_fdinfowithpath file{};
                if (proc_pidfdinfo(pid, fds[i].proc_fd, PROC_PIDFDVNODEPATHINFO, &file, sizeof file) == sizeof file)
                    users.add(std::string_view(file.pvip.vip_path, strnlen(file.pvip.vip_path, MAXPATHLEN)), who);
            }
        }
        if (users.complete()) break;
    }
    return users.take();
}

std::vector<RunningProcess> runningProcessesNamed(const std::vector<std::string>& names) {
    std::vector<RunningProcess> found;
    if (names.empty()) return found;
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    char path[PROC_PIDPATHINFO_MAXSIZE];
    for (const pid_t pid : mac::allProcesses()) {
        if (pid <= 0 || pid == self) continue;
        proc_bsdinfo info{};
        if (proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != sizeof info || info.pbi_uid != me) continue;
        if (info.pbi_status == SZOMB) continue;
        const char* listed = info.pbi_name[0] ? info.pbi_name : info.pbi_comm;
        const std::string name(listed, strnlen(listed, sizeof info.pbi_name));
        const int length = proc_pidpath(pid, path, sizeof path);
        const std::string_view executable(path, length > 0 ? static_cast<std::size_t>(length) : 0);
        if (isToolProcess(names, name, executable, mac::argumentsOf(pid))) found.push_back(RunningProcess{name, pid});
    }
    return found;
}

}  // namespace ostrel::platform
