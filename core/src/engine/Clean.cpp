// The clean: judging every selected item once, then deleting it (or moving it to the Trash)
// relative to the folder the judgement opened, and reporting what really left the disk.
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "engine/Guard.h"
#include "engine/OwnerCommand.h"
#include "fs/DirStream.h"
#include "fs/FolderRemover.h"
#include "fs/WorkerPool.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Exclusions.h"
#include "ostrel/Rules.h"
#include "ostrel/Saturating.h"
#include "ostrel/Volumes.h"
#include "platform/Platform.h"
#include "platform/Trash.h"
#include "rules/Projects.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

using detail::Fd;
using detail::Removal;
using detail::WorkerPool;

// The place removal would act on and the root that holds it, when the guard accepts `url`, and
// why mounts keep a clean from acting there (the same for a deletion and a move to the Trash).
struct Judged {
    guard::Location where;
    const guard::Root* root = nullptr;
    std::optional<std::string> mountProblem;
};

std::optional<Judged> judge(const guard::Trusted& trusted, const fs::path& url) {
    auto where = guard::reach(trusted, url);
    if (!where) return std::nullopt;
    const guard::Root* root = guard::accepts(trusted.roots, *where);
    if (!root) return std::nullopt;
    auto problem = guard::mountProblem(*root, *where, trusted.mounts, url.string());
    return Judged{std::move(*where), root, std::move(problem)};
}

// Removes a path the guard accepted, relative to its parent opened without following links.
// An item held to a reviewed entry is removed only while it is still that entry.
Removal removeAccepted(const Judged& judged, const guard::Trusted& trusted, const CleanItem& item, WorkerPool* pool,
                       detail::LinkLedger& links, detail::ReadOnlyFolders readOnly = detail::ReadOnlyFolders::leave) {
    if (judged.mountProblem) return {judged.mountProblem, 0};
    std::string problem;
    Fd parent = guard::openParent(*judged.root, judged.where, trusted.mounts, item.url.string(), problem);
    if (!parent) return {std::move(problem), 0};
    return detail::removeEntry(parent.get(), judged.where.name, item.url.string(), pool, links, item.identity,
                               readOnly);
}

// A tool's cache that the tool is no longer installed to clean: the engine removes it as it removes
// any item, read-only folders inside it made writable first (Go's module cache). A cache that lies
// shallower than removal goes is emptied instead, entry by entry, each judged as an item is.
Removal removeStaleCache(const std::optional<Judged>& judged, const guard::Trusted& trusted, const CleanItem& item,
                         WorkerPool* pool, detail::LinkLedger& links) {
    constexpr auto writable = detail::ReadOnlyFolders::makeWritable;
    if (judged) return removeAccepted(*judged, trusted, item, pool, links, writable);
    Removal all;
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(item.url, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error) return {item.url.string() + ": " + error.message(), 0};
    for (const auto& entry : entries) {
        const auto inner = judge(trusted, entry);
        if (!inner) {
            if (!all.failure) all.failure = CleanerError::unsafePath(entry).what();
            continue;
        }
        CleanItem part;
        part.url = entry;
        auto removal = removeAccepted(*inner, trusted, part, pool, links, writable);
        all.freedBytes = saturatingAdd(all.freedBytes, removal.freedBytes);
        if (!all.failure) all.failure = std::move(removal.failure);
    }
    return all;
}

// Moves a path the guard accepted to the Trash, relative to the same parent a removal opens.
platform::Trashed trashAccepted(const Judged& judged, const guard::Trusted& trusted, const CleanItem& item,
                                const CleanerEnvironment& env) {
    if (judged.mountProblem) return {judged.mountProblem, {}};
    std::string problem;
    Fd parent = guard::openParent(*judged.root, judged.where, trusted.mounts, item.url.string(), problem);
    if (!parent) return {std::move(problem), {}};
    struct stat st {};
    if (item.identity)
        if (auto other = detail::notExpectedEntry(parent.get(), judged.where.name, item.url.string(), *item.identity, st))
            return {std::move(other), {}};
    return platform::moveToTrash(parent.get(), judged.where.name, judged.where.path(), env);
}

