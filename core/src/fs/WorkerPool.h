#pragma once
// The process-wide pools that split large folder walks and removals across threads. Work is
// handed out only when a worker sits idle, so tasks stay few and large; a thread waiting for its
// own work runs queued tasks meanwhile, so waiting inside a task can never deadlock the pool.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel::detail {

class WorkerPool {
public:
    /// The pool of walks (and of everything else that uses about a core per thread).
    static WorkerPool& shared();
    /// The pool of removals, whose threads mostly wait on the device.
    static WorkerPool& forRemoval();

    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);

    /// True when a thread would pick up a task at once: worth splitting work off.
    bool wantsWork() const {
        return idle_.load(std::memory_order_relaxed) > queued_.load(std::memory_order_relaxed);
    }

    /// Runs queued tasks on the calling thread until `done()` holds. `done` must become true
    /// through tasks of this pool; each finishing task re-checks waiters.
    void helpUntil(const std::function<bool()>& done);

private:
    bool runOne(std::unique_lock<std::mutex>& lock);
    void workerLoop();

    std::mutex mutex_;
    /// Idle workers wait here for work, one woken per task.
    std::condition_variable wake_;
    /// Threads in helpUntil wait here, for work or for a finished task that may be theirs. Kept
    /// apart so that a finished task does not wake every idle worker only to find nothing to do.
    std::condition_variable finished_;
    int helpers_ = 0;  ///< threads waiting on `finished_` (guarded by the mutex)
    std::deque<std::function<void()>> queue_;
    std::atomic<int> idle_{0};
    std::atomic<int> queued_{0};
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ostrel::detail
