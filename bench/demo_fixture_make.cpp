// Times DemoFixture::make with allocated files against the same tree with every zero written,
// side by side, and prints the figures. Each tree is removed before the next run.
//
//   demo_fixture_make [SCALE [RUNS [FOLDER]]]     defaults: 40, 3, the temporary folder
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo/DemoFixtureFill.h"
#include "ostrel/Walker.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;
using ostrel::platform::FillMode;

namespace {

struct Figures {
    double makeSeconds = 0;
    double syncSeconds = 0;  ///< flushing what make left for the disk afterwards
    std::int64_t allocated = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Figures runOnce(const fs::path& base, std::int64_t scale, FillMode mode) {
    const fs::path root = base / ("demo-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    ::sync();

    Figures figures;
    auto start = std::chrono::steady_clock::now();
    ostrel::DemoFixture::makeWith(root, scale, {}, std::make_shared<ostrel::FakeSimctl>(), mode);
    figures.makeSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
#if defined(__linux__)
    if (const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
#else
    ::sync();
#endif
    figures.syncSeconds = secondsSince(start);
    figures.allocated = ostrel::walk::measureTree(root).value_or(-1);

    fs::remove_all(root);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t scale = argc > 1 ? std::atoll(argv[1]) : 40;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path base = argc > 3 ? fs::path(argv[3]) : ostrel::platform::tempFolder();
    if (scale < 0 || runs < 1) {
        std::fprintf(stderr, "usage: demo_fixture_make [SCALE [RUNS [FOLDER]]]\n");
        return 2;
    }

    std::printf("DemoFixture::make at scale %lld in %s, %d run(s) each, %lld MiB of file content\n",
                static_cast<long long>(scale), base.c_str(), runs, static_cast<long long>(281 * scale));
    std::printf("%-12s %4s %12s %12s %16s\n", "fill", "run", "make s", "sync s", "allocated bytes");
    try {
        for (int run = 1; run <= runs; ++run) {
            for (const auto& [name, mode] : {std::pair{"allocate", FillMode::allocate},
                                             std::pair{"write zeros", FillMode::writeZeros}}) {
                const auto f = runOnce(base, scale, mode);
                std::printf("%-12s %4d %12.3f %12.3f %16lld\n", name, run, f.makeSeconds, f.syncSeconds,
                            static_cast<long long>(f.allocated));
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo_fixture_make: %s\n", e.what());
        return 1;
    }
    return 0;
}
