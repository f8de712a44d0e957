// Races putting an item back from the Trash against someone who swaps the item's Trash entry for
// another one and back, and counts the put-backs that reported the item back while something else
// came out (the item still in the Trash), or reported it refused while something came out. Each
// trial builds a home and a temporary folder, moves an item to the home Trash with a clean, and
// puts it back while a second thread trades the entry's place with a decoy folder of the Trash
// (an atomic exchange of the two names) in a loop with random pauses. The last line is the figure:
//
//     trials: N, swapped entries taken for the item: 0
//
// Usage: putback_races [TRIALS [SEED]]   (exit status 1 when any was)

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "ostrel/Cleaner.h"
#include "ostrel/PutBack.h"

namespace fs = std::filesystem;
using namespace ostrel;

int main(int argc, char** argv) {
    const long trials = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200;
    const std::uint32_t seed = argc > 2 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10))
                                        : std::random_device{}();
    if (trials <= 0) {
        std::fprintf(stderr, "usage: putback_races [TRIALS [SEED]]\n");
        return 2;
    }
    std::string pattern = (fs::temp_directory_path() / "quillmere-putback-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path base = fs::canonical(pattern);
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);

    long taken = 0, back = 0, refused = 0, swaps = 0, setupFailed = 0;
    for (long i = 0; i < trials; ++i) {
        const fs::path top = base / ("trial-" + std::to_string(i));
        for (const char* root : {"home", "tmp", "scratch"}) fs::create_directories(top / root);
        fs::create_directories(top / "tmp/item/inner");
        std::ofstream(top / "tmp/item/inner/data") << "the item";
        CleanerEnvironment env;
        env.home = top / "home";
        env.tempDir = top / "tmp";
        env.scratchRoot = top / "scratch";
        env.now = std::chrono::system_clock::now();
        CleanRule rule;
        rule.id = "putback";
        CleanerSettings settings;
        settings.useTrash = true;
        const auto report = Cleaner{env, settings}.clean({RuleScan{rule, {{top / "tmp/item", 1, {}, {}}}, {}}});
        if (report.trashed.size() != 1) {
            ++setupFailed;
            continue;
        }
        const TrashedItem trashed = report.trashed[0];
        const fs::path decoy = trashed.trashedAs.parent_path() / "decoy";
        fs::create_directories(decoy / "inner");

        std::atomic<bool> done{false};
        std::atomic<long> exchanged{0};
        std::thread swapper([&, pause = std::uniform_int_distribution<int>(0, 400), local = std::mt19937(rng())]() mutable {
            while (!done.load(std::memory_order_relaxed)) {
                if (::renameat2(AT_FDCWD, trashed.trashedAs.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE) == 0)
                    exchanged.fetch_add(1, std::memory_order_relaxed);
                for (int n = pause(local); n-- > 0;) std::atomic_signal_fence(std::memory_order_seq_cst);
            }
        });
        while (exchanged.load() < 2) std::this_thread::yield();  // swapping already when the put-back begins
        const auto result = putBackFromTrash(trashed, env, false);
        done = true;
        swapper.join();
        swaps += exchanged.load();

        struct stat st {};
        const bool placeTaken = ::lstat(trashed.place.c_str(), &st) == 0;
        const bool isItem = placeTaken && static_cast<std::uint64_t>(st.st_ino) == trashed.inode;
        if (result.outcome == PutBackResult::Outcome::cameBack) {
            ++back;
            if (!isItem) ++taken;
        } else {
            ++refused;
            if (placeTaken) ++taken;
        }
        std::error_code ec;
        fs::remove_all(top, ec);
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    std::printf("put back: %ld, refused: %ld, swaps made: %ld, trials not set up: %ld\n", back, refused, swaps,
                setupFailed);
    std::printf("trials: %ld, swapped entries taken for the item: %ld\n", trials, taken);
    return taken == 0 && setupFailed == 0 ? 0 : 1;
}
