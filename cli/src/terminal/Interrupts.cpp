#include "terminal/Interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace quillmere::interrupts {
namespace {

// Never destroyed, so the signal thread can use it while static objects go away at exit.
struct State {
    std::mutex lock;
    std::function<void()> removal;
    bool stopping = false;
    int taken = 0;
    std::atomic<bool> stop{false};
};

State& state() {
    static auto* value = new State;
    return *value;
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
        if (s.removal) s.removal();
        s.removal = nullptr;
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

void guardWith(std::function<void()> removal) {
    std::lock_guard guard(state().lock);
    state().removal = std::move(removal);
}

void unguard() {
    std::lock_guard guard(state().lock);
    state().removal = nullptr;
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

const std::atomic<bool>* stopFlag() { return &state().stop; }

const std::atomic<bool>* StopOnSignal::stop() const { return stopFlag(); }

int StopOnSignal::taken() const {
    std::lock_guard guard(state().lock);
    return state().taken;
}

}  // namespace quillmere::interrupts
