// What reading a file's extents costs, apart from the walk around it: for every regular file with
// blocks under each folder given, opens it, reads its shared spans with the engine's call and
// closes it, on 1 to 31 threads, each thread either sharing the process's descriptor table (as
// the walker's do) or with a table of its own. Prints microseconds per file of wall time and the
// shared bytes found (the same in every row, or the rows are not comparable).
// Usage: extent_cost FOLDER...   (see bench/cow_scan.sh --then for a btrfs and an ext4 tree)
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

void addShared(void* context, std::uint64_t, std::int64_t length, bool shared) {
    if (shared) *static_cast<std::int64_t*>(context) += length;
}

void run(const std::vector<std::string>& files, platform::BlockSharing kind, unsigned threads, bool ownTable) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> shared{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            if (ownTable && ::unshare(CLONE_FILES) != 0) std::perror("unshare");
            std::int64_t mine = 0;
            for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
                const int fd = ::open(files[i].c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
                if (fd < 0) continue;
                platform::forEachSharedSpan(fd, kind, 0, &addShared, &mine);
                ::close(fd);
            }
            shared += mine;
        });
    for (auto& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %2u threads, %s table: %7.1f ms, %5.2f us/file, %lld shared bytes\n", threads,
                ownTable ? "own   " : "shared", seconds * 1e3, seconds * 1e6 / static_cast<double>(files.size()),
                static_cast<long long>(shared.load()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: extent_cost FOLDER...\n");
        return 2;
    }
    for (int a = 1; a < argc; ++a) {
        std::vector<std::string> files;
        std::error_code error;
        for (fs::recursive_directory_iterator it(argv[a], error), end; !error && it != end; it.increment(error)) {
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_blocks > 0)
                files.push_back(it->path().string());
        }
        // The same kind for every volume, so that ext4 pays for the same call.
        const auto kind = platform::BlockSharing::extents;
        std::printf("%s: %zu files with blocks (%s)\n", argv[a], files.size(),
                    platform::blockSharing(fs::path(argv[a])) == kind ? "shares blocks" : "shares none");
        if (files.empty()) continue;
        for (unsigned threads : {1u, 4u, 16u, 31u})
            for (bool own : {false, true}) run(files, kind, threads, own);
    }
}
