#include "fs/SharedBlocks.h"

#include <fcntl.h>

#include <algorithm>

#include "fs/DirStream.h"
#include "fs/Fd.h"
#include "ostrel/Saturating.h"

namespace ostrel::detail {
namespace {

struct FileSpans {
    std::int64_t total = 0;
    std::int64_t fresh = 0;  ///< bytes of spans no file of the tally showed before
    std::int64_t returned = 0;  ///< bytes of spans shown shared before and own now
    bool removing = false;
    std::unordered_map<std::uint64_t, std::int64_t>* spans;
    std::mutex* lock;
};

}  // namespace

std::int64_t SharedTally::file(int folderFd, const char* name, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_blocks == 0) return 0;
    // Opening a file changes nothing in it; O_NONBLOCK keeps a file with a mandatory lock from
    // holding the walk up.
    const Fd fd(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return 0;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) return 0;
    return openFile(fd.get(), st);
}

std::int64_t SharedTally::openFile(int fd, const struct stat& st) {
    const std::int64_t allocated = allocatedBytes(st);
    FileSpans spans{0, 0, 0, removing_, &spans_, &lock_};
    if (!platform::forEachSharedSpan(fd, kind_, allocated, &SharedTally::visit, &spans)) return 0;
    const std::int64_t shared = std::min(spans.total, allocated);
    distinct_.fetch_add(std::min(spans.fresh, shared), std::memory_order_relaxed);
    returned_.fetch_add(spans.returned, std::memory_order_relaxed);
    return shared;
}

void SharedTally::visit(void* context, std::uint64_t physical, std::int64_t length, bool shared) {
    auto& spans = *static_cast<FileSpans*>(context);
    if (length <= 0) return;
    if (!shared) {
        // A span of the file's own that an earlier file of the tally showed shared: the two held
        // it together, and it comes back with this one.
        if (physical == 0 || !spans.removing) return;
        std::lock_guard guard(*spans.lock);
        if (const auto it = spans.spans->find(physical); it != spans.spans->end() && it->second > 0) {
            spans.returned = saturatingAdd(spans.returned, std::min(length, it->second));
            it->second = 0;
        }
        return;
    }
    spans.total = saturatingAdd(spans.total, length);
    if (physical == 0) {
        spans.fresh = saturatingAdd(spans.fresh, length);
        return;
    }
    std::lock_guard guard(*spans.lock);
    auto& known = (*spans.spans)[physical];
    if (length > known) {
        spans.fresh = saturatingAdd(spans.fresh, length - known);
        known = length;
    }
}

}  // namespace ostrel::detail
