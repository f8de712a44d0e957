// What asking which items are in use costs on a busy machine, and whether an item that a process
// starts holding after the scan is left by the clean. Starts PROCESSES `sleep` processes of this
// user, each working in its own folder with three files of it open (none inside an item, so every
// process is read to the end), then times one reading of the process table for ITEMS places, as a
// scan and each clean step ask it. Then runs TRIALS scan-hold-clean rounds through the engine and
// counts the held items it kept. Prints:
//
//     processes on the system: N (started here: P)
//     one reading for I places: min X ms, median Y ms, max Z ms (R readings)
//     held items kept: K of T trials
//
// Usage: in_use_cost [PROCESSES [ITEMS [TRIALS]]]   (defaults 400, 300, 100)

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ostrel/Cleaner.h"
#include "platform/ProcessFiles.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// `sleep 600` working in `folder` with `files` open as descriptors 0, 3, 4, ...; -1 when it failed.
pid_t holdInBackground(const fs::path& folder, const std::vector<fs::path>& files) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    int fd = 0;
    for (const auto& file : files) {
        ::posix_spawn_file_actions_addopen(&actions, fd, file.c_str(), O_RDONLY, 0);
        fd = fd == 0 ? 3 : fd + 1;
    }
    ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    char program[] = "sleep";
    char seconds[] = "600";
    char* argv[] = {program, seconds, nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/bin/sleep", &actions, nullptr, argv, environ) != 0) pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(std::vector<pid_t>& pids) {
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    pids.clear();
}

int processCount() {
    int count = 0;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc))
            count += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
        ::closedir(proc);
    }
    return count;
}

void write(const fs::path& file, std::size_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << std::string(bytes, 'x');
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int processes = argc > 1 ? std::atoi(argv[1]) : 400;
    const int items = argc > 2 ? std::atoi(argv[2]) : 300;
    const int trials = argc > 3 ? std::atoi(argv[3]) : 100;
    char pattern[] = "/tmp/in-use-cost-XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    const fs::path top = fs::canonical(pattern);

    // The busy machine: every process in its own folder, holding three files there.
    std::vector<pid_t> pids;
    for (int p = 0; p < processes; ++p) {
        const fs::path folder = top / "work" / std::to_string(p);
        std::vector<fs::path> files;
        for (int f = 0; f < 3; ++f) {
            files.push_back(folder / ("file" + std::to_string(f)));
            write(files.back(), 16);
        }
        if (const pid_t pid = holdInBackground(folder, files); pid > 0) pids.push_back(pid);
    }
    std::printf("processes on the system: %d (started here: %zu)\n", processCount(), pids.size());

    // The places of a scan's items, none of them used.
    std::vector<std::string> places;
    for (int i = 0; i < items; ++i) places.push_back((top / "home/Library/Caches" / ("item" + std::to_string(i))).native());
    std::vector<double> times;
    for (int round = 0; round < 30; ++round) {
        const auto start = Clock::now();
        const auto users = ostrel::platform::processesUsing(places);
        times.push_back(milliseconds(Clock::now() - start));
        if (std::any_of(users.begin(), users.end(), [](const auto& u) { return u.has_value(); })) {
            std::fprintf(stderr, "an unused place was reported in use\n");
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("one reading for %d places: min %.2f ms, median %.2f ms, max %.2f ms (%zu readings)\n", items,
                times.front(), times[times.size() / 2], times.back(), times.size());

    // Scan, then a process starts holding a file of the item, then the clean: it must leave it.
    int kept = 0;
    for (int t = 0; t < trials; ++t) {
        const fs::path trial = top / "trials" / std::to_string(t);
        const fs::path item = trial / "home/Library/Caches/cache";
        write(item / "data/blob.bin", 4096);
        for (const char* root : {"home", "tmp", "scratch"}) fs::create_directories(trial / root);
        ostrel::CleanerEnvironment env;
        env.home = trial / "home";
        env.tempDir = trial / "tmp";
        env.scratchRoot = trial / "scratch";
        env.now = std::chrono::system_clock::now();
        env.isRunning = [](const std::string&) { return false; };
        env.inUseBy = [](const std::vector<std::string>& asked) { return ostrel::platform::processesUsing(asked); };
        ostrel::CleanRule rule;
        rule.id = "r";
        rule.find = [item](const ostrel::CleanerEnvironment&, const ostrel::CleanerSettings&) {
            return std::vector<fs::path>{item};
        };
        const ostrel::Cleaner cleaner{env, {}};
        const auto scans = cleaner.scan({rule}).get();
        std::vector<pid_t> holder{holdInBackground(trial, {item / "data/blob.bin"})};
        const auto report = cleaner.clean(scans);
        stop(holder);
        kept += fs::exists(item / "data/blob.bin") && report.inUse.size() == 1 && report.removed.empty();
    }
    std::printf("held items kept: %d of %d trials\n", kept, trials);

    stop(pids);
    fs::remove_all(top);
    return kept == trials ? 0 : 1;
}
