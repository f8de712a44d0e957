#pragma once
// Reading a folder's names straight from its descriptor, and the small POSIX helpers that the
// walker and the removal share.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fs/Fd.h"
#include "ostrel/Records.h"
#include "platform/DirEntries.h"

namespace ostrel::detail {

inline constexpr int kOpenDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

/// Calls `f(name, isDirHint)` for every entry but "." and "..", in the order the system lists them.
/// `isDirHint` is the directory entry's own type when the file system gives it (it may be wrong
/// for "unknown", so callers still stat). Returns false when reading failed part-way.
template <class F>
bool forEachName(int fd, F&& f) {
    using Visitor = std::remove_reference_t<F>;
    return platform::forEachEntry(
        fd,
        [](void* visitor, std::string_view name, bool isDirHint) { (*static_cast<Visitor*>(visitor))(name, isDirHint); },
        const_cast<void*>(static_cast<const void*>(std::addressof(f))));
}

/// All names of a folder, in listing order. Empty with `ok` false when it could not be read whole.
std::vector<std::string> readNames(int fd, bool& ok);

inline std::int64_t allocatedBytes(const struct stat& st) { return static_cast<std::int64_t>(st.st_blocks) * 512; }

// The file time as each system stores it in `struct stat`.
using platform::accessTime;
using platform::changeTime;
using platform::modificationTime;

}  // namespace ostrel::detail
