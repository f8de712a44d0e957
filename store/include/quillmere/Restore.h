#pragma once
// Putting back what a clean moved to the Trash, as the app and the command line both do it: under
// the clean lock, from the clean's history line, item by item through the one core put-back, and
// recorded in the history so that a second put-back of the same clean knows what already came back.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/Records.h"
#include "quillmere/CleanSession.h"

namespace quillmere::store {

struct PutBackRequest {
    ostrel::CleanerEnvironment env;
    /// "app" or "cli", as the history records it.
    std::string origin;
    /// The clean whose items come back; absent: the last real clean that moved items to the Trash.
    std::optional<std::string> cleanID;
    /// Check everything, move nothing, record nothing.
    bool dryRun = false;
    /// Wait while a clean holds the lock (after telling `waiting`), or give up at once.
    bool waitForLock = true;
    std::function<void()> waiting;
};

/// Why a put-back did not look at any item.
enum class PutBackRefusal {
    none,
    historyUnreadable,  ///< `reason`: the history's sentence
    noSuchClean,        ///< no clean with that id, or (without one) no clean that moved items to the Trash
    nothingRecorded,    ///< the clean moved nothing to the Trash, was a dry run, or its line predates put-back
    busy,               ///< a clean holds the lock and the caller would not wait
    lockFailed,         ///< `reason`: the lock file's error
    damagedLine,        ///< `reason`: what in the clean's history line cannot be what a clean wrote
};

struct PutBackItem {
    enum class Outcome {
        cameBack,     ///< moved back (or, in a dry run, would be)
        alreadyBack,  ///< an earlier put-back brought it back (recorded, or its place holds the very item moved)
        refused,      ///< left in the Trash (or wherever it is now): `reason` says why
    };
    std::filesystem::path path;  ///< where it was, as the clean showed it
    std::filesystem::path trashedAs;
    std::int64_t bytes = 0;
    Outcome outcome = Outcome::refused;
    std::string reason = {};
};

struct PutBackReport {
    PutBackRefusal refusal = PutBackRefusal::none;
    std::string reason;
    std::string cleanID;
    std::optional<std::chrono::system_clock::time_point> cleanTime;
    bool dryRun = false;
    /// In the order the clean moved them.
    std::vector<PutBackItem> items;
    /// Damaged history lines that were skipped.
    std::vector<std::string> warnings;
    /// The put-back could not be recorded: a later one would try these items again.
    std::optional<std::string> historyProblem;

    std::size_t count(PutBackItem::Outcome outcome) const;
};

/// Puts back the items of one clean. Blocks; never throws for anything the disk or the store does.
/// Without a history there is nothing to put back (noSuchClean). A line that names anything but
/// entries of a Trash and their own records (damaged, or edited) is refused whole before any item
/// is touched (damagedLine).
PutBackReport putBack(const SessionStores& stores, const PutBackRequest& request);

}  // namespace quillmere::store
