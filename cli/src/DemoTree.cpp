#include "DemoTree.h"

#include <pthread.h>
#include <signal.h>

#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace quillmere {
namespace {

// The folder to remove when the process is interrupted. Never destroyed, so the signal thread can
// use it while static objects go away at exit.
struct PendingRemoval {
    std::mutex lock;
    fs::path root;
};

PendingRemoval& pending() {
    static auto* state = new PendingRemoval;
    return *state;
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

// Interrupting signals are blocked in every thread and taken by one waiting thread, which removes
// the demo tree and then ends the process with the signal's default action. This must run before
// any other thread exists, so that all of them inherit the blocked mask.
void removeTreeOnInterrupt() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        sigset_t signals;
        sigemptyset(&signals);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, sig);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        // A closed output pipe (`quillmere scan --demo | head`) must not end the run before cleanup.
        ::signal(SIGPIPE, SIG_IGN);
        std::thread([signals] {
            int sig = 0;
            if (sigwait(&signals, &sig) != 0) return;
            auto& state = pending();
            std::lock_guard guard(state.lock);
            if (!state.root.empty()) removeTree(state.root);
            state.root.clear();
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, sig);
            ::signal(sig, SIG_DFL);
            pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
            ::raise(sig);
        }).detach();
    });
}

}  // namespace

DemoTree::DemoTree(std::int64_t scale) {
    removeTreeOnInterrupt();
    // A folder that is already there belongs to someone else and must never be removed by us.
    for (int attempt = 0; root_.empty() || fs::exists(root_); ++attempt) {
        if (attempt == 8) throw std::runtime_error("could not build the demo tree: no fresh folder name");
        root_ = ostrel::DemoFixture::defaultRoot();
    }
    {
        std::lock_guard guard(pending().lock);
        pending().root = root_;
    }
    try {
        made_ = ostrel::DemoFixture::make(root_, scale, nullptr, std::make_shared<ostrel::FakeSimctl>());
    } catch (const std::exception& error) {
        std::lock_guard guard(pending().lock);
        removeTree(root_);
        pending().root.clear();
        throw std::runtime_error(std::string("could not build the demo tree: ") + error.what());
    }
}

DemoTree::~DemoTree() {
    std::lock_guard guard(pending().lock);
    if (pending().root.empty()) return;
    removeTree(root_);
    pending().root.clear();
}

}  // namespace quillmere
