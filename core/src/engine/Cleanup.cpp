#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "fs/DirStack.h"
#include "fs/DirStream.h"
#include "engine/Guard.h"
#include "fs/WorkerPool.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Exclusions.h"
#include "ostrel/Saturating.h"
#include "ostrel/Volumes.h"
#include "platform/Platform.h"
#include "platform/Trash.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

using detail::DirStack;
using detail::Fd;
using detail::WorkerPool;

std::string describe(int error) { return std::strerror(error); }

// Names of a very wide folder go to idle workers in slices of this many.
constexpr std::size_t kSlice = 2048;

// Opens the folder that holds an item, walking down from the root that accepted it one component
// at a time without following any link, so a component swapped for a link after the guard looked
// at it cannot redirect the removal. Every folder on the way must lie on the root's own mount: a
// folder mounted there (a bind mount of a place outside the roots keeps the device number) would
// carry the removal out of the roots. Empty with `problem` set when it cannot be opened.
Fd openParent(const guard::Root& root, const std::string& parent, const std::string& itemPath, std::string& problem) {
    Fd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto rootParts = guard::standardize(root.path);
    const auto parts = guard::standardize(parent);
    std::optional<std::uint64_t> mount;
    for (std::size_t i = 0; fd && i < parts.size(); ++i) {
        fd = Fd(::openat(fd.get(), parts[i].c_str(), detail::kOpenDirFlags));
        if (!fd) break;
        if (i + 1 == rootParts.size()) mount = platform::mountID(fd.get());
        if (i + 1 > rootParts.size() && platform::mountID(fd.get()) != mount) {
            problem = itemPath + ": not removed, a file system is mounted on a folder above it";
            return Fd();
        }
    }
    if (!fd) problem = itemPath + ": " + describe(errno);
    return fd;
}

// What every task of one item's removal shares: the item's own mount, which no task leaves, the
// bytes unlinked so far and the first problem met.
class ItemRemoval {
public:
    ItemRemoval(dev_t device, std::optional<std::uint64_t> mount, WorkerPool* pool)
        : device_(device), mount_(mount), pool_(pool) {}

    dev_t device() const { return device_; }
    const std::optional<std::uint64_t>& mount() const { return mount_; }
    /// The pool that subtrees may be handed to; nullptr keeps everything on the calling thread.
    WorkerPool* pool() const { return pool_; }

    void note(std::string text) {
        std::lock_guard guard(lock_);
        if (!firstError_) firstError_ = std::move(text);
    }
    void count(std::int64_t bytes) {
        std::int64_t seen = freed_.load(std::memory_order_relaxed);
        while (!freed_.compare_exchange_weak(seen, saturatingAdd(seen, bytes), std::memory_order_relaxed)) {
        }
    }
    std::optional<std::string> firstError() const {
        std::lock_guard guard(lock_);
        return firstError_;
    }
    std::int64_t freedBytes() const { return freed_.load(std::memory_order_relaxed); }

private:
    dev_t device_;
    std::optional<std::uint64_t> mount_;
    WorkerPool* pool_;
    std::atomic<std::int64_t> freed_{0};
    mutable std::mutex lock_;
    std::optional<std::string> firstError_;
};

// Removes one folder with everything below it, then the folder itself, relative to its parent's
// descriptor, counting the allocated bytes of every entry it unlinks. It never leaves the item's
// mount: a folder on another file system, or with anything mounted on it (a bind mount keeps the
// device number), is neither entered nor removed. Subfolders go to idle workers of the pool, each
// with descriptors of its own; a folder is removed only once every subfolder handed off is done.
// An entry that vanishes while the item is being removed is simply gone, not a failure.
class FolderRemover {
public:
    FolderRemover(std::shared_ptr<ItemRemoval> item, std::string path) : item_(std::move(item)), path_(std::move(path)) {}

