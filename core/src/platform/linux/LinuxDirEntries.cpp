// Folder names on Linux straight from getdents64, without the C library's DIR buffer.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "platform/DirEntries.h"

namespace ostrel::platform {
namespace {

struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];  // NUL-terminated, really d_reclen - 19 bytes long
};

}  // namespace

bool forEachEntry(int fd, EntryVisitor visit, void* context) {
    // One buffer per thread that lists folders, made on its first listing. A thread-local array
    // would be zeroed into the stack of every thread of the process, the toolkit's included.
    // A visitor may list another folder on the same thread (a walk measures a subfolder in place
    // when it cannot hand it off): that listing gets a buffer of its own, as the outer one is
    // still being read. A buffer that cannot be had is a listing that failed, not an exception.
    constexpr std::size_t kBufferSize = 64 * 1024;
    const auto allocate = [] {
        return std::unique_ptr<std::uint64_t[]>(new (std::nothrow) std::uint64_t[kBufferSize / sizeof(std::uint64_t)]);
    };
    thread_local std::unique_ptr<std::uint64_t[]> storage;
    thread_local bool listing = false;
    std::unique_ptr<std::uint64_t[]> nested;
    if (listing) nested = allocate();
    else if (!storage) storage = allocate();
    char* const buffer = reinterpret_cast<char*>(listing ? nested.get() : storage.get());
    if (!buffer) {
        errno = ENOMEM;
        return false;
    }
    struct Listing {
        bool& flag;
        bool was;
        ~Listing() { flag = was; }
    } const hold{listing, std::exchange(listing, true)};
    while (true) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, kBufferSize);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (long off = 0; off < n;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer + off);
            off += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            visit(context, std::string_view(name), d->d_type == 4 /* DT_DIR */);
        }
    }
}

}  // namespace ostrel::platform
