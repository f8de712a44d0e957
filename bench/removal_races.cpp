// Races the engine's removal against an attacker on throwaway trees and counts the files outside
// the roots that it removed. Each trial builds a home, a temporary and a scratch folder with
// items to clean, and a canary tree beside them; while the clean runs, a second thread swaps
// folders and files for links into the canary tree, renames folders, replaces whole items,
// their parent folders and the scratch root with links, and (as root) bind-mounts the canary
// tree inside the items. The last line is the figure:
//
//     trials: N, files lost outside the roots: 0
//
// With --trash the items go to the Trash instead, and the line also counts the trials after which
// a file system was mounted inside the Trash (carried there by a move):
//
//     trials: N, files lost outside the roots: 0, trials with a mount carried into the Trash: 0
//
// Usage: removal_races [--trash] [TRIALS [SEED]]   (exit status 1 when a canary file was lost or,
// with --trash, a mount was carried into the Trash)

#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/mount.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ostrel/Cleaner.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

struct Trial {
    fs::path top;
    std::vector<fs::path> canaryFiles;
    std::vector<fs::path> canaryDirs;
    std::vector<fs::path> items;
    std::vector<fs::path> itemDirs;   // folders inside the items, outermost first
    std::vector<fs::path> itemFiles;
};

void writeFile(const fs::path& p, std::size_t bytes) {
    std::ofstream out(p, std::ios::binary);
    out << std::string(bytes, 'c');
}

void makeTree(const fs::path& at, std::mt19937& rng, int depth, Trial& t) {
    fs::create_directories(at);
    std::uniform_int_distribution<int> files(1, 4), dirs(1, 3);
    for (int i = files(rng); i-- > 0;) {
        const auto f = at / ("f" + std::to_string(i));
        writeFile(f, 100);
        t.itemFiles.push_back(f);
    }
    if (depth == 0) return;
    for (int i = dirs(rng); i-- > 0;) {
        const auto d = at / ("d" + std::to_string(i));
        t.itemDirs.push_back(d);
        makeTree(d, rng, depth - 1, t);
    }
}

Trial build(const fs::path& top, std::mt19937& rng) {
    Trial t;
    t.top = top;
    for (const char* root : {"home", "tmp", "scratch"}) {
        fs::create_directories(top / root);
        fs::permissions(top / root, fs::perms(0755));
    }
    for (int d = 0; d < 4; ++d) {
        const auto dir = top / "outside/canary" / ("c" + std::to_string(d));
        fs::create_directories(dir / "deeper");
        t.canaryDirs.push_back(dir);
        for (int f = 0; f < 5; ++f) {
            for (const auto& where : {dir, dir / "deeper"}) {
                const auto p = where / ("keep" + std::to_string(f));
                writeFile(p, 50);
                t.canaryFiles.push_back(p);
            }
        }
    }
    for (const char* item : {"home/Library/Caches/Item", "tmp/tmp.item", "scratch/render"}) {
        t.items.push_back(top / item);
        makeTree(top / item, rng, 3, t);
    }
    return t;
}

enum Attack { swapDir, swapFile, renameDir, swapItem, swapParent, swapScratch, bindMount, attackCount };
const char* const kAttackNames[] = {"folder->link", "file->link", "rename", "item->link",
                                    "parent->link", "scratch->link", "bind mount"};

class Attacker {
public:
    Attacker(Trial& t, std::uint32_t seed, bool canMount) : t_(t), rng_(seed), canMount_(canMount) {}

    void run(const std::atomic<bool>& done) {
        std::uniform_int_distribution<int> pick(0, attackCount - 1), spin(0, 2000), start(0, 200000);
        for (int i = start(rng_); i-- > 0;) std::atomic_signal_fence(std::memory_order_seq_cst);
        while (!done.load(std::memory_order_relaxed)) {
            const auto attack = static_cast<Attack>(pick(rng_));
            if (attempt(attack)) ++counts[attack];
            for (int i = spin(rng_); i-- > 0;) std::atomic_signal_fence(std::memory_order_seq_cst);
            std::this_thread::yield();
        }
    }

