// Folder names on Linux straight from getdents64, without the C library's DIR buffer.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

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
    constexpr std::size_t kBufferSize = 64 * 1024;
    thread_local std::unique_ptr<std::uint64_t[]> storage;
    if (!storage) storage = std::make_unique_for_overwrite<std::uint64_t[]>(kBufferSize / sizeof(std::uint64_t));
    char* const buffer = reinterpret_cast<char*>(storage.get());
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
