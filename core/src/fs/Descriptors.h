#pragma once
// The descriptors that walks and removals may keep open, shared by the whole process. Each walk
// needs two at a time (a folder and the child it opens), which it takes whatever is left;
// everything beyond that only saves reopening folders and is kept only while the budget lasts,
// and work is split off to other threads only while some is left. The budget comes from the process's
// limit (its soft limit raised to the hard one on first use) less a reserve for everything else.

#include <atomic>

namespace ostrel::detail {

class DescriptorBudget {
public:
    static DescriptorBudget& shared();

    /// Takes one descriptor of the budget; false when none is left.
    bool tryTake();
    /// Takes one descriptor even when none is left: one that the work cannot do without.
    void force() { left_.fetch_sub(1, std::memory_order_acq_rel); }
    void give(int count = 1);
    /// Descriptors left to hand out (for deciding whether splitting work is worth it).
    int left() const { return left_.load(std::memory_order_relaxed); }

private:
    explicit DescriptorBudget(int total) : left_(total) {}
    std::atomic<int> left_;
};

/// Calls `open()` (which returns a descriptor or -1 with errno) until it succeeds or fails for a
/// reason other than the lack of descriptors (EMFILE, ENFILE). Before each retry it calls `shed()`,
/// which closes what the caller keeps open only for speed, then waits a moment for other work to
/// close its own. Gives up after about ten seconds, with errno EMFILE.
template <class Open, class Shed>
int openPatiently(Open&& open, Shed&& shed);

void waitForDescriptors(int attempt);

template <class Open, class Shed>
int openPatiently(Open&& open, Shed&& shed) {
    for (int attempt = 0;; ++attempt) {
        const int fd = open();
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || attempt == 10000) return fd;
        shed();
        waitForDescriptors(attempt);
    }
}

}  // namespace ostrel::detail
