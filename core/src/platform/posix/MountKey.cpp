// The mount key of an open descriptor, from its device and the system's mount identity.
#include <sys/stat.h>

#include "platform/Platform.h"

namespace ostrel::platform {

std::optional<MountKey> mountOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return MountKey{static_cast<std::uint64_t>(st.st_dev), mountID(fd)};
}

}  // namespace ostrel::platform
