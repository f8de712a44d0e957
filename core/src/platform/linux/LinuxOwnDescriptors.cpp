// Threads with a descriptor table of their own. Every open and close takes the lock of the table
// it changes; threads that open thousands of files to read their extents wait on one another and
// on the rest of the program while they share one. A folder reaches such a thread as a descriptor
// sent over a socket, so the thread works in the very folder the caller opened, not in whatever a
// path leads to by then.
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/Platform.h"

namespace ostrel::platform {
namespace {

// btrfs reads extents fastest with about this many threads; more only queue on its own locks.
constexpr unsigned kMostThreads = 16;

class OwnTables {
public:
    // Made once, on first use, and kept for the life of the process: its threads wait for work.
    static OwnTables* get() {
        static OwnTables* pool = [] {
            auto* made = new OwnTables;
            if (made->start()) return made;
            delete made;
            return static_cast<OwnTables*>(nullptr);
        }();
        return pool;
    }

    bool hand(int folder, FolderTask& task) {
        // A child made by fork has the pool but none of its threads.
        if (::getpid() != owner_) return false;
        auto* held = new FolderTask(std::move(task));
        struct iovec data {&held, sizeof held};
        alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        struct msghdr message {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        struct cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &folder, sizeof folder);
        ssize_t sent = -1;
        do sent = ::sendmsg(send_, &message, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        if (sent == static_cast<ssize_t>(sizeof held)) return true;
        // Not sent (too many descriptors in flight, say): the caller runs it.
        task = std::move(*held);
        delete held;
        return false;
    }

private:
    bool start() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
        send_ = ends[0];
        receive_ = ends[1];
        owner_ = ::getpid();
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, kMostThreads);
        unsigned started = 0;
        try {
            for (; started < threads; ++started) std::thread([this] { serve(); }).detach();
        } catch (const std::system_error&) {
            // The threads that did start serve alone.
        }
        if (started > 0) return true;
        ::close(send_);
        ::close(receive_);
        return false;
    }

    void serve() const {
        // Until the table is its own, this thread must close nothing: it would close the
        // program's descriptors. Once it is, it keeps only the socket work comes on, so that its
        // copy keeps nothing else open (a pipe's end that a child waits on, say).
        if (::unshare(CLONE_FILES) == 0) {
            if (receive_ > 0) ::close_range(0, static_cast<unsigned>(receive_) - 1, 0);
            ::close_range(static_cast<unsigned>(receive_) + 1, ~0u, 0);
        }
        for (;;) {
            FolderTask* held = nullptr;
            struct iovec data {&held, sizeof held};
            alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            struct msghdr message {};
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t got = ::recvmsg(receive_, &message, MSG_CMSG_CLOEXEC);
            if (got < 0 && errno == EINTR) continue;
            if (got != static_cast<ssize_t>(sizeof held) || !held) return;
            int folder = -1;
            for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
                if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
                    header->cmsg_len == CMSG_LEN(sizeof(int)))
                    std::memcpy(&folder, CMSG_DATA(header), sizeof folder);
            (*held)(folder);
            delete held;
            if (folder >= 0) ::close(folder);
        }
    }

    int send_ = -1;
    int receive_ = -1;
    pid_t owner_ = 0;
};

}  // namespace

void runWithOwnDescriptors(int folder, FolderTask task) {
    if (auto* pool = OwnTables::get(); pool && folder >= 0 && pool->hand(folder, task)) return;
    task(folder);
}

}  // namespace ostrel::platform
