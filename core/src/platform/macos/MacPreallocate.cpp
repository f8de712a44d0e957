// Allocation on macOS: reserve the blocks past the end of the file, then move the end over them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Platform.h"

namespace ostrel::platform {

int preallocate(int fd, std::int64_t bytes) {
    fstore_t store{};
    store.fst_flags = F_ALLOCATECONTIG | F_ALLOCATEALL;
    store.fst_posmode = F_PEOFPOSMODE;
    store.fst_offset = 0;
    store.fst_length = static_cast<off_t>(bytes);
    if (::fcntl(fd, F_PREALLOCATE, &store) == -1) {
        // A fragmented volume may refuse one contiguous run; any run will do.
        store.fst_flags = F_ALLOCATEALL;
        if (::fcntl(fd, F_PREALLOCATE, &store) == -1) return errno;
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) return errno;
    return 0;
}

}  // namespace ostrel::platform