    /// `inside`: the folder lies inside the item (its own disappearance is no failure).
    void run(int parentFd, const std::string& name, const struct stat& expected, bool inside) {
        DirStack stack;
        std::vector<Level> levels;
        {
            struct stat opened {};
            errno = 0;
            Fd fd = openChecked(parentFd, name, expected, opened);
            if (!fd) {
                notOpened(parentFd, name, path_, inside);
                return;
            }
            bool ok = false;
            auto names = detail::readNames(fd.get(), ok);
            if (!ok) item_->note(message(errno, path_));
            stack.push(std::move(fd), opened, "", std::move(names));
            levels.push_back({detail::allocatedBytes(opened), nullptr});
        }
        while (!stack.empty()) {
            auto& frame = stack.top();
            if (frame.next == frame.names.size()) {
                if (const auto& pending = levels.back().pending; pending && pending->load(std::memory_order_acquire) > 0)
                    item_->pool()->helpUntil([&] { return pending->load(std::memory_order_acquire) == 0; });
                const std::string folder = frame.name;
                const bool wasTop = stack.size() == 1;
                const std::int64_t bytes = levels.back().bytes;
                levels.pop_back();
                const std::string path = wasTop ? path_ : pathOf(stack, "");
                if (!stack.pop()) {
                    item_->note(path + ": the folder above it moved during removal");
                    return;
                }
                const int holder = wasTop ? parentFd : stack.top().fd.get();
                if (::unlinkat(holder, wasTop ? name.c_str() : folder.c_str(), AT_REMOVEDIR) == 0)
                    item_->count(bytes);
                else
                    noteUnlessGone(errno, path);
                continue;
            }
            handOffSlice(stack, levels.back());
            const std::string& entry = frame.names[frame.next++];
            struct stat st {};
            if (settle(frame.fd.get(), entry, st, [&] { return pathOf(stack, entry); })) continue;
            if (handOff(stack, entry, st, levels.back())) continue;
            struct stat opened {};
            errno = 0;
            Fd child = openChecked(frame.fd.get(), entry, st, opened);
            if (!child) {
                notOpened(frame.fd.get(), entry, pathOf(stack, entry), true);
                continue;
            }
            bool ok = false;
            auto names = detail::readNames(child.get(), ok);
            if (!ok) item_->note(message(errno, pathOf(stack, entry)));
            std::string childName = entry;
            stack.push(std::move(child), opened, std::move(childName), std::move(names));
            levels.push_back({detail::allocatedBytes(opened), nullptr});
        }
    }

private:
    struct Level {
        std::int64_t bytes = 0;                          // the folder's own allocation, counted at rmdir
        std::shared_ptr<std::atomic<int>> pending;       // subfolders handed off and not yet removed
    };

    static std::string message(int error, const std::string& path) { return path + ": " + describe(error); }

    // Inside the item, an entry someone else removed meanwhile needs no removing.
    void noteUnlessGone(int error, const std::string& path) {
        if (error != ENOENT) item_->note(message(error, path));
    }

    std::string pathOf(const DirStack& stack, const std::string& name) const {
        std::string p = path_;
        for (std::size_t i = 1; i < stack.size(); ++i) p += "/" + stack[i].name;
        return name.empty() ? p : p + "/" + name;
    }

    // Gives subfolder `name` of the folder on top of `stack` to an idle worker, with a descriptor
    // of its own for that folder. False when no worker is idle (the caller goes on itself).
    bool handOff(const DirStack& stack, const std::string& name, const struct stat& st, Level& level) {
        WorkerPool* pool = item_->pool();
        if (!pool || !pool->wantsWork()) return false;
        const int holder = ::fcntl(stack[stack.size() - 1].fd.get(), F_DUPFD_CLOEXEC, 0);
        if (holder < 0) return false;
        if (!level.pending) level.pending = std::make_shared<std::atomic<int>>(0);
        level.pending->fetch_add(1, std::memory_order_relaxed);
        pool->submit([item = item_, holder, name, st, path = pathOf(stack, name), pending = level.pending] {
            const Fd parent(holder);
            FolderRemover(item, path).run(parent.get(), name, st, true);
            pending->fetch_sub(1, std::memory_order_acq_rel);
        });
        return true;
    }

