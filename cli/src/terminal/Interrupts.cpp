#include "terminal/Interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace quillmere::interrupts {
namespace {

// Never destroyed, so the signal thread can use it while static objects go away at exit.
struct State {
    std::mutex lock;
    fs::path folder;
    bool stopping = false;
    int taken = 0;
    std::atomic<bool> stop{false};
};

State& state() {
    static auto* value = new State;
    return *value;
}

// Only ever called on a folder this process created for its demo tree. The engine's guarded
// removal is for the user's caches; a tree we just wrote ourselves needs no guard. A second pass
// catches entries that a still-running scan or clean was touching during the first.
void removeTree(const fs::path& root) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::error_code error;
        fs::remove_all(root, error);
        if (!error) return;
    }
}

[[noreturn]] void endWith(int sig) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::signal(sig, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // not reached: each of the four ends the process by default
}

void takeSignals(sigset_t signals) {
    for (;;) {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0) continue;
        auto& s = state();
        std::lock_guard guard(s.lock);
        if (s.stopping) {
            if (s.taken == 0) {
                s.taken = sig;
                s.stop.store(true, std::memory_order_release);
                static const char note[] = "\nquillmere: interrupted; stopping after the item at hand\n";
                (void)!::write(STDERR_FILENO, note, sizeof note - 1);
            }
            continue;
        }
        if (!s.folder.empty()) removeTree(s.folder);
        s.folder.clear();
        endWith(sig);
    }
}

}  // namespace

void takeOver() {
    static std::once_flag taken;
    std::call_once(taken, [] {
        sigset_t signals;
        sigemptyset(&signals);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, sig);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        // A closed output pipe (`quillmere scan --demo | head`) must not end the run before its
        // demo tree is removed or a clean is booked; the failed write is reported instead.
        ::signal(SIGPIPE, SIG_IGN);
        std::thread(takeSignals, signals).detach();
    });
}

void guardFolder(const fs::path& folder) {
    std::lock_guard guard(state().lock);
    state().folder = folder;
}

void removeGuardedFolder() {
    std::lock_guard guard(state().lock);
    if (state().folder.empty()) return;
    removeTree(state().folder);
    state().folder.clear();
}

StopOnSignal::StopOnSignal() {
    std::lock_guard guard(state().lock);
    state().stopping = true;
    state().taken = 0;
    state().stop.store(false, std::memory_order_relaxed);
}

StopOnSignal::~StopOnSignal() {
    std::lock_guard guard(state().lock);
    state().stopping = false;
}

const std::atomic<bool>* StopOnSignal::stop() const { return &state().stop; }

int StopOnSignal::taken() const {
    std::lock_guard guard(state().lock);
    return state().taken;
}

}  // namespace quillmere::interrupts