// Just before a step starts, one reading of the process table tells which of its items a running
// process uses now (it may have started since the scan): each of those is marked to be left.
// Excluded and passed-over items are not asked about; their outcome stays as it is.
// An item that belongs to a project is asked about as the whole project.
template <class OutcomeOf>
void leaveItemsInUse(const CleanerEnvironment& env, const std::vector<std::size_t>& batch,
                     const std::vector<std::optional<Judged>>& judged, const std::vector<const CleanItem*>& items,
                     OutcomeOf outcomeOf) {
    if (!env.inUseBy) return;
    std::vector<std::size_t> asked;
    std::vector<std::string> places;
    for (std::size_t i : batch)
        if (judged[i] && !outcomeOf(i).passedOver) {
            asked.push_back(i);
            const auto project = items[i]->usedWith.empty() ? std::nullopt : guard::locate(items[i]->usedWith);
            places.push_back(project ? project->path() : judged[i]->where.path());
        }
    if (places.empty()) return;
    const auto users = env.inUseBy(places);
    for (std::size_t k = 0; k < asked.size() && k < users.size(); ++k) outcomeOf(asked[k]).inUseBy = users[k];
}

}  // namespace

void Cleaner::assertSafe(const fs::path& url) const {
    if (!judge(guard::trust(env, rules::projectRoots(env, settings)), url)) throw CleanerError::unsafePath(url);
}

namespace {

// Items whose places are the same or lie one inside the other: removing them at once would make
// the outcome depend on timing, so they are removed one after the other, in the given order.
std::vector<bool> overlapping(const std::vector<std::optional<Judged>>& judged) {
    std::unordered_map<std::string, int> places;
    for (const auto& j : judged)
        if (j) ++places[j->where.path()];
    std::vector<bool> out(judged.size(), false);
    for (std::size_t i = 0; i < judged.size(); ++i) {
        if (!judged[i]) continue;
        const std::string path = judged[i]->where.path();
        bool overlaps = places[path] > 1;
        for (auto slash = path.rfind('/'); !overlaps && slash != 0 && slash != std::string::npos;
             slash = path.rfind('/', slash - 1))
            overlaps = places.contains(path.substr(0, slash));
        out[i] = overlaps;
    }
    // An item that holds another one overlaps too.
    std::unordered_set<std::string> holders;
    for (std::size_t i = 0; i < judged.size(); ++i) {
        if (!out[i]) continue;
        const std::string path = judged[i]->where.path();
        for (auto slash = path.rfind('/'); slash != 0 && slash != std::string::npos; slash = path.rfind('/', slash - 1))
            holders.insert(path.substr(0, slash));
    }
    for (std::size_t i = 0; i < judged.size(); ++i)
        if (judged[i] && holders.contains(judged[i]->where.path())) out[i] = true;
    return out;
}

// The free space of the volumes that items lie on, each read once before the clean.
class VolumeReadings {
public:
    /// Reads the volume of `folder` unless a folder on it was read already; the volume's index.
    std::optional<std::size_t> add(const fs::path& folder) {
        if (const auto it = byFolder_.find(folder.native()); it != byFolder_.end()) return it->second;
        std::optional<std::size_t> index;
        if (const auto space = volumeSpace(folder)) {
            const auto same = std::find_if(volumes_.begin(), volumes_.end(),
                                           [&](const VolumeChange& v) { return v.mount == space->mount; });
            index = static_cast<std::size_t>(same - volumes_.begin());
            if (same == volumes_.end()) {
                volumes_.push_back({space->mount, space->availableBytes, 0});
                folders_.push_back(folder);
            }
        }
        byFolder_.emplace(folder.native(), index);
        return index;
    }

