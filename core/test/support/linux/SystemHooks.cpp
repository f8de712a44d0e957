// Linux: capabilities, tmpfs and inotify.
#include "SystemHooks.h"

#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::test {

// Shrinking the bounding set takes effect at the next exec, where root's capabilities are worked
// out again within it; rights already held stay until then.
bool dropOverrideRights() {
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
    return true;
}

bool mountSmallVolume(const std::filesystem::path& folder) {
    // The explicit mode replaces the tmpfs default, under which anyone may write to the mounted
    // root.
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64m,mode=0755") == 0;
}

void unmountSmallVolume(const std::filesystem::path& folder) { ::umount2(folder.c_str(), MNT_DETACH); }

RemovalWatch::RemovalWatch(const std::filesystem::path& folder) : folder_(folder) {
    fd_ = ::inotify_init1(IN_CLOEXEC);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_DELETE | IN_MOVED_FROM) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RemovalWatch::~RemovalWatch() {
    if (fd_ >= 0) ::close(fd_);
    (void)folderFd_;  // inotify watches by name
}

// Removals are queued from construction on, so one that happens before this call is still seen.
// Make the watch before starting whatever removes the entry.
bool RemovalWatch::waitForRemovalOf(const std::string& name) {
    if (fd_ < 0) return false;
    for (;;) {
        alignas(inotify_event) char events[4096];
        const ssize_t n = ::read(fd_, events, sizeof events);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bool removed = false;
        for (const char* p = events; p < events + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            removed = removed || (event->len && name == event->name);
            // One read can return several events, each followed by `len` bytes of padded name, so
            // the next one starts after the header plus `len`.
            p += sizeof(inotify_event) + event->len;
        }
        if (removed) return true;
    }
}

}  // namespace ostrel::test
