#include "ostrel/Walker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "fs/Descriptors.h"
#include "fs/DirStack.h"
#include "ostrel/Saturating.h"
#include "fs/DirStream.h"
#include "fs/FolderRemover.h"
#include "fs/SharedBlocks.h"
#include "fs/WorkerPool.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace detail {

std::vector<std::string> readNames(int fd, bool& ok) {
    std::vector<std::string> names;
    ok = forEachName(fd, [&](std::string_view name, bool) { names.emplace_back(name); });
    return names;
}

}  // namespace detail

namespace walk {

using detail::DirStack;
using detail::Fd;

class Cursor {
public:
    fs::path root;
    const DirStack* stack = nullptr;

    fs::path pathOf(std::string_view name) const {
        fs::path p = root;
        for (std::size_t i = 1; i < stack->size(); ++i) p /= (*stack)[i].name;
        return p / std::string(name);
    }
};

fs::path Entry::path() const { return cursor ? cursor->pathOf(name) : fs::path(std::string(name)); }

namespace {

EntryKind kindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return EntryKind::file;
    if (S_ISDIR(st.st_mode)) return EntryKind::directory;
    if (S_ISLNK(st.st_mode)) return EntryKind::symlink;
    return EntryKind::other;
}

// A walk stays on the mount of its root: a folder below it with another mount on it (another
// file system, or a bind mount that keeps the device number) is neither entered nor counted.
struct Mount {
    dev_t device = 0;
    std::optional<std::uint64_t> id;

    static Mount of(int fd, const struct stat& st) { return {st.st_dev, platform::mountID(fd)}; }
    bool holds(int fd, const struct stat& st) const {
        return st.st_dev == device && (!id || platform::mountID(fd) == id);
    }
};

// Opens the walk's root, following a link at the root itself, and reads its names.
bool openRoot(const fs::path& root, DirStack& stack, Mount& mount) {
    Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) return false;
    mount = Mount::of(fd.get(), st);
    bool ok = false;
    auto names = detail::readNames(fd.get(), ok);
    stack.push(std::move(fd), st, "", std::move(names));
    return true;
}

}  // namespace

