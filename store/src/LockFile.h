#pragma once
// An flock held through an open descriptor of a lock file, for the store and the clean lock.

#include <filesystem>
#include <string>

namespace quillmere::store::detail {

/// Opens `file` (created 0600 with its folders when missing; a symbolic link is refused) and
/// takes an exclusive flock on it. Returns the descriptor that holds the lock. Returns -1 when
/// `wait` is false and another descriptor holds it (`*busy` set, `*error` untouched), or when the
/// file cannot be opened or locked (`*error` names the file and the reason).
int lockFile(const std::filesystem::path& file, bool wait, bool* busy, std::string* error);

/// Releases the lock by closing its descriptor; -1 is ignored.
void unlockFile(int fd);

}  // namespace quillmere::store::detail
