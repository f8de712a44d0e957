#pragma once
// The one door through which the engine's removals and renames and the store's state-file writes
// reach the system. Each function is the system call of the same name; a test may set a fault
// hook that makes chosen calls fail with an errno of its choice (EIO half-way through a folder,
// ENOSPC in the middle of a state file, EINTR anywhere) without the call being made, and so check
// that what the program books and keeps is what really happened. Every call is made again when a
// signal interrupted it, as it then did nothing. With no hook set (always, outside
// tests) the cost is one relaxed atomic load per call.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace ostrel::sys {

/// The kinds of call a hook is asked about.
enum class Call {
    unlink,  ///< unlink, unlinkat (files and folders)
    rename,  ///< rename, renameat and the exclusive renames
    open,    ///< open, openat, mkstemp
    mkdir,   ///< mkdirat
    write,   ///< write
    fsync,   ///< fsync
    truncate,  ///< ftruncate
};

/// Asked before each call: returns 0 to let it through, or the errno it fails with instead. For a
/// write, `count` points at the bytes asked for, which the hook may lower to make the write short;
/// for every other call it is null.
using FaultHook = int (*)(Call call, std::size_t* count);

namespace detail {
inline std::atomic<FaultHook> faultHook{nullptr};

inline int injected(Call call, std::size_t* count = nullptr) {
    const FaultHook hook = faultHook.load(std::memory_order_acquire);
    return hook ? hook(call, count) : 0;
}
}  // namespace detail

/// Sets the hook (nullptr: none). For tests only; the hook must be safe to call from any thread.
inline void setFaultHook(FaultHook hook) { detail::faultHook.store(hook, std::memory_order_release); }

/// Runs `call` unless the hook fails calls of kind `which`: then errno is set and -1 returned. A
/// call interrupted by a signal (EINTR) had no effect and is made again. For system calls of one
/// platform only (renameat2, renameatx_np); the rest have their own names below.
template <class Function>
inline auto guarded(Call which, Function&& call) -> decltype(call()) {
    for (;;) {
        decltype(call()) result = -1;
        if (const int error = detail::injected(which))
            errno = error;
        else
            result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

inline int unlinkat(int dirfd, const char* name, int flags) {
    return guarded(Call::unlink, [&] { return ::unlinkat(dirfd, name, flags); });
}
inline int unlink(const char* path) {
    return guarded(Call::unlink, [&] { return ::unlink(path); });
}
inline int renameat(int fromFd, const char* from, int toFd, const char* to) {
    return guarded(Call::rename, [&] { return ::renameat(fromFd, from, toFd, to); });
}
inline int rename(const char* from, const char* to) {
    return guarded(Call::rename, [&] { return ::rename(from, to); });
}
inline int open(const char* path, int flags, mode_t mode = 0) {
    return guarded(Call::open, [&] { return ::open(path, flags, mode); });
}
inline int openat(int dirfd, const char* name, int flags, mode_t mode = 0) {
    return guarded(Call::open, [&] { return ::openat(dirfd, name, flags, mode); });
}
inline int mkstemp(char* pattern) {
    return guarded(Call::open, [&] { return ::mkstemp(pattern); });
}
inline int mkdirat(int dirfd, const char* name, mode_t mode) {
    return guarded(Call::mkdir, [&] { return ::mkdirat(dirfd, name, mode); });
}
/// A write may be short, as the system's is; the callers write the rest.
inline ssize_t write(int fd, const void* data, std::size_t count) {
    for (;;) {
        std::size_t asked = count;
        ssize_t result = -1;
        if (const int error = detail::injected(Call::write, &asked))
            errno = error;
        else
            result = ::write(fd, data, asked);
        if (result != -1 || errno != EINTR) return result;
    }
}
inline int fsync(int fd) {
    return guarded(Call::fsync, [&] { return ::fsync(fd); });
}
inline int ftruncate(int fd, off_t length) {
    return guarded(Call::truncate, [&] { return ::ftruncate(fd, length); });
}

}  // namespace ostrel::sys