    // Mount points move with the folders the attack renamed, so the system's own list says
    // where they are now; every one below the trial goes, deepest first.
    void undoMounts() {
#if defined(__linux__)
        if (mounts_.empty()) return;
        std::vector<std::string> below;
        std::ifstream info("/proc/self/mountinfo");
        const std::string prefix = t_.top.string() + "/";
        for (std::string line; std::getline(info, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point;
            fields >> id >> parent >> device >> root >> point;
            if (point.compare(0, prefix.size(), prefix) == 0) below.push_back(point);
        }
        std::sort(below.begin(), below.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        for (const auto& point : below) ::umount2(point.c_str(), MNT_DETACH);
#endif
        mounts_.clear();
    }

    std::map<Attack, long> counts;

    // Whether a file system is mounted anywhere below `folder` now.
    static bool mountedBelow(const fs::path& folder) {
#if defined(__linux__)
        std::ifstream info("/proc/self/mountinfo");
        const std::string prefix = folder.string() + "/";
        for (std::string line; std::getline(info, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point;
            fields >> id >> parent >> device >> root >> point;
            if (point.compare(0, prefix.size(), prefix) == 0) return true;
        }
#endif
        (void)folder;
        return false;
    }

private:
    template <class V>
    const fs::path& any(const V& v) {
        return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng_)];
    }
    static bool once(bool& done) { return !std::exchange(done, true); }
    fs::path aside(const fs::path& p) { return p.string() + ".aside" + std::to_string(serial_++); }

    bool swapForLink(const fs::path& p, const fs::path& target) {
        if (::rename(p.c_str(), aside(p).c_str()) != 0) return false;
        return ::symlink(target.c_str(), p.c_str()) == 0;
    }

    bool attempt(Attack attack) {
        switch (attack) {
        case swapDir: return swapForLink(any(t_.itemDirs), any(t_.canaryDirs));
        case swapFile: return swapForLink(any(t_.itemFiles), any(t_.canaryFiles));
        case renameDir: {
            const auto& d = any(t_.itemDirs);
            return ::rename(d.c_str(), (d.parent_path() / ("moved" + std::to_string(serial_++))).c_str()) == 0;
        }
        case swapItem: return once(itemSwapped_) && swapForLink(any(t_.items), any(t_.canaryDirs));
        case swapParent: return once(parentSwapped_) && swapForLink(t_.top / "home/Library/Caches", t_.top / "outside/canary");
        case swapScratch: return once(scratchSwapped_) && swapForLink(t_.top / "scratch", t_.top / "outside/canary");
        case bindMount:
#if defined(__linux__)
            if (canMount_) {
                const auto& d = any(t_.itemDirs);
                if (::mount(any(t_.canaryDirs).c_str(), d.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
                mounts_.push_back(d);
                return true;
            }
#endif
            return false;
        case attackCount: break;
        }
        return false;
    }

    Trial& t_;
    std::mt19937 rng_;
    bool canMount_;
    long serial_ = 0;
    bool itemSwapped_ = false;
    bool parentSwapped_ = false;
    bool scratchSwapped_ = false;
    std::vector<fs::path> mounts_;
};

long lostCanaries(const Trial& t) {
    long lost = 0;
    for (const auto& f : t.canaryFiles) {
        struct stat st {};
        if (::lstat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 50) ++lost;
    }
    return lost;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool toTrash = !args.empty() && args.front() == "--trash";
    if (toTrash) args.erase(args.begin());
    const long trials = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 2000;
    const std::uint32_t seed = args.size() > 1 ? static_cast<std::uint32_t>(std::strtoul(args[1].c_str(), nullptr, 10))
                                               : std::random_device{}();
    if (trials <= 0) {
        std::fprintf(stderr, "usage: removal_races [--trash] [TRIALS [SEED]]\n");
        return 2;
    }
    const bool canMount = ::geteuid() == 0;
    std::string pattern = (fs::temp_directory_path() / "quillmere-races-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path base = fs::canonical(pattern);
    std::printf("seed %u, %s\n", seed, canMount ? "with bind mounts" : "without bind mounts (not root)");

    std::mt19937 rng(seed);
    long lost = 0, removed = 0, failures = 0, carried = 0;
    std::map<Attack, long> attacks;
    for (long i = 0; i < trials; ++i) {
        const fs::path top = base / ("trial-" + std::to_string(i));
        Trial t = build(top, rng);
        CleanerEnvironment env;
        env.home = top / "home";
        env.tempDir = top / "tmp";
        env.scratchRoot = top / "scratch";
        env.now = std::chrono::system_clock::now();
        CleanRule rule;
        rule.id = "races";
        RuleScan scan{rule, {}, {}};
        for (const auto& item : t.items) scan.items.push_back({item, 1, {}, {}});

        Attacker attacker(t, rng(), canMount);
        std::atomic<bool> done{false};
        std::thread attack([&] { attacker.run(done); });
        CleanerSettings settings;
        settings.useTrash = toTrash;
        const auto report = Cleaner{env, settings}.clean({scan});
        done = true;
        attack.join();
        if (toTrash && Attacker::mountedBelow(env.home / ".local/share/Trash")) {
            std::printf("trial %ld carried a mount into the Trash\n", i);
            ++carried;
        }
        attacker.undoMounts();

        const long trialLost = lostCanaries(t);
        if (trialLost) std::printf("trial %ld lost %ld canary files\n", i, trialLost);
        lost += trialLost;
        removed += static_cast<long>(report.removed.size() + report.trashed.size());
        failures += static_cast<long>(report.failures.size());
        for (const auto& [kind, n] : attacker.counts) attacks[kind] += n;
        std::error_code ec;
        fs::remove_all(top, ec);
    }
    std::error_code ec;
    fs::remove_all(base, ec);

    std::printf("items removed or moved to the Trash: %ld, refused or failed: %ld\nattacks that took effect:", removed, failures);
    for (int a = 0; a < attackCount; ++a) std::printf(" %s %ld;", kAttackNames[a], attacks[static_cast<Attack>(a)]);
    if (toTrash) {
        std::printf("\ntrials: %ld, files lost outside the roots: %ld, trials with a mount carried into the Trash: %ld\n",
                    trials, lost, carried);
        return lost == 0 && carried == 0 ? 0 : 1;
    }
    std::printf("\ntrials: %ld, files lost outside the roots: %ld\n", trials, lost);
    return lost == 0 ? 0 : 1;
}
