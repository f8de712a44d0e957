#pragma once
// The one owner of the signals that interrupt a run (INT, TERM, HUP, QUIT). They are blocked in
// every thread and taken by a single waiting thread. Outside a clean, a signal removes the run's
// demo tree, if it has one, and then ends the process as the signal would. During a clean it only
// asks the clean to stop after the item at hand, so that what was freed is booked and reported.

#include <atomic>
#include <filesystem>

namespace quillmere::interrupts {

/// Call first in main, before any other thread exists: every thread inherits the blocked mask.
/// A closed output pipe no longer ends the process either; writes to it fail instead.
void takeOver();

/// The folder a signal removes before it ends the process (the run's demo tree).
void guardFolder(const std::filesystem::path& folder);
/// Removes the guarded folder with everything below it, now, and guards nothing any more.
void removeGuardedFolder();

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