    // In a very wide folder, gives the last slice of the names still to do to an idle worker,
    // which removes those entries relative to a descriptor of its own for the folder.
    void handOffSlice(DirStack& stack, Level& level) {
        auto& frame = stack.top();
        WorkerPool* pool = item_->pool();
        if (!pool || frame.next % kSlice != 0 || frame.names.size() - frame.next < 2 * kSlice || !pool->wantsWork())
            return;
        const int holder = ::fcntl(frame.fd.get(), F_DUPFD_CLOEXEC, 0);
        if (holder < 0) return;
        const auto from = frame.names.end() - static_cast<std::ptrdiff_t>(kSlice);
        std::vector<std::string> slice(std::make_move_iterator(from), std::make_move_iterator(frame.names.end()));
        frame.names.erase(from, frame.names.end());
        if (!level.pending) level.pending = std::make_shared<std::atomic<int>>(0);
        level.pending->fetch_add(1, std::memory_order_relaxed);
        pool->submit([item = item_, holder, slice = std::move(slice), path = pathOf(stack, ""), pending = level.pending] {
            const Fd folder(holder);
            FolderRemover(item, path).removeEntries(folder.get(), slice);
            pending->fetch_sub(1, std::memory_order_acq_rel);
        });
    }

    // Removes the named entries of an open folder (never the folder itself), each subfolder with
    // everything below it.
    void removeEntries(int folderFd, const std::vector<std::string>& names) {
        for (const auto& entry : names) {
            const auto path = [&] { return path_ + "/" + entry; };
            struct stat st {};
            if (!settle(folderFd, entry, st, path)) FolderRemover(item_, path()).run(folderFd, entry, st, true);
        }
    }

    // Looks at `entry` of an open folder and removes it when it is no folder; says why when it
    // cannot be looked at, removed, or is a folder on another file system. False, with `st`
    // filled, for a folder of the item's own file system, which the caller removes. `path`
    // makes the entry's path text, needed only for a message.
    template <class PathText>
    bool settle(int folderFd, const std::string& entry, struct stat& st, const PathText& path) {
        if (::fstatat(folderFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            noteUnlessGone(errno, path());
        } else if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(folderFd, entry.c_str(), 0) == 0)
                item_->count(detail::allocatedBytes(st));
            else
                noteUnlessGone(errno, path());
        } else if (st.st_dev != item_->device()) {
            item_->note(path() + ": not removed, it is on another file system");
        } else {
            return false;
        }
        return true;
    }

    // Opens folder `name` of `parentFd` only if it is still the folder that was looked at and
    // lies on the item's own mount. errno: ESTALE when it was swapped, EXDEV when it is a mount.
    Fd openChecked(int parentFd, const std::string& name, const struct stat& expected, struct stat& opened) {
        Fd fd(::openat(parentFd, name.c_str(), detail::kOpenDirFlags));
        if (!fd) return fd;
        if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != expected.st_dev || opened.st_ino != expected.st_ino) {
            errno = ESTALE;
            return Fd();
        }
        if (opened.st_dev != item_->device() || (item_->mount() && platform::mountID(fd.get()) != item_->mount())) {
            errno = EXDEV;
            return Fd();
        }
        return fd;
    }

    // Removes a non-folder that was a folder when looked at (swapped meanwhile): the new entry
    // is unlinked itself and never followed.
    void unlinkReplaced(int parentFd, const std::string& name, const std::string& path, bool inside) {
        struct stat now {};
        if (::fstatat(parentFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(now.st_mode)) {
            if (::unlinkat(parentFd, name.c_str(), 0) == 0)
                item_->count(detail::allocatedBytes(now));
            else if (inside)
                noteUnlessGone(errno, path);
            else
                item_->note(message(errno, path));
            return;
        }
        const int error = errno ? errno : ESTALE;
        if (inside && error == ENOENT) return;
        item_->note(message(error, path));
    }

    // A folder that could not be opened: swapped, mounted on, gone, or unreadable.
    void notOpened(int parentFd, const std::string& name, const std::string& path, bool inside) {
        const int error = errno;
        if (error == EXDEV)
            item_->note(path + ": not removed, a file system is mounted there");
        else if (error == ELOOP || error == ENOTDIR || error == ESTALE)
            unlinkReplaced(parentFd, name, path, inside);
        else if (inside)
            noteUnlessGone(error, path);
        else
            item_->note(message(error, path));
    }

    std::shared_ptr<ItemRemoval> item_;
    std::string path_;
};

struct Removal {
    std::optional<std::string> failure;
    std::int64_t freedBytes = 0;
};

