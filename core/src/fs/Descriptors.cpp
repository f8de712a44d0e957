#include "fs/Descriptors.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace ostrel::detail {

DescriptorBudget& DescriptorBudget::shared() {
    static DescriptorBudget budget([] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
        if (limit.rlim_cur < limit.rlim_max) {
            rlimit raised = limit;
            raised.rlim_cur = limit.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
        }
        // Half of a small limit, all but 256 of a large one, stays for the rest of the process
        // (its files, pipes, sockets, the two descriptors every walk holds anyway).
        const rlim_t soft = std::min<rlim_t>(limit.rlim_cur, 1 << 20);
        const rlim_t reserve = std::min<rlim_t>(soft / 2, 256);
        return static_cast<int>(soft - reserve);
    }());
    return budget;
}

bool DescriptorBudget::tryTake() {
    int left = left_.load(std::memory_order_relaxed);
    while (left > 0)
        if (left_.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel)) return true;
    return false;
}

void DescriptorBudget::give(int count) { left_.fetch_add(count, std::memory_order_acq_rel); }

void waitForDescriptors(int attempt) {
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 100 ? 100 : 1000));
    errno = EMFILE;
}

}  // namespace ostrel::detail
