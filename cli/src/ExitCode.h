#pragma once
// The exit statuses of `quillmere`; scripts and schedulers rely on them, so they never change.

#include <type_traits>

namespace quillmere {

enum class ExitCode : int {
    success = 0,
    /// some items could not be removed (or, applying a plan, were refused as changed since the
    /// review), the store, the lifetime total, the history or standard
    /// output could not be read or written, the demo tree could not be built, or a schedule could
    /// not be written, loaded or removed
    itemsFailed = 1,
    /// bad arguments, or a clean refused (a plan unreadable, damaged, foreign or too old, no --yes off a terminal, stored settings that cannot be
    /// read, another clean running and --no-wait, free space that cannot be read for a goal) or
    /// declined at the prompt
    usageOrRefusal = 2,
    /// `ensure`: the home volume has less free space than asked for (after cleaning, with --clean)
    notEnoughSpace = 3,
};

/// The status of a clean stopped by `signal` after booking what it freed: 128 plus its number.
constexpr int interruptedBy(int signal) { return 128 + signal; }

/// The status as the process returns it.
constexpr int exitStatus(ExitCode code) { return static_cast<std::underlying_type_t<ExitCode>>(code); }

}  // namespace quillmere
