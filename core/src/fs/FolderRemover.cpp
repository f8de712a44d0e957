#include "fs/FolderRemover.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "fs/Descriptors.h"
#include "fs/DirStack.h"
#include "fs/DirStream.h"
#include "fs/SharedBlocks.h"
#include "ostrel/Saturating.h"
#include "ostrel/SystemCalls.h"
#include "platform/Platform.h"

namespace ostrel::detail {
namespace {

std::string describe(int error) { return std::strerror(error); }

// Names of a very wide folder go to idle workers in slices of this many.
constexpr std::size_t kSlice = 2048;

// Work is handed to another thread only while the descriptor budget has this many left: the new
// task needs descriptors of its own, and one thread can always finish the work alone.
constexpr int kHandOffReserve = 4;

// What every task of one item's removal shares: the item's own mount, which no task leaves, the
// bytes unlinked so far and the first problem met.
class ItemRemoval {
public:
    ItemRemoval(dev_t device, std::optional<std::uint64_t> mount, WorkerPool* pool, LinkLedger& links,
                platform::BlockSharing sharing, bool makeWritable = false)
        : device_(device), mount_(mount), pool_(pool), links_(links), makeWritable_(makeWritable) {
        if (sharing != platform::BlockSharing::none) sharing_ = std::make_unique<SharedTally>(sharing, true);
    }

