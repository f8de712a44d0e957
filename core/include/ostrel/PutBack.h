#pragma once
// Putting an item that a clean moved to the Trash back where it was: only into a free place, only
// the very entry the clean moved, never replacing anything.

#include <optional>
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

/// What makes `item`'s record unusable for a put-back whatever the disk holds now, as a phrase
/// (a damaged or edited history line): its place or its Trash entry is not a plain absolute path,
/// the entry is not one name in the items folder of a Trash, or its Trash record is not that
/// entry's own record. Empty when the record is sound.
std::optional<std::string> putBackRecordProblem(const TrashedItem& item);

/// Moves `item` from its entry in the Trash back to its place, and removes the Trash's record of
/// it. Both are opened only inside the Trash the record names (the home Trash of `env`, or a
/// Trash folder of the user's at the top of a volume). It comes back only when the record is
/// sound, the entry is still the one that was moved (device, inode and birth time where the file
/// system keeps one), its place is free and lies where a clean of `env` may act, and the folder
/// that held it still exists: its path is walked without following any link, and no folder is
/// made. What lands at the place is checked after the move; anything else is moved back to the
/// Trash and the item is refused. `alreadyThere` needs the entry gone from the Trash and the
/// item's full identity, birth time included, at its place: without a recorded birth time it is
/// never claimed. With `dryRun` everything is checked and nothing moved.
PutBackResult putBackFromTrash(const TrashedItem& item, const CleanerEnvironment& env, bool dryRun);

}  // namespace ostrel