// Removes the item `name` of `parentFd`: a link or file itself, a folder with everything below it.
Removal removeItem(int parentFd, const std::string& name, const std::string& itemPath, WorkerPool* pool) {
    struct stat st {};
    struct stat parentSt {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(parentFd, &parentSt) != 0)
        return {itemPath + ": " + describe(errno), 0};
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name.c_str(), 0) != 0) return {itemPath + ": " + describe(errno), 0};
        return {std::nullopt, detail::allocatedBytes(st)};
    }
    if (st.st_dev != parentSt.st_dev) return {itemPath + ": not removed, it is on another file system", 0};
    auto item = std::make_shared<ItemRemoval>(st.st_dev, platform::mountID(parentFd), pool);
    FolderRemover(item, itemPath).run(parentFd, name, st, false);
    return {item->firstError(), item->freedBytes()};
}

// The place removal would act on and the root that holds it, when the guard accepts `url`.
struct Judged {
    guard::Location where;
    const guard::Root* root = nullptr;
};

std::optional<Judged> judge(const std::vector<guard::Root>& roots, const fs::path& url) {
    auto where = guard::locate(url);
    if (!where) return std::nullopt;
    const guard::Root* root = guard::accepts(roots, *where);
    if (!root) return std::nullopt;
    return Judged{std::move(*where), root};
}

// Removes a path the guard accepted, relative to its parent opened without following links.
Removal removeAccepted(const Judged& judged, const fs::path& url, WorkerPool* pool) {
    std::string problem;
    Fd parent = openParent(*judged.root, judged.where.parent, url.string(), problem);
    if (!parent) return {std::move(problem), 0};
    return removeItem(parent.get(), judged.where.name, url.string(), pool);
}

// Moves a path the guard accepted to the Trash, relative to the same parent a removal opens.
platform::Trashed trashAccepted(const Judged& judged, const fs::path& url, const CleanerEnvironment& env) {
    std::string problem;
    Fd parent = openParent(*judged.root, judged.where.parent, url.string(), problem);
    if (!parent) return {std::move(problem), {}};
    return platform::moveToTrash(parent.get(), judged.where.name, judged.where.path(), env);
}

}  // namespace

void Cleaner::assertSafe(const fs::path& url) const {
    if (!judge(guard::trustedRoots(env), url)) throw CleanerError::unsafePath(url);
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
            if (same == volumes_.end()) volumes_.push_back({space->mount, space->availableBytes, 0});
        }
        byFolder_.emplace(folder.native(), index);
        return index;
    }

    /// The volumes of `used`, read again now; a volume that can no longer be read is left out.
    std::vector<VolumeChange> after(const std::vector<bool>& used) const {
        std::vector<VolumeChange> out;
        for (std::size_t i = 0; i < volumes_.size(); ++i) {
            if (!used[i]) continue;
            if (const auto space = volumeSpace(volumes_[i].mount))
                out.push_back({volumes_[i].mount, volumes_[i].freeBefore, space->availableBytes});
        }
        return out;
    }

    std::size_t size() const { return volumes_.size(); }
    const fs::path& mountOf(std::size_t index) const { return volumes_[index].mount; }

private:
    std::unordered_map<std::string, std::optional<std::size_t>> byFolder_;
    std::vector<VolumeChange> volumes_;
};

}  // namespace

CleanReport Cleaner::clean(const std::vector<RuleScan>& scans, const std::atomic<bool>* stop) const {
    return clean(scans, CleanSteps{}, stop);
}

