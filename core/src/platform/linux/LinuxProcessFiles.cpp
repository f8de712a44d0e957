// Which processes use which places, from /proc: each process's working folder, executable, open
// descriptors and mapped files, as the kernel names them (links resolved, the path through which
// the process reached the file).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "fs/Fd.h"
#include "platform/Platform.h"
#include "platform/ProcessFiles.h"
#include "platform/linux/ProcFolder.h"

namespace ostrel::platform {
namespace {

using detail::Fd;

// The link `name` below `dirfd` (a descriptor's or the working folder's), or empty.
std::string_view linkAt(int dirfd, const char* name, std::array<char, 4097>& buffer) {
    const ssize_t n = ::readlinkat(dirfd, name, buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    return {buffer.data(), static_cast<std::size_t>(n)};
}

// The process's name as it lists it (/proc/<pid>/comm), without the line feed.
std::string nameOf(int pidfd) {
    const Fd fd(::openat(pidfd, "comm", O_RDONLY | O_CLOEXEC));
    char buffer[64];
    ssize_t n = -1;
    if (fd) do n = ::read(fd.get(), buffer, sizeof buffer); while (n < 0 && errno == EINTR);
    std::string name = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name.empty() ? "a process" : name;
}

// Feeds the path of every file-backed mapping of /proc/<pid>/maps to `users`. A line is
// "start-end perms offset dev inode" and, for a file, blanks and the path to the end of the line.
// A file's mappings follow one another, so a path is fed once per run of lines.
void addMappings(int pidfd, PlaceUsers& users, const std::function<RunningProcess()>& who) {
    const Fd fd(::openat(pidfd, "maps", O_RDONLY | O_CLOEXEC));
    if (!fd) return;
    std::string pending;  // the part of a line that the last read cut off
    std::string last;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string_view line(pending.data() + start, end - start);
            const auto slash = line.find('/');
            // The path is the first field that starts with a slash; the fields before hold none.
            if (slash == std::string_view::npos || slash == 0 || line[slash - 1] != ' ') continue;
            const std::string_view path = line.substr(slash);
            if (path == last) continue;
            last.assign(path);
            users.add(path, who);
            if (users.complete()) return;
        }
        pending.erase(0, start);
    }
}

}  // namespace

std::vector<std::optional<RunningProcess>> processesUsing(const std::vector<std::string>& places) {
    PlaceUsers users(places);
    if (users.complete()) return users.take();
    procfs::Dir proc(::opendir("/proc"));
    if (!proc) return users.take();
    const int procfd = ::dirfd(proc.get());
    const uid_t me = ::getuid();
    const std::string self = std::to_string(::getpid());
    std::array<char, 4097> buffer{};
    // The listing gives processes in the order of their ids.
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!procfs::isProcessID(entry->d_name) || entry->d_name == self) continue;
        const Fd pidfd(::openat(procfd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!pidfd || ::fstat(pidfd.get(), &st) != 0 || st.st_uid != me) continue;
        std::optional<RunningProcess> process;
        const std::function<RunningProcess()> who = [&] {
            if (!process) process = RunningProcess{nameOf(pidfd.get()), std::strtoll(entry->d_name, nullptr, 10)};
            return *process;
        };
        users.add(linkAt(pidfd.get(), "cwd", buffer), who);
        users.add(linkAt(pidfd.get(), "exe", buffer), who);
        if (const int fdDir = ::openat(pidfd.get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC); fdDir >= 0) {
            if (procfs::Dir fds(::fdopendir(fdDir)); fds) {
                while (const dirent* fd = ::readdir(fds.get()))
                    if (fd->d_name[0] != '.') users.add(linkAt(::dirfd(fds.get()), fd->d_name, buffer), who);
            } else {
                ::close(fdDir);
            }
        }
        addMappings(pidfd.get(), users, who);
        if (users.complete()) break;
    }
    return users.take();
}

}  // namespace ostrel::platform

namespace ostrel::platform {

std::vector<RunningProcess> runningProcessesNamed(const std::vector<std::string>& names) {
    std::vector<RunningProcess> found;
    if (names.empty()) return found;
    procfs::Dir proc(::opendir("/proc"));
    if (!proc) return found;
    const int procfd = ::dirfd(proc.get());
    const uid_t me = ::getuid();
    const std::string self = std::to_string(::getpid());
    std::array<char, 4097> buffer{};
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!procfs::isProcessID(entry->d_name) || entry->d_name == self) continue;
        const long long pid = std::strtoll(entry->d_name, nullptr, 10);
        const Fd pidfd(::openat(procfd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!pidfd || ::fstat(pidfd.get(), &st) != 0 || st.st_uid != me) continue;
        // "pid (comm) state ...": a process that has exited and waits to be reaped does not run.
        const Fd statFd(::openat(pidfd.get(), "stat", O_RDONLY | O_CLOEXEC));
        char statText[512];
        const ssize_t n = statFd ? ::read(statFd.get(), statText, sizeof statText) : -1;
        if (n <= 0) continue;
        const std::string_view stat(statText, static_cast<std::size_t>(n));
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) continue;
        if (close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X')) continue;
        const std::string_view comm = stat.substr(open + 1, close - open - 1);
        std::string arguments;
        if (const Fd args(::openat(pidfd.get(), "cmdline", O_RDONLY | O_CLOEXEC)); args) {
            char chunk[4096];
            ssize_t got;
            while (arguments.size() < 64 * 1024 && (got = ::read(args.get(), chunk, sizeof chunk)) > 0)
                arguments.append(chunk, static_cast<std::size_t>(got));
        }
        if (isToolProcess(names, comm, linkAt(pidfd.get(), "exe", buffer), arguments))
            found.push_back(RunningProcess{std::string(comm), pid});
    }
    std::sort(found.begin(), found.end(), [](const RunningProcess& a, const RunningProcess& b) { return a.pid < b.pid; });
    return found;
}

}  // namespace ostrel::platform
