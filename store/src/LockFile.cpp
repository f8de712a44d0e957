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

// O_NONBLOCK so that a FIFO cannot hold the open, O_NOFOLLOW so that a link is not followed, then
// fstat to refuse anything that is not a regular file.
int openRegular(const std::filesystem::path& file, int flags, struct stat& st, std::string& why) {
    int fd = -1;
    do fd = ::open(file.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = S_ISREG(st.st_mode) ? std::strerror(errno) : "it is not a regular file";
        ::close(fd);
        return -1;
    }
    // Reads and writes of a regular file never wait anyway; blocking mode keeps EAGAIN out of them.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace quillmere::store::detail
