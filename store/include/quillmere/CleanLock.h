#pragma once
// One clean at a time per user: two cleans of the same account would race for the same items and
// both fail. The lock is an flock on a file (created 0600) in the store's folder, held by an open
// descriptor, so it is released whenever the holder ends, also when it crashes.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::store {

class CleanLock {
public:
    /// The lock of the user's own store (quillmere-clean.lock beside it).
    static std::filesystem::path defaultFile();

    /// Takes the lock without waiting. Returns nothing when another process holds it (`*error` is
    /// then empty) or when the lock file cannot be opened (`*error` says why, naming the file).
    static std::optional<CleanLock> tryAcquire(std::string* error);
    static std::optional<CleanLock> tryAcquire(const std::filesystem::path& file, std::string* error);
    /// Waits until the lock is free and takes it; nothing only when the file cannot be opened.
    static std::optional<CleanLock> acquire(std::string* error);
    static std::optional<CleanLock> acquire(const std::filesystem::path& file, std::string* error);
    /// Takes the lock at once, or else, with `wait`, tells `waiting` (when given) and waits for it.
    /// Nothing with `*error` empty when another process holds it and `wait` is false; nothing with
    /// `*error` set when the file cannot be opened.
    static std::optional<CleanLock> obtain(const std::filesystem::path& file, bool wait,
                                           const std::function<void()>& waiting, std::string* error);

    CleanLock(CleanLock&& other) noexcept;
    CleanLock& operator=(CleanLock&& other) noexcept;
    CleanLock(const CleanLock&) = delete;
    CleanLock& operator=(const CleanLock&) = delete;
    /// Releases the lock.
    ~CleanLock();

private:
    explicit CleanLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace quillmere::store
