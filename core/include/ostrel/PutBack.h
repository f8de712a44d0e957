#pragma once
// Putting an item that a clean moved to the Trash back where it was: only into a free place, only
// the very entry the clean moved, never replacing anything.

#include <optional>
#include <string>

#include "ostrel/Records.h"

namespace ostrel {

/// Moves `item` from its entry in the Trash back to its place, and removes the Trash's record of
/// it. It comes back only when the entry in the Trash is still the one that was moved (device and
/// inode), its place is free and lies where a clean of `env` may act, and the folder that held it
/// still exists: its path is walked without following any link, and no folder is made. With
/// `dryRun` everything is checked and nothing moved. Returns nothing when it came back (or would),
/// otherwise why not, as a phrase without the item's path ("it is no longer in the Trash").
std::optional<std::string> putBackFromTrash(const TrashedItem& item, const CleanerEnvironment& env, bool dryRun);

}  // namespace ostrel
