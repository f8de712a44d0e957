#pragma once
// Reading a folder's names straight from its descriptor, and the small POSIX helpers that the
// walker and the removal share.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/Fd.h"
#include "ostrel/Records.h"

namespace ostrel::detail {

inline constexpr int kOpenDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

/// Calls `f(name, isDirHint)` for every entry but "." and "..", in the order the system lists them.
/// `isDirHint` is the directory entry's own type when the file system gives it (it may be wrong
/// for "unknown", so callers still stat). Returns false when reading failed part-way.
template <class F>
bool forEachName(int fd, F&& f);

/// All names of a folder, in listing order. Empty with `ok` false when it could not be read whole.
std::vector<std::string> readNames(int fd, bool& ok);

inline std::int64_t allocatedBytes(const struct stat& st) { return static_cast<std::int64_t>(st.st_blocks) * 512; }

inline TimePoint modificationTime(const struct stat& st) {
#if defined(__APPLE__)
    const auto& ts = st.st_mtimespec;
#else
    const auto& ts = st.st_mtim;
#endif
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                     std::chrono::nanoseconds(ts.tv_nsec)));
}

}  // namespace ostrel::detail

#if defined(__linux__)
#include <sys/syscall.h>

namespace ostrel::detail {

struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];  // NUL-terminated, really d_reclen - 19 bytes long
};

template <class F>
bool forEachName(int fd, F&& f) {
    alignas(8) thread_local char buffer[64 * 1024];
    while (true) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (long off = 0; off < n;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer + off);
            off += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            f(std::string_view(name), d->d_type == 4 /* DT_DIR */);
        }
    }
}

}  // namespace ostrel::detail
#else
#include <dirent.h>

namespace ostrel::detail {

template <class F>
bool forEachName(int fd, F&& f) {
    const int own = ::dup(fd);
    if (own < 0) return false;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return false;
    }
    ::rewinddir(dir);
    bool ok = true;
    while (true) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            ok = errno == 0;
            break;
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        f(std::string_view(name), d->d_type == DT_DIR);
    }
    ::closedir(dir);
    return ok;
}

}  // namespace ostrel::detail
#endif