    /// The volumes of `used`, read again now; a volume that can no longer be read is left out.
    /// `shared` holds, per volume, the removed bytes that stayed because something shares them:
    /// where there are some, the snapshots that may hold them are listed.
    std::vector<VolumeChange> after(const std::vector<bool>& used, const std::vector<std::int64_t>& shared) const {
        std::vector<VolumeChange> out;
        for (std::size_t i = 0; i < volumes_.size(); ++i) {
            if (!used[i]) continue;
            settle(volumes_[i].mount);
            const auto space = volumeSpace(volumes_[i].mount);
            if (!space) continue;
            VolumeChange change{volumes_[i].mount, volumes_[i].freeBefore, space->availableBytes, shared[i]};
            if (shared[i] > 0)
                if (auto snapshots = platform::volumeSnapshots(folders_[i], volumes_[i].mount)) {
                    change.snapshots = std::move(snapshots->names);
                    change.snapshotRemoval = std::move(snapshots->removeHint);
                    change.snapshotsUnknown = snapshots->unknown;
                }
            out.push_back(std::move(change));
        }
        return out;
    }

    std::size_t size() const { return volumes_.size(); }
    const fs::path& mountOf(std::size_t index) const { return volumes_[index].mount; }

private:
    // A volume that shares blocks gives them back when it commits: its free space is read after
    // that, so that it shows what the removal freed.
    static void settle(const fs::path& mount) {
        const Fd fd(::open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd && platform::blockSharing(fd.get()) != platform::BlockSharing::none) platform::settleFreeSpace(fd.get());
    }

    std::unordered_map<std::string, std::optional<std::size_t>> byFolder_;
    std::vector<VolumeChange> volumes_;
    std::vector<fs::path> folders_;  ///< the first folder read on each volume
};

}  // namespace

CleanReport Cleaner::clean(const std::vector<RuleScan>& scans, const std::atomic<bool>* stop) const {
    return clean(scans, CleanSteps{}, stop);
}

