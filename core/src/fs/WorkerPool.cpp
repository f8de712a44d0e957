#include "fs/WorkerPool.h"

#include <algorithm>

namespace ostrel::detail {

WorkerPool& WorkerPool::shared() {
    // Walks and removals mostly wait: on the disk when the cache is cold, on the journal when
    // unlinking. Each waiting thread keeps one more request in flight, so the pool has about twice
    // as many threads as cores (bounded); with a warm cache the extra threads only share the
    // cores, and work is still handed out only to idle ones.
    // Asked once: the number of cores is read from the system on every call, and this is called
    // for every folder a walk or a removal opens.
    static WorkerPool pool([] {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        return std::min(2 * cores + 1, 32u);
    }());
    return pool;
}

WorkerPool& WorkerPool::forRemoval() {
    // An unlink waits on the device rather than on a core: a file system that discards freed
    // blocks does so for each file as it goes, and a cold one reads each inode first. What bounds
    // a removal is how many such waits are in flight, not the number of cores, so removals have a
    // pool of their own with more threads than a walk would want; they still take work only
    // when idle.
    static WorkerPool pool([] {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        return std::max(2 * cores + 1, 32u);
    }());
    return pool;
}

WorkerPool::WorkerPool(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    finished_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
    bool helpersWait = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        queued_.fetch_add(1, std::memory_order_relaxed);
        helpersWait = helpers_ > 0;
    }
    wake_.notify_one();
    if (helpersWait) finished_.notify_all();
}

bool WorkerPool::runOne(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return false;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    queued_.fetch_sub(1, std::memory_order_relaxed);
    lock.unlock();
    task();
    lock.lock();
    // A finished task may be what some helper waits for; idle workers wait only for new work.
    if (helpers_ > 0) finished_.notify_all();
    return true;
}

void WorkerPool::workerLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (runOne(lock)) continue;
        if (stopping_) return;
        idle_.fetch_add(1, std::memory_order_relaxed);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        idle_.fetch_sub(1, std::memory_order_relaxed);
    }
}

void WorkerPool::helpUntil(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    while (!done()) {
        if (runOne(lock)) continue;
        idle_.fetch_add(1, std::memory_order_relaxed);
        ++helpers_;
        // The timeout only guards against a missed wake-up; completions and new work notify.
        finished_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !queue_.empty() || done(); });
        --helpers_;
        idle_.fetch_sub(1, std::memory_order_relaxed);
    }
}

}  // namespace ostrel::detail
