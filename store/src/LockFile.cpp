#include "LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quillmere::store::detail {

int lockFile(const std::filesystem::path& file, bool wait, bool* busy, std::string* error) {
    if (busy) *busy = false;
    const auto fail = [&](const std::string& why) {
        if (error) *error = "could not lock " + file.string() + ": " + why;
        return -1;
    };
    std::error_code made;
    std::filesystem::create_directories(file.parent_path(), made);
    if (made) return fail(made.message());

    int fd = -1;
    do fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(std::strerror(errno));

    int locked = -1;
    do locked = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (locked != 0 && errno == EINTR);
    if (locked == 0) return fd;
    const int cause = errno;
    ::close(fd);
    if (cause == EWOULDBLOCK && !wait) {
        if (busy) *busy = true;
        return -1;
    }
    return fail(std::strerror(cause));
}

void unlockFile(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace quillmere::store::detail