bool visit(const fs::path& root, const std::function<Action(const Entry&)>& visitor) {
    DirStack stack;
    Mount mount;
    if (!openRoot(root, stack, mount)) return false;
    Cursor cursor{root, &stack};

    while (!stack.empty()) {
        auto& frame = stack.top();
        if (frame.next == frame.names.size()) {
            if (!stack.pop()) break;
            continue;
        }
        const std::string& name = frame.names[frame.next++];
        struct stat st {};
        Entry entry;
        entry.name = name;
        entry.depth = static_cast<int>(stack.size());
        entry.cursor = &cursor;
        const bool statted = ::fstatat(frame.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (statted) {
            entry.kind = kindOf(st);
            entry.allocatedBytes = detail::allocatedBytes(st);
            entry.modified = detail::modificationTime(st);
        }
        const Action action = visitor(entry);
        if (action == Action::stop) break;
        if (action == Action::prune || entry.kind != EntryKind::directory) continue;

        Fd child(detail::openPatiently([&] { return ::openat(frame.fd.get(), name.c_str(), detail::kOpenDirFlags); },
                                       [&] { stack.shed(); }));
        struct stat opened {};
        if (!child || ::fstat(child.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
            !mount.holds(child.get(), opened))
            continue;  // unreadable, replaced since it was looked at, or a mount point: skip it
        bool ok = false;
        auto names = detail::readNames(child.get(), ok);
        stack.push(std::move(child), opened, name, std::move(names));
    }
    return true;
}

namespace {

std::int64_t nanosecondsOf(TimePoint time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// A folder's access time moves whenever anyone lists it, this program's own scans included, so
// only the access time of what is not a folder counts as use.
std::int64_t lastUseNanos(const struct stat& st) {
    const std::int64_t changed = std::max(nanosecondsOf(detail::modificationTime(st)), nanosecondsOf(detail::changeTime(st)));
    return S_ISDIR(st.st_mode) ? changed : std::max(changed, nanosecondsOf(detail::accessTime(st)));
}

// Regular files of one folder whose extents are still to be read. They go to threads with
// descriptor tables of their own in groups of this many, so that the walk goes on meanwhile and a
// wide folder is read by several of them.
constexpr std::size_t kExtentBatch = 64;

struct ExtentBatch {
    std::vector<std::string> names;
    std::vector<struct stat> stats;
};

// Work goes to another thread only while the descriptor budget has this many left (see
// FolderRemover): one thread can always finish a measurement alone.
constexpr int kHandOffReserve = 4;

// One measurement split across the pool: the sum of every task's own total. A file with several
// links counts once, and only when every link lies inside the measured tree: a removal frees its
// blocks with the last link and not before.
struct Measurement {
    std::atomic<std::int64_t> total{0};
    std::atomic<int> pending{0};
    Mount mount;
    /// Entries modified after this end the walk (none with the largest value).
    std::int64_t cutoff = std::numeric_limits<std::int64_t>::max();
    std::atomic<bool> recent{false};
    /// The caller's Cancel, when it has one: ends the walk like a recent entry does.
    const std::atomic<bool>* cancel = nullptr;
    /// Set for a fingerprint: every entry is counted and its change time kept.
    bool fingerprint = false;
    std::atomic<std::int64_t> entries{0};
    std::atomic<std::int64_t> newestChange{0};
    /// The latest access, modification or status change of any entry met (see TreeSurvey).
    std::atomic<std::int64_t> newestUse{0};
    /// Set on a volume that shares blocks: a file's shared bytes are not what removing it frees.
    std::unique_ptr<detail::SharedTally> sharing;
    /// Batches of extents handed off and not yet read; their files' shared bytes leave `total`
    /// as each is read.
    std::atomic<int> reading{0};

    bool stopped() const {
        return recent.load(std::memory_order_relaxed) || (cancel && cancel->load(std::memory_order_relaxed));
    }
    bool cancelled() const { return cancel && cancel->load(std::memory_order_acquire); }

    /// Notes an entry modified after the cutoff; true when the walk is to stop.
    bool seen(const struct stat& st) {
        if (cutoff == std::numeric_limits<std::int64_t>::max()) return false;
        const auto nanos =
            std::chrono::duration_cast<std::chrono::nanoseconds>(detail::modificationTime(st).time_since_epoch()).count();
        if (nanos <= cutoff) return stopped();
        recent.store(true, std::memory_order_relaxed);
        return true;
    }

    /// The bytes to add for entry `name` of folder `fd` now; a linked file's are added at the end,
    /// if at all. With `later`, a file whose extents are to be read goes there, and its shared
    /// bytes are taken off when the batch is read.
    std::int64_t account(int fd, const char* name, const struct stat& st, ExtentBatch* later = nullptr) {
        if (fingerprint) note(st);
        raise(newestUse, lastUseNanos(st));
        if (S_ISDIR(st.st_mode)) return detail::allocatedBytes(st);
        if (st.st_nlink <= 1 && sharing && later && S_ISREG(st.st_mode) && st.st_blocks > 0) {
            later->names.emplace_back(name);
            later->stats.push_back(st);
            return detail::allocatedBytes(st);
        }
        if (st.st_nlink <= 1) return detail::allocatedBytes(st) - (sharing ? sharing->file(fd, name, st) : 0);
        {
            std::lock_guard guard(lock);
            auto& seen = linked[{st.st_dev, st.st_ino}];
            seen.links = st.st_nlink;
            if (seen.met++ > 0) return 0;
        }
        // A linked file's spans are read at its first name only.
        const std::int64_t own = detail::allocatedBytes(st) - (sharing ? sharing->file(fd, name, st) : 0);
        std::lock_guard guard(lock);
        linked[{st.st_dev, st.st_ino}].bytes = own;
        return 0;
    }

    /// Counts an entry of a fingerprint and keeps the latest change time.
    void note(const struct stat& st) {
        entries.fetch_add(1, std::memory_order_relaxed);
        raise(newestChange, nanosecondsOf(detail::changeTime(st)));
    }

    static void raise(std::atomic<std::int64_t>& newest, std::int64_t value) {
        std::int64_t seen = newest.load(std::memory_order_relaxed);
        while (value > seen && !newest.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
        }
    }

    /// The linked files all of whose links were met.
    std::int64_t linkedInside() {
        std::lock_guard guard(lock);
        std::int64_t sum = 0;
        for (const auto& [key, seen] : linked)
            if (seen.met >= seen.links) sum = saturatingAdd(sum, seen.bytes);
        return sum;
    }

    struct Seen {
        nlink_t links = 0;
        nlink_t met = 0;
        std::int64_t bytes = 0;
    };
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, Seen> linked;
};

void measureFrom(const std::shared_ptr<Measurement>& m, Fd rootFd);

void addTo(std::atomic<std::int64_t>& total, std::int64_t sum);

// Reads the extents of a batch of folder `fd`'s files apart from the walk, which need not wait.
void readLater(const std::shared_ptr<Measurement>& m, int fd, ExtentBatch& batch) {
    if (batch.names.empty()) return;
    m->reading.fetch_add(1, std::memory_order_relaxed);
    platform::runWithOwnDescriptors(fd, [m, batch = std::exchange(batch, {})](int folder) {
        std::int64_t shared = 0;
        // A folder that could not be passed on is unreadable: its files count as their own.
        for (std::size_t i = 0; folder >= 0 && i < batch.names.size() && !m->stopped(); ++i)
            shared = saturatingAdd(shared, m->sharing->file(folder, batch.names[i].c_str(), batch.stats[i]));
        addTo(m->total, -shared);
        if (m->reading.fetch_sub(1, std::memory_order_acq_rel) == 1) m->reading.notify_all();
    });
}

// Counts the entry and, where the batch is full, hands it off.
std::int64_t accountBatched(const std::shared_ptr<Measurement>& m, int fd, const char* name, const struct stat& st,
                            ExtentBatch& batch) {
    const std::int64_t bytes = m->account(fd, name, st, &batch);
    if (batch.names.size() >= kExtentBatch) readLater(m, fd, batch);
    return bytes;
}

void spawn(const std::shared_ptr<Measurement>& m, Fd fd) {
    m->pending.fetch_add(1, std::memory_order_relaxed);
    auto task = [m, raw = fd.release()] {
        measureFrom(m, Fd(raw));
        m->pending.fetch_sub(1, std::memory_order_acq_rel);
    };
    detail::WorkerPool::shared().submit(std::move(task));
}

void addTo(std::atomic<std::int64_t>& total, std::int64_t sum) {
    std::int64_t seen = total.load(std::memory_order_relaxed);
    while (!total.compare_exchange_weak(seen, saturatingAdd(seen, sum), std::memory_order_relaxed)) {
    }
}

// Names of a very wide folder go to idle workers in slices of this many.
constexpr std::size_t kSlice = 2048;

// Stats a slice of one folder's names, measures the subfolders among them and adds it all up.
void statSlice(const std::shared_ptr<Measurement>& m, int folderFd, const std::vector<std::string>& names) {
    std::int64_t sum = 0;
    ExtentBatch batch;
    for (const auto& name : names) {
        struct stat st {};
        if (m->stopped()) break;
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (m->seen(st)) break;
        sum += accountBatched(m, folderFd, name.c_str(), st, batch);
        if (!S_ISDIR(st.st_mode)) continue;
        Fd child(::openat(folderFd, name.c_str(), detail::kOpenDirFlags));
        if (child) measureFrom(m, std::move(child));
    }
    readLater(m, folderFd, batch);
    addTo(m->total, sum);
}

// The same on a worker of its own, with a descriptor of its own for the folder.
void spawnSlice(const std::shared_ptr<Measurement>& m, int folderFd, std::vector<std::string> names) {
    const int own = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return statSlice(m, folderFd, names);
    m->pending.fetch_add(1, std::memory_order_relaxed);
    detail::WorkerPool::shared().submit([m, own, names = std::move(names)] {
        const Fd folder(own);
        statSlice(m, folder.get(), names);
        m->pending.fetch_sub(1, std::memory_order_acq_rel);
    });
}

// Reads one folder: adds every entry's allocated size and returns the names of its subfolders.
// In a very wide folder, slices of names go to idle workers instead of being statted here.
std::vector<std::string> sumFolder(const std::shared_ptr<Measurement>& m, int fd, std::int64_t& sum) {
    auto& pool = detail::WorkerPool::shared();
    std::vector<std::string> subfolders;
    std::vector<std::string> slice;
    ExtentBatch batch;
    std::size_t count = 0;
    detail::forEachName(fd, [&](std::string_view name, bool) {
        if (m->stopped()) return;
        if (!slice.empty() ||
            (++count % kSlice == 0 && pool.wantsWork() && detail::DescriptorBudget::shared().left() >= kHandOffReserve)) {
            slice.emplace_back(name);
            if (slice.size() == kSlice) spawnSlice(m, fd, std::exchange(slice, {}));
            return;
        }
        struct stat st {};
        // The name is NUL-terminated inside the read buffer, so it can be passed on as is.
        if (::fstatat(fd, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0 || m->seen(st)) return;
        sum += accountBatched(m, fd, name.data(), st, batch);
        if (S_ISDIR(st.st_mode)) subfolders.emplace_back(name);
    });
    for (const auto& name : slice) {
        struct stat st {};
        if (m->stopped()) break;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || m->seen(st)) continue;
        sum += accountBatched(m, fd, name.c_str(), st, batch);
        if (S_ISDIR(st.st_mode)) subfolders.push_back(name);
    }
    readLater(m, fd, batch);
    return subfolders;
}

void measureFrom(const std::shared_ptr<Measurement>& m, Fd rootFd) {
    auto& pool = detail::WorkerPool::shared();
    std::int64_t sum = 0;
    DirStack stack;
    {
        struct stat st {};
        if (::fstat(rootFd.get(), &st) != 0 || !m->mount.holds(rootFd.get(), st)) return;
        auto subfolders = sumFolder(m, rootFd.get(), sum);
        stack.push(std::move(rootFd), st, "", std::move(subfolders));
    }
    while (!stack.empty() && !m->stopped()) {
        auto& frame = stack.top();
        if (frame.next == frame.names.size()) {
            if (!stack.pop()) break;
            continue;
        }
        const std::string& name = frame.names[frame.next++];
        Fd child(detail::openPatiently([&] { return ::openat(frame.fd.get(), name.c_str(), detail::kOpenDirFlags); },
                                       [&] { stack.shed(); }));
        if (!child) continue;
        // The last subfolder of a folder is always walked here: handing every small folder to
        // another thread costs more in waking it than the folder takes to read.
        if (frame.next < frame.names.size() && pool.wantsWork() &&
            detail::DescriptorBudget::shared().left() >= kHandOffReserve) {
            spawn(m, std::move(child));
            continue;
        }
        struct stat st {};
        if (::fstat(child.get(), &st) != 0 || !m->mount.holds(child.get(), st)) continue;
        auto subfolders = sumFolder(m, child.get(), sum);
        stack.push(std::move(child), st, name, std::move(subfolders));
    }
    // Each task's sum is its own; adding them up must not wrap either.
    addTo(m->total, sum);
}

}  // namespace

std::optional<TreeSurvey> surveyTree(const fs::path& root, std::int64_t cutoffNanos, const std::atomic<bool>* stop) {
    Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) return std::nullopt;
    auto m = std::make_shared<Measurement>();
    m->mount = Mount::of(fd.get(), st);
    m->cutoff = cutoffNanos;
    m->cancel = stop;
    // Decided once for the tree: a volume that cannot share blocks is read as before.
    if (const auto kind = detail::SharedTally::kindOf(fd.get()); kind != platform::BlockSharing::none)
        m->sharing = std::make_unique<detail::SharedTally>(kind);
    measureFrom(m, std::move(fd));
    detail::WorkerPool::shared().helpUntil([&] { return m->pending.load(std::memory_order_acquire) == 0; });
    // The walk is over, so no batch is handed off any more: wait for those still being read.
    for (int left = m->reading.load(std::memory_order_acquire); left != 0; left = m->reading.load(std::memory_order_acquire))
        m->reading.wait(left, std::memory_order_acquire);
    // A walk cut short by Cancel knows neither the size nor whether anything was recent.
    if (m->cancelled()) return std::nullopt;
    if (m->stopped()) return TreeSurvey{true, 0};
    return TreeSurvey{false, saturatingAdd(m->total.load(), m->linkedInside()), m->newestUse.load(),
                      m->sharing ? m->sharing->sharedBytes() : 0};
}

std::optional<TreeFingerprint> fingerprintTree(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd) {
        // A file or a link is an entry of its own; anything else that cannot be opened is unknown.
        if ((errno != ENOTDIR && errno != ELOOP) || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            return std::nullopt;
        return TreeFingerprint{detail::identityOf(st), 1, detail::allocatedBytes(st), nanosecondsOf(detail::changeTime(st))};
    }
    if (::fstat(fd.get(), &st) != 0) return std::nullopt;
    auto m = std::make_shared<Measurement>();
    m->mount = Mount::of(fd.get(), st);
    m->fingerprint = true;
    m->note(st);
    measureFrom(m, std::move(fd));
    detail::WorkerPool::shared().helpUntil([&] { return m->pending.load(std::memory_order_acquire) == 0; });
    const std::int64_t bytes = saturatingAdd(detail::allocatedBytes(st), saturatingAdd(m->total.load(), m->linkedInside()));
    return TreeFingerprint{detail::identityOf(st), m->entries.load(), bytes, m->newestChange.load()};
}

std::int64_t lastUse(const struct stat& st) { return lastUseNanos(st); }

std::optional<std::int64_t> measureTree(const fs::path& root) {
    const auto survey = surveyTree(root, std::numeric_limits<std::int64_t>::max());
    if (!survey) return std::nullopt;
    return survey->bytes;
}

}  // namespace walk
}  // namespace ostrel