    /// Gives the user write access to a folder of the item that lacks it (a cache a tool made
    /// read-only), so its entries can be removed. Only folders inside the item come here.
    void letWrite(int fd, const struct stat& st) const {
        if (makeWritable_ && st.st_uid == ::getuid() && (st.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmod(fd, static_cast<mode_t>((st.st_mode & 07777) | S_IRWXU));
    }

    /// Before entry `name` of `folderFd` is unlinked: the blocks of it that something else shares
    /// (0 on a volume that cannot share).
    std::int64_t sharedOf(int folderFd, const char* name, const struct stat& st) {
        return sharing_ ? sharing_->file(folderFd, name, st) : 0;
    }

    /// Books an entry other than a folder, unlinked after `st` was read, of which `shared` bytes
    /// stay on the disk.
    void unlinked(const struct stat& st, std::int64_t shared = 0) {
        const std::int64_t bytes = links_.unlinked(st);
        if (bytes == 0) return;
        const std::int64_t kept = std::min(shared, bytes);
        count(bytes - kept);
        addTo(shared_, kept);
    }

    dev_t device() const { return device_; }
    const std::optional<std::uint64_t>& mount() const { return mount_; }
    /// The pool that subtrees may be handed to; nullptr keeps everything on the calling thread.
    WorkerPool* pool() const { return pool_; }

    void note(std::string text) {
        std::lock_guard guard(lock_);
        if (!firstError_) firstError_ = std::move(text);
    }
    void count(std::int64_t bytes) { addTo(freed_, bytes); }
    std::optional<std::string> firstError() const {
        std::lock_guard guard(lock_);
        return firstError_;
    }
    std::int64_t freedBytes() const { return freed_.load(std::memory_order_relaxed); }
    /// What stayed on the disk: the shared blocks of the files unlinked, but those that came back
    /// when the last file holding them inside the item went.
    std::int64_t sharedBytes() const {
        const std::int64_t kept = shared_.load(std::memory_order_relaxed);
        return sharing_ ? std::max<std::int64_t>(kept - sharing_->returnedBytes(), 0) : kept;
    }

private:
    static void addTo(std::atomic<std::int64_t>& total, std::int64_t bytes) {
        std::int64_t seen = total.load(std::memory_order_relaxed);
        while (!total.compare_exchange_weak(seen, saturatingAdd(seen, bytes), std::memory_order_relaxed)) {
        }
    }

    dev_t device_;
    std::optional<std::uint64_t> mount_;
    WorkerPool* pool_;
    LinkLedger& links_;
    bool makeWritable_ = false;
    std::atomic<std::int64_t> freed_{0};
    std::atomic<std::int64_t> shared_{0};
    std::unique_ptr<SharedTally> sharing_;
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
            Fd fd = openChecked(parentFd, name, expected, opened, [] {});
            if (!fd) {
                notOpened(parentFd, name, path_, inside);
                return;
            }
            item_->letWrite(fd.get(), opened);
            bool ok = false;
            auto names = readNames(fd.get(), ok);
            if (!ok) item_->note(message(errno, path_));
            stack.push(std::move(fd), opened, "", std::move(names));
            levels.push_back({allocatedBytes(opened), nullptr});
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
                if (sys::unlinkat(holder, wasTop ? name.c_str() : folder.c_str(), AT_REMOVEDIR) == 0)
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
            Fd child = openChecked(frame.fd.get(), entry, st, opened, [&] { stack.shed(); });
            if (!child) {
                notOpened(frame.fd.get(), entry, pathOf(stack, entry), true);
                continue;
            }
            item_->letWrite(child.get(), opened);
            bool ok = false;
            auto names = readNames(child.get(), ok);
            if (!ok) item_->note(message(errno, pathOf(stack, entry)));
            std::string childName = entry;
            stack.push(std::move(child), opened, std::move(childName), std::move(names));
            levels.push_back({allocatedBytes(opened), nullptr});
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
        if (!pool || !pool->wantsWork() || DescriptorBudget::shared().left() < kHandOffReserve) return false;
        const int holder = ::fcntl(stack[stack.size() - 1].fd.get(), F_DUPFD_CLOEXEC, 0);
        if (holder < 0) return false;
        DescriptorBudget::shared().force();
        if (!level.pending) level.pending = std::make_shared<std::atomic<int>>(0);
        level.pending->fetch_add(1, std::memory_order_relaxed);
        pool->submit([item = item_, holder, name, st, path = pathOf(stack, name), pending = level.pending] {
            {
                const Fd parent(holder);
                FolderRemover(item, path).run(parent.get(), name, st, true);
            }
            DescriptorBudget::shared().give();
            pending->fetch_sub(1, std::memory_order_acq_rel);
        });
        return true;
    }

    // In a very wide folder, gives the last slice of the names still to do to an idle worker,
    // which removes those entries relative to a descriptor of its own for the folder.
    void handOffSlice(DirStack& stack, Level& level) {
        auto& frame = stack.top();
        WorkerPool* pool = item_->pool();
        if (!pool || frame.next % kSlice != 0 || frame.names.size() - frame.next < 2 * kSlice || !pool->wantsWork() ||
            DescriptorBudget::shared().left() < kHandOffReserve)
            return;
        const int holder = ::fcntl(frame.fd.get(), F_DUPFD_CLOEXEC, 0);
        if (holder < 0) return;
        DescriptorBudget::shared().force();
        const auto from = frame.names.end() - static_cast<std::ptrdiff_t>(kSlice);
        std::vector<std::string> slice(std::make_move_iterator(from), std::make_move_iterator(frame.names.end()));
        frame.names.erase(from, frame.names.end());
        if (!level.pending) level.pending = std::make_shared<std::atomic<int>>(0);
        level.pending->fetch_add(1, std::memory_order_relaxed);
        pool->submit([item = item_, holder, slice = std::move(slice), path = pathOf(stack, ""), pending = level.pending] {
            {
                const Fd folder(holder);
                FolderRemover(item, path).removeEntries(folder.get(), slice);
            }
            DescriptorBudget::shared().give();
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
            const std::int64_t shared = item_->sharedOf(folderFd, entry.c_str(), st);
            if (sys::unlinkat(folderFd, entry.c_str(), 0) == 0)
                item_->unlinked(st, shared);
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
    // When the process has no descriptor left, `shed` closes what this walk keeps only for speed
    // and the open is tried again: a lack of descriptors alone never fails the item.
    template <class Shed>
    Fd openChecked(int parentFd, const std::string& name, const struct stat& expected, struct stat& opened, Shed&& shed) {
        Fd fd(openPatiently([&] { return sys::openat(parentFd, name.c_str(), kOpenDirFlags); }, shed));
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
            if (sys::unlinkat(parentFd, name.c_str(), 0) == 0)
                item_->unlinked(now);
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

}  // namespace

// Removes the item `name` of `parentFd`: a link or file itself, a folder with everything below it.
std::int64_t LinkLedger::unlinked(const struct stat& st) {
    if (S_ISDIR(st.st_mode) || st.st_nlink <= 1) return allocatedBytes(st);
    std::lock_guard guard(lock_);
    auto& seen = seen_[{st.st_dev, st.st_ino}];
    if (seen.links == 0) seen.links = st.st_nlink;
    return ++seen.unlinked == seen.links ? allocatedBytes(st) : 0;
}

FileIdentity identityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::string> notExpectedEntry(int parentFd, const std::string& name, const std::string& itemPath,
                                            const FileIdentity& expected, struct stat& st) {
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return itemPath + ": " + describe(errno);
    if (identityOf(st) != expected)
        return itemPath + ": not removed, it is no longer the file or folder that was reviewed (replaced since)";
    return std::nullopt;
}

Removal removeEntry(int parentFd, const std::string& name, const std::string& itemPath, WorkerPool* pool,
                    LinkLedger& links, const std::optional<FileIdentity>& expected, ReadOnlyFolders readOnly) {
    struct stat st {};
    struct stat parentSt {};
    if (expected)
        if (auto problem = notExpectedEntry(parentFd, name, itemPath, *expected, st)) return {std::move(problem), 0};
    if ((!expected && ::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) || ::fstat(parentFd, &parentSt) != 0)
        return {itemPath + ": " + describe(errno), 0};
    // Decided once for the item: a volume that cannot share blocks is removed as before.
    const auto sharing = SharedTally::kindOf(parentFd);
    if (!S_ISDIR(st.st_mode)) {
        ItemRemoval file(st.st_dev, std::nullopt, nullptr, links, sharing);
        const std::int64_t shared = file.sharedOf(parentFd, name.c_str(), st);
        if (sys::unlinkat(parentFd, name.c_str(), 0) != 0) return {itemPath + ": " + describe(errno), 0};
        file.unlinked(st, shared);
        return {std::nullopt, file.freedBytes(), file.sharedBytes()};
    }
    if (st.st_dev != parentSt.st_dev) return {itemPath + ": not removed, it is on another file system", 0};
    auto item = std::make_shared<ItemRemoval>(st.st_dev, platform::mountID(parentFd), pool, links, sharing,
                                              readOnly == ReadOnlyFolders::makeWritable);
    FolderRemover(item, itemPath).run(parentFd, name, st, false);
    return {item->firstError(), item->freedBytes(), item->sharedBytes()};
}


}  // namespace ostrel::detail