CleanReport Cleaner::clean(const std::vector<RuleScan>& scans, const CleanSteps& steps,
                           const std::atomic<bool>* stop) const {
    CleanReport report;
    const bool dryRun = settings.dryRun;
    const auto trusted = guard::trust(env, rules::projectRoots(env, settings));
    const Exclusions exclusions(settings.excludedPaths, env.home);
    const auto stopping = [stop] { return stop && stop->load(std::memory_order_acquire); };

    // The items of the scans that may be cleaned, in report order, each with its scan.
    std::vector<const CleanItem*> items;
    std::vector<const RuleScan*> scanOf;
    for (const auto& scan : scans) {
        if (scan.blockedReason) {
            report.skipped.push_back({scan.rule.id, *scan.blockedReason});
            continue;
        }
        // The application may have been opened since the scan, or the tool started: never clean
        // under it.
        auto reason = blockedReason(env, scan.rule.blockedBy);
        if (!reason && scan.rule.owner) reason = owner::ruleBusy(env, *scan.rule.owner, scan.items);
        if (reason) {
            report.skipped.push_back({scan.rule.id, *reason});
            continue;
        }
        report.inUse.insert(report.inUse.end(), scan.inUse.begin(), scan.inUse.end());
        for (const auto& item : scan.items) {
            items.push_back(&item);
            scanOf.push_back(&scan);
        }
    }

    // Exclusions are judged again now: they may have been added since the scan. An excluded item
    // is judged on the place removal would act on, and then never touched.
    std::vector<std::optional<Judged>> judged(items.size());
    std::vector<bool> excluded(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i]->throughTool()) judged[i] = judge(trusted, items[i]->url);
        excluded[i] = judged[i] ? exclusions.coversPlace(judged[i]->where.path()) : exclusions.covers(items[i]->url);
        if (excluded[i]) judged[i].reset();
    }
    // Items whose own tool cleans them: the command runs instead of a removal (see OwnerCommand.h).
    std::vector<bool> byTool(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i)
        byTool[i] = scanOf[i]->rule.owner && owner::callFor(*scanOf[i]->rule.owner, items[i]->url);
    // The simulator tool and the caches' own tools delete; everything else goes to the Trash when
    // the user asked so.
    const auto trashes = [&](std::size_t i) { return settings.useTrash && !items[i]->throughTool() && !byTool[i]; };

    // Free space before the first removal, of every volume an item lies on.
    VolumeReadings readings;
    std::vector<std::optional<std::size_t>> volumeOf(items.size());
    if (!dryRun)
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (excluded[i] || trashes(i) || (!judged[i] && !items[i]->throughTool() && !byTool[i])) continue;
            volumeOf[i] = readings.add(judged[i] ? fs::path(judged[i]->where.parent) : items[i]->url.parent_path());
        }

    struct Outcome {
        bool started = false;
        bool passedOver = false;  ///< the caller's steps chose to leave it
        std::optional<std::string> failure;
        std::int64_t freed = 0;
        std::int64_t shared = 0;  ///< removed, but other files or snapshots still hold it
        bool trashed = false;
        platform::Trashed moved;
        bool heldInside = false;  // went with an earlier item that holds it
        std::optional<RunningProcess> inUseBy;  ///< left: a process used it just before its step
        std::optional<CommandRun> command;      ///< the tool's own command that cleaned it
    };
    std::vector<Outcome> outcomes(items.size());
    detail::LinkLedger links;
    // An item inside an earlier one (found again through a link) is handled after it, in order.
    std::vector<std::optional<std::size_t>> heldBy(items.size());
    {
        std::unordered_map<std::string, std::size_t> first;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (judged[i]) first.emplace(judged[i]->where.path(), i);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!judged[i]) continue;
            const std::string path = judged[i]->where.path();
            for (auto slash = path.rfind('/'); !heldBy[i] && slash != 0 && slash != std::string::npos;
                 slash = path.rfind('/', slash - 1))
                if (const auto it = first.find(path.substr(0, slash)); it != first.end() && it->second < i)
                    heldBy[i] = it->second;
        }
    }
    // A dry run books what the scan offered; a real one what the cache folder lost.
    const auto cleanByTool = [&](std::size_t i, WorkerPool* pool) {
        const CleanItem& item = *items[i];
        Outcome& out = outcomes[i];
        const OwnerCommand& owner = *scanOf[i]->rule.owner;
        if (dryRun) {
            out.freed = item.bytes;
            return;
        }
        const auto tool = owner::findTool(env, owner.tool);
        if (tool.installed() && tool.path.empty()) {
            out.failure = tool.passedOver;
            return;
        }
        if (tool.installed()) {
            const auto& rule = scanOf[i]->rule;
            const auto days = rule.threshold ? std::optional(settings.days(*rule.threshold)) : std::nullopt;
            out.command = owner::run(env, settings, rule.id, owner, *owner::callFor(owner, item.url), tool.path,
                                     item.url, days);
            out.freed = out.command->freedBytes;
            out.failure = owner::failureOf(*out.command, settings);
            return;
        }
        // Nothing of the tool is left to keep a process from using its cache.
        if (env.inUseBy)
            if (const auto users = env.inUseBy({guard::resolved(item.url)}); !users.empty() && users.front()) {
                out.inUseBy = users.front();
                out.started = false;
                return;
            }
        auto removal = removeStaleCache(judged[i], trusted, item, pool, links);
        out.failure = std::move(removal.failure);
        out.freed = removal.freedBytes;
    };
    const auto handle = [&](std::size_t i, WorkerPool* pool) {
        if (outcomes[i].passedOver || outcomes[i].inUseBy || stopping()) return;  // not started: it stays as it is
        const CleanItem& item = *items[i];
        Outcome& out = outcomes[i];
        out.started = true;
        // A dry run and the simulator tool can only book what the scan measured; a real removal
        // books what it unlinked, also when it failed part-way.
        if (item.runtimeID) {
            out.freed = item.bytes;
            if (dryRun) return;
            const auto result = env.simctl ? env.simctl({"runtime", "delete", *item.runtimeID}) : CommandResult{-1, {}};
            if (result.status != 0) {
                out.failure = CleanerError::commandFailed("simctl runtime delete " + *item.runtimeID).what();
                out.freed = 0;
            }
        } else if (item.deviceID) {
            out.freed = item.bytes;
            if (dryRun) return;
            out.failure = Rules::deleteUnavailableDevice(env, *item.deviceID);
            if (out.failure) out.freed = 0;
        } else if (byTool[i]) {
            cleanByTool(i, pool);
        } else if (!judged[i]) {
            out.failure = CleanerError::unsafePath(item.url).what();
        } else if (const auto holder = heldBy[i]; holder && outcomes[*holder].started && !outcomes[*holder].failure) {
            // Gone with the item that holds it (reached through a link): counted there once.
            out.trashed = outcomes[*holder].trashed;
            out.heldInside = true;
        } else if (trashes(i)) {
            out.trashed = true;
            if (dryRun) return;
            out.moved = trashAccepted(*judged[i], trusted, item, env);
            out.failure = out.moved.failure;
        } else if (dryRun) {
            out.freed = item.bytes;
            out.shared = item.sharedBytes;
        } else {
            auto removal = removeAccepted(*judged[i], trusted, item, pool, links);
            out.failure = std::move(removal.failure);
            out.freed = removal.freedBytes;
            out.shared = removal.sharedBytes;
        }
    };

    // The steps: the whole clean at once unless the caller watches it; rule by rule for a caller
    // told of each step; item by item, in the order asked, for one that decides on each item.
    std::vector<std::vector<std::size_t>> batches;
    if (steps.largestFirst || steps.before) {
        std::vector<std::size_t> order(items.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        if (steps.largestFirst)
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return items[a]->bytes > items[b]->bytes; });
        for (std::size_t i : order) batches.push_back({i});
    } else {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (batches.empty() || (steps.after && scanOf[i] != scanOf[batches.back().front()])) batches.emplace_back();
            batches.back().push_back(i);
        }
    }

    const auto finish = [&](std::size_t i, WorkerPool* pool) {
        handle(i, pool);
        const Outcome& out = outcomes[i];
        if (steps.itemDone && out.started) steps.itemDone(*scanOf[i], *items[i], out.trashed ? items[i]->bytes : out.freed);
    };

    // Separate items of a step are removed at once on the pool, large ones split further inside;
    // the simulator tool, refusals, dry runs and overlapping items are handled here, in order.
    auto& pool = WorkerPool::forRemoval();
    const auto overlaps = overlapping(judged);
    const auto run = [&](const std::vector<std::size_t>& batch) {
        leaveItemsInUse(env, batch, judged, items, [&](std::size_t i) -> auto& { return outcomes[i]; });
        std::atomic<std::size_t> finished{0};
        std::size_t submitted = 0;
        std::vector<std::size_t> here;
        for (std::size_t i : batch) {
            if (excluded[i]) continue;
            if (dryRun || !judged[i] || overlaps[i] || byTool[i]) {
                here.push_back(i);
                continue;
            }
            ++submitted;
            pool.submit([&, i] {
                finish(i, &pool);
                finished.fetch_add(1, std::memory_order_acq_rel);
            });
        }
        for (std::size_t i : here)
            if (!overlaps[i]) finish(i, &pool);
        pool.helpUntil([&] { return finished.load(std::memory_order_acquire) == submitted; });
        for (std::size_t i : here)
            if (overlaps[i]) finish(i, &pool);
    };
    const auto partOf = [&](std::vector<std::size_t> batch) {
        // Within a rule the report lists the items that freed most first, as the dry run does:
        // a scan that left the sizes to the removal offered them in no useful order.
        const auto booked = [&](std::size_t i) { return outcomes[i].trashed ? items[i]->bytes : outcomes[i].freed; };
        for (auto first = batch.begin(); first != batch.end();) {
            const auto last = std::find_if(first, batch.end(), [&](std::size_t i) { return scanOf[i] != scanOf[*first]; });
            std::stable_sort(first, last, [&](std::size_t a, std::size_t b) { return booked(a) > booked(b); });
            first = last;
        }
        CleanReport part;
        part.wasDryRun = dryRun;
        for (std::size_t i : batch) {
            const Outcome& out = outcomes[i];
            if (out.command) part.commands.push_back(*out.command);
            if (excluded[i]) {
                part.excluded.push_back(items[i]->url);
            } else if (out.passedOver) {
                continue;  // the caller chose to leave it: not part of this clean
            } else if (out.inUseBy) {
                part.inUse.push_back({items[i]->url, items[i]->bytes, *out.inUseBy});
            } else if (!out.started) {
                part.interrupted = true;
            } else if (out.failure) {
                part.failures.push_back({items[i]->url, *out.failure});
                part.freedBytes = saturatingAdd(part.freedBytes, out.freed);
                part.sharedBytes = saturatingAdd(part.sharedBytes, out.shared);
            } else if (out.trashed) {
                const std::int64_t bytes = out.heldInside ? 0 : items[i]->bytes;
                part.trashedBytes = saturatingAdd(part.trashedBytes, bytes);
                part.trashed.push_back({items[i]->url, bytes, out.moved.trashedAs,
                                        out.heldInside || dryRun ? fs::path() : fs::path(judged[i]->where.path()),
                                        out.moved.trashInfo, out.moved.device, out.moved.inode,
                                        out.moved.birthTime});
            } else {
                part.freedBytes = saturatingAdd(part.freedBytes, out.freed);
                part.sharedBytes = saturatingAdd(part.sharedBytes, out.shared);
                part.removed.push_back(items[i]->url);
                if (items[i]->throughTool() && !dryRun) part.freedByTool = saturatingAdd(part.freedByTool, out.freed);
            }
        }
        return part;
    };

    bool stopAsked = false;
    for (const auto& batch : batches) {
        if (steps.before)
            for (std::size_t i : batch) {
                if (excluded[i]) continue;
                if (!stopAsked && !stopping()) {
                    const auto choice = steps.before(*scanOf[i], *items[i], report);
                    stopAsked = choice == CleanSteps::Choice::stop;
                    outcomes[i].passedOver = choice != CleanSteps::Choice::clean;
                } else {
                    outcomes[i].passedOver = stopAsked;
                }
            }
        run(batch);
        CleanReport part = partOf(batch);
        const bool started = std::any_of(batch.begin(), batch.end(), [&](std::size_t i) { return outcomes[i].started; });
        if (steps.after && started) steps.after(*scanOf[batch.front()], part);
        appendReport(report, std::move(part));
    }

    // Every volume an item was removed from, also part-way: what the disk really gained.
    std::vector<bool> touched(readings.size(), false);
    std::vector<std::int64_t> shared(readings.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (outcomes[i].started && volumeOf[i]) {
            touched[*volumeOf[i]] = true;
            shared[*volumeOf[i]] = saturatingAdd(shared[*volumeOf[i]], outcomes[i].shared);
        }
    if (!dryRun) {
        report.volumes = readings.after(touched, shared);
        // Bytes freed where no reading before and after exists cannot show in the disk's change.
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Outcome& out = outcomes[i];
            if (!out.started || out.trashed || excluded[i] || items[i]->throughTool()) continue;
            const bool measured =
                volumeOf[i] && std::any_of(report.volumes.begin(), report.volumes.end(), [&](const VolumeChange& v) {
                    return v.mount == readings.mountOf(*volumeOf[i]);
                });
            if (!measured) report.freedUnmeasured = saturatingAdd(report.freedUnmeasured, out.freed);
        }
    }
    report.wasDryRun = dryRun;
    return report;
}

}  // namespace ostrel
