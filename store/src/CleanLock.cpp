/*
 * Hands out sole hold of a lock file as a movable object that owns the descriptor. Trying and
 * waiting share one helper and differ only in the flag passed to it, and the destructor gives the
 * descriptor to unlockFile.
 */
#include "quillmere/CleanLock.h"

#include "LockFile.h"
#include "quillmere/PreferencesStore.h"

namespace quillmere::store {
namespace {

// The descriptor that holds the lock, or -1; `*error` stays empty when the lock is only busy.
int take(const std::filesystem::path& file, bool wait, std::string* error) {
    bool busy = false;
    std::string why;
    const int fd = detail::lockFile(file, wait, &busy, &why);
    // Overwritten on each call, so a text left from an earlier failure cannot make a busy lock
    // look like a failed one.
    if (error) *error = busy ? std::string{} : why;
    return fd;
}

}  // namespace

std::filesystem::path CleanLock::defaultFile() { return PreferencesStore().cleanLockFile(); }

std::optional<CleanLock> CleanLock::tryAcquire(std::string* error) { return tryAcquire(defaultFile(), error); }

std::optional<CleanLock> CleanLock::tryAcquire(const std::filesystem::path& file, std::string* error) {
    const int fd = take(file, false, error);
    if (fd < 0) return std::nullopt;
    return CleanLock(fd);
}

std::optional<CleanLock> CleanLock::acquire(std::string* error) { return acquire(defaultFile(), error); }

std::optional<CleanLock> CleanLock::acquire(const std::filesystem::path& file, std::string* error) {
    const int fd = take(file, true, error);
    if (fd < 0) return std::nullopt;
    return CleanLock(fd);
}

// The moved-from object's destructor still runs; the -1 keeps it from releasing the lock that has
// just changed hands.
CleanLock::CleanLock(CleanLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

CleanLock& CleanLock::operator=(CleanLock&& other) noexcept {
    // On self-assignment the object would release the very lock it is to keep.
    if (this != &other) {
        detail::unlockFile(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

CleanLock::~CleanLock() { detail::unlockFile(fd_); }

std::optional<CleanLock> CleanLock::obtain(const std::filesystem::path& file, bool wait,
                                           const std::function<void()>& waiting, std::string* error) {
    // Tried without waiting first, so that `waiting` is called only when the lock is busy.
    auto lock = tryAcquire(file, error);
    if (lock || !error->empty() || !wait) return lock;
    if (waiting) waiting();
    return acquire(file, error);
}

}  // namespace quillmere::store
