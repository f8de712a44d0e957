#pragma once
// The one owner of the signals that interrupt a run (INT, TERM, HUP, QUIT). They are blocked in
// every thread and taken by a single waiting thread. Outside a clean, a signal removes the run's
// demo tree, if it has one (see guardWith), and then ends the process as the signal would. During a clean it only
// asks the clean to stop after the item at hand, so that what was freed is booked and reported.

#include <atomic>
#include <functional>

namespace quillmere::interrupts {

/// Call first in main, before any other thread exists: every thread inherits the blocked mask.
/// A closed output pipe no longer ends the process either; writes to it fail instead.
void takeOver();

/// What a signal does before it ends the process: remove the run's demo tree.
void guardWith(std::function<void()> removal);
/// Guards nothing any more, without running the removal.
void unguard();

/// The flag StopOnSignal sets; false while no value lives.
const std::atomic<bool>* stopFlag();

/// While a value lives, a signal sets `stop()` instead of ending the process and writes one line
/// to standard error. One value at a time.
class StopOnSignal {
public:
    StopOnSignal();
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    /// For Cleaner::clean: true once a signal was taken.
    const std::atomic<bool>* stop() const;
    /// The first signal taken while this value lived, or 0.
    int taken() const;
};

}  // namespace quillmere::interrupts
