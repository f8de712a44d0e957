#include "quillmere/Restore.h"

#include <algorithm>
#include <set>

#include "ostrel/PutBack.h"
#include "ostrel/Translatable.h"
#include "quillmere/CleanLock.h"

namespace fs = std::filesystem;

namespace quillmere::store {

std::size_t PutBackReport::count(PutBackItem::Outcome outcome) const {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [&](const PutBackItem& item) { return item.outcome == outcome; }));
}

PutBackReport putBack(const SessionStores& stores, const PutBackRequest& request) {
    PutBackReport out;
    out.dryRun = request.dryRun;
    const auto refuse = [&out](PutBackRefusal why, std::string reason = {}) {
        out.refusal = why;
        out.reason = std::move(reason);
        return out;
    };
    if (request.cleanID) out.cleanID = *request.cleanID;
    if (!stores.history) return refuse(PutBackRefusal::noSuchClean);

    // Held from reading the history to recording the put-back: a clean meanwhile could take the
    // items again, and a second put-back could not yet know what this one brought back.
    std::optional<CleanLock> lock;
    if (stores.preferences) {
        std::string error;
        lock = CleanLock::obtain(stores.preferences->cleanLockFile(), request.waitForLock, request.waiting, &error);
        if (!lock) return error.empty() ? refuse(PutBackRefusal::busy) : refuse(PutBackRefusal::lockFailed, error);
    }

    const HistoryRead read = stores.history->read();
    out.warnings = read.warnings;
    if (read.problem) return refuse(PutBackRefusal::historyUnreadable, *read.problem);
    const auto& entries = read.entries;
    const auto found = std::find_if(entries.rbegin(), entries.rend(), [&](const HistoryEntry& entry) {
        return request.cleanID ? entry.id == *request.cleanID : !entry.dryRun && entry.trashedItems > 0;
    });
    if (found == entries.rend()) return refuse(PutBackRefusal::noSuchClean);
    const HistoryEntry& clean = *found;
    out.cleanID = clean.id;
    out.cleanTime = clean.time;
    if (clean.dryRun) return refuse(PutBackRefusal::nothingRecorded,
                                         ostrel::words("Restore", OSTREL_TRANSLATABLE("Restore", "it was a dry run: nothing went to the Trash")));
    if (clean.trashedItems == 0) return refuse(PutBackRefusal::nothingRecorded,
                                                       ostrel::words("Restore", OSTREL_TRANSLATABLE("Restore", "it moved nothing to the Trash")));
    if (clean.trashed.empty() || clean.id.empty())
        return refuse(PutBackRefusal::nothingRecorded,
                      ostrel::words("Restore", OSTREL_TRANSLATABLE("Restore", "it was recorded without the places of its items in the "
                                                                              "Trash; put them back from the Trash yourself")));

    // One item that names something outside a Trash makes the whole line suspect: nothing moves.
    for (std::size_t i = 0; i < clean.trashed.size(); ++i)
        if (const auto problem = ostrel::putBackRecordProblem(clean.trashed[i]))
            return refuse(PutBackRefusal::damagedLine,
                          ostrel::words("Restore",
                                        OSTREL_TRANSLATABLE("Restore", "its history line is damaged or was edited: item %1 (%2): %3"),
                                        {std::to_string(i + 1), clean.trashed[i].url.string(), *problem}));

    std::set<fs::path> back;
    for (const auto& line : read.putBacks)
        if (line.cleanID == clean.id) back.insert(line.paths.begin(), line.paths.end());

    PutBackEntry record{std::chrono::system_clock::now(), request.origin, clean.id, {}};
    for (const auto& trashed : clean.trashed) {
        PutBackItem item{trashed.url, trashed.trashedAs, trashed.bytes};
        if (back.contains(trashed.url)) {
            item.outcome = PutBackItem::Outcome::alreadyBack;
        } else {
            auto result = ostrel::putBackFromTrash(trashed, request.env, request.dryRun);
            item.reason = std::move(result.reason);
            if (result.outcome == ostrel::PutBackResult::Outcome::alreadyThere) item.outcome = PutBackItem::Outcome::alreadyBack;
            if (result.outcome == ostrel::PutBackResult::Outcome::cameBack) item.outcome = PutBackItem::Outcome::cameBack;
            // Recorded either way, so that the next put-back does not look for it again.
            if (result.outcome != ostrel::PutBackResult::Outcome::refused) record.paths.push_back(trashed.url);
        }
        out.items.push_back(std::move(item));
    }
    if (!request.dryRun && !record.paths.empty()) out.historyProblem = stores.history->append(record);
    return out;
}

}  // namespace quillmere::store