CleanReport Cleaner::clean(const std::vector<RuleScan>& scans, const CleanSteps& steps,
                           const std::atomic<bool>* stop) const {
    CleanReport report;
    const bool dryRun = settings.dryRun;
    const auto roots = guard::trustedRoots(env);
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
        // The application may have been opened since the scan: never clean under it.
        if (auto reason = blockedReason(env, scan.rule.blockedBy)) {
            report.skipped.push_back({scan.rule.id, *reason});
            continue;
        }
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
        if (!items[i]->runtimeID) judged[i] = judge(roots, items[i]->url);
        excluded[i] = judged[i] ? exclusions.coversPlace(judged[i]->where.path()) : exclusions.covers(items[i]->url);
        if (excluded[i]) judged[i].reset();
    }
    // The simulator tool deletes; everything else goes to the Trash when the user asked so.
    const auto trashes = [&](std::size_t i) { return settings.useTrash && !items[i]->runtimeID; };

    // Free space before the first removal, of every volume an item lies on.
    VolumeReadings readings;
    std::vector<std::optional<std::size_t>> volumeOf(items.size());
    if (!dryRun)
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (excluded[i] || trashes(i) || (!judged[i] && !items[i]->runtimeID)) continue;
            volumeOf[i] = readings.add(judged[i] ? fs::path(judged[i]->where.parent) : items[i]->url.parent_path());
        }

    struct Outcome {
        bool started = false;
        bool passedOver = false;  ///< the caller's steps chose to leave it
        std::optional<std::string> failure;
        std::int64_t freed = 0;
        bool trashed = false;
        fs::path trashedAs;
    };
    std::vector<Outcome> outcomes(items.size());
    const auto handle = [&](std::size_t i, WorkerPool* pool) {
        if (outcomes[i].passedOver || stopping()) return;  // not started: it stays as it is
        const CleanItem& item = *items[i];
        Outcome& out = outcomes[i];
        out.started = true;
        // A dry run and the simulator tool can only book what the scan measured; a real removal
        // books what it unlinked.
        out.freed = item.bytes;
        if (item.runtimeID) {
            if (dryRun) return;
            const auto result = env.simctl ? env.simctl({"runtime", "delete", *item.runtimeID}) : CommandResult{-1, {}};
            if (result.status != 0)
                out.failure = CleanerError::commandFailed("simctl runtime delete " + *item.runtimeID).what();
        } else if (!judged[i]) {
            out.failure = CleanerError::unsafePath(item.url).what();
        } else if (trashes(i)) {
            out.trashed = true;
            if (dryRun) return;
            auto moved = trashAccepted(*judged[i], item.url, env);
            out.failure = std::move(moved.failure);
            out.trashedAs = std::move(moved.trashedAs);
        } else if (!dryRun) {
            auto removal = removeAccepted(*judged[i], item.url, pool);
            out.failure = std::move(removal.failure);
            out.freed = removal.freedBytes;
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

    // Separate items of a step are removed at once on the pool, large ones split further inside;
    // the simulator tool, refusals, dry runs and overlapping items are handled here, in order.
    auto& pool = WorkerPool::shared();
    const auto overlaps = overlapping(judged);
    const auto run = [&](const std::vector<std::size_t>& batch) {
        std::atomic<std::size_t> finished{0};
        std::size_t submitted = 0;
        std::vector<std::size_t> here;
        for (std::size_t i : batch) {
            if (excluded[i]) continue;
            if (dryRun || !judged[i] || overlaps[i]) {
                here.push_back(i);
                continue;
            }
            ++submitted;
            pool.submit([&, i] {
                handle(i, &pool);
                finished.fetch_add(1, std::memory_order_acq_rel);
            });
        }
        for (std::size_t i : here)
            if (!overlaps[i]) handle(i, &pool);
        pool.helpUntil([&] { return finished.load(std::memory_order_acquire) == submitted; });
        for (std::size_t i : here)
            if (overlaps[i]) handle(i, &pool);
    };
    const auto partOf = [&](const std::vector<std::size_t>& batch) {
        CleanReport part;
        part.wasDryRun = dryRun;
        for (std::size_t i : batch) {
            const Outcome& out = outcomes[i];
            if (excluded[i]) {
                part.excluded.push_back(items[i]->url);
            } else if (out.passedOver) {
                continue;  // the caller chose to leave it: not part of this clean
            } else if (!out.started) {
                part.interrupted = true;
            } else if (out.failure) {
                part.failures.push_back({items[i]->url, *out.failure});
            } else if (out.trashed) {
                part.trashedBytes = saturatingAdd(part.trashedBytes, items[i]->bytes);
                part.trashed.push_back({items[i]->url, items[i]->bytes, out.trashedAs});
            } else {
                part.freedBytes = saturatingAdd(part.freedBytes, out.freed);
                part.removed.push_back(items[i]->url);
                if (items[i]->runtimeID && !dryRun) part.freedByTool = saturatingAdd(part.freedByTool, out.freed);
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
    for (std::size_t i = 0; i < items.size(); ++i)
        if (outcomes[i].started && volumeOf[i]) touched[*volumeOf[i]] = true;
    if (!dryRun) {
        report.volumes = readings.after(touched);
        // Bytes freed where no reading before and after exists cannot show in the disk's change.
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Outcome& out = outcomes[i];
            if (!out.started || out.failure || out.trashed || excluded[i] || items[i]->runtimeID) continue;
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
