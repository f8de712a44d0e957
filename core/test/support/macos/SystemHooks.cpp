// macOS: no capabilities to drop and no tmpfs; a folder is watched with kqueue, which reports that
// the folder was written, after which the entry is looked for.
#include "SystemHooks.h"

#include <fcntl.h>
#include <sys/event.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::test {

bool dropOverrideRights() { return false; }

bool mountSmallVolume(const std::filesystem::path&) { return false; }

void unmountSmallVolume(const std::filesystem::path&) {}

RemovalWatch::RemovalWatch(const std::filesystem::path& folder) : folder_(folder) {
    folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_EVTONLY);
    if (folderFd_ < 0) return;
    fd_ = ::kqueue();
    struct kevent change {};
    EV_SET(&change, folderFd_, EVFILT_VNODE, EV_ADD | EV_CLEAR, NOTE_WRITE, 0, nullptr);
    if (fd_ >= 0 && ::kevent(fd_, &change, 1, nullptr, 0, nullptr) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RemovalWatch::~RemovalWatch() {
    if (fd_ >= 0) ::close(fd_);
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool RemovalWatch::waitForRemovalOf(const std::string& name) {
    if (fd_ < 0) return false;
    struct stat st {};
    while (::lstat((folder_ / name).c_str(), &st) == 0) {
        struct kevent event {};
        const timespec tick{0, 10'000'000};  // also looks again now and then
        if (::kevent(fd_, nullptr, 0, &event, 1, &tick) < 0 && errno != EINTR) return false;
    }
    return true;
}

}  // namespace ostrel::test
