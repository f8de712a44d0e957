#pragma once
// Putting an item that a clean moved to the Trash back where it was: only into a free place, only
// the very entry the clean moved, never replacing anything.

#include <string>

#include "ostrel/Records.h"

namespace ostrel {

struct PutBackResult {
    enum class Outcome {
        cameBack,     ///< moved back (or, in a dry run, would be)
        alreadyThere, ///< gone from the Trash, and its place holds the very item (put back some other way)
        refused,      ///< left as it is: `reason` says why
    };
    Outcome outcome = Outcome::refused;
    /// Why not, as a phrase without the item's path ("it is no longer in the Trash").
    std::string reason = {};
};

/// Moves `item` from its entry in the Trash back to its place, and removes the Trash's record of
/// it. It comes back only when the entry in the Trash is still the one that was moved (device and
/// inode), its place is free and lies where a clean of `env` may act, and the folder that held it
/// still exists: its path is walked without following any link, and no folder is made. With
/// `dryRun` everything is checked and nothing moved.
PutBackResult putBackFromTrash(const TrashedItem& item, const CleanerEnvironment& env, bool dryRun);

}  // namespace ostrel
