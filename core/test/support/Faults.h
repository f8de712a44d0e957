#pragma once
// Makes chosen system calls of the engine and the store fail, through the seam of
// ostrel/SystemCalls.h: after `after` calls of one kind went through, the next `times` fail with
// `error` (optionally the first of them cut short instead, as a disk that fills mid-write does).
// One Faults at a time; it removes its hook when it goes.

#include <atomic>
#include <cstddef>
#include <optional>

#include "ostrel/SystemCalls.h"

namespace ostrel::test {

class Faults {
public:
    Faults(sys::Call call, int error, int after = 0, int times = 1, std::optional<std::size_t> cutTo = std::nullopt) {
        state().call = call;
        state().error = error;
        state().after = after;
        state().times = times;
        state().cutTo = cutTo;
        state().seen.store(0);
        state().failed.store(0);
        sys::setFaultHook(&hook);
    }
    ~Faults() { sys::setFaultHook(nullptr); }
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;

    /// Calls of the chosen kind so far, and how many of them were made to fail.
    int seen() const { return state().seen.load(); }
    int failed() const { return state().failed.load(); }

private:
    struct State {
        sys::Call call{};
        int error = 0;
        int after = 0;
        int times = 0;
        std::optional<std::size_t> cutTo;
        std::atomic<int> seen{0};
        std::atomic<int> failed{0};
    };
    static State& state() {
        static State s;
        return s;
    }
    static int hook(sys::Call call, std::size_t* count) {
        State& s = state();
        if (call != s.call) return 0;
        int n = s.seen.fetch_add(1) - s.after;
        if (n < 0) return 0;
        if (s.cutTo && count) {
            if (n == 0) {
                if (*count > *s.cutTo) *count = *s.cutTo;
                return 0;
            }
            --n;
        }
        if (n >= s.times) return 0;
        s.failed.fetch_add(1);
        return s.error;
    }
};

}  // namespace ostrel::test
