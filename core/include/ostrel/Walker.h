#pragma once
// The one descriptor-based tree walker of the engine. It opens every folder relative to its
// parent's descriptor with O_NOFOLLOW, reads each entry's attributes with a single fstatat, never
// follows a symbolic link below the root, never enters a folder that something is mounted on
// (another file system, or a bind mount that keeps the device number), keeps a bounded number of
// descriptors open however deep the tree goes, and skips what it cannot read.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/stat.h>

#include "ostrel/Records.h"

namespace ostrel::walk {

enum class EntryKind { file, directory, symlink, other, unknown /* attributes unreadable */ };

class Cursor;

/// One visited entry. Valid only during the visit call.
struct Entry {
    std::string_view name;
    EntryKind kind = EntryKind::unknown;
    std::int64_t allocatedBytes = 0;  ///< st_blocks * 512; 0 when unreadable
    std::optional<TimePoint> modified;  ///< content-modification time; empty when unreadable
    int depth = 1;  ///< 1 for a direct child of the root

    /// The entry's full path (root joined with the names leading to it). Built on demand only.
    std::filesystem::path path() const;

    const Cursor* cursor = nullptr;
};

enum class Action {
    proceed,  ///< go on, descending into this entry when it is a folder
    prune,    ///< do not descend into this entry
    stop,     ///< end the whole walk now
};

/// Visits everything below `root` depth-first: a folder's entries come before the next sibling's.
/// A symbolic link at `root` itself is followed; the root is not visited. Returns false only when
/// the walk could not start (root missing, unreadable or not a folder).
bool visit(const std::filesystem::path& root, const std::function<Action(const Entry&)>& visitor);

/// Total allocated bytes of everything below `root` (root's own entry excluded), with large trees
/// split across the shared worker pool: what removing it all would free, so a file with several
/// links counts once, and only when all its links lie below `root`, and on a volume that shares
/// blocks (btrfs, XFS, APFS) the blocks a file shares with others do not count. Empty when the
/// walk could not start.
std::optional<std::int64_t> measureTree(const std::filesystem::path& root);

/// What one measuring walk that watches for recent use found below a root.
struct TreeSurvey {
    /// Some entry below the root was modified after the cutoff; the walk stopped there, so
    /// `bytes` is not known.
    bool recent = false;
    std::int64_t bytes = 0;  ///< what measureTree gives, when nothing was recent
    /// When something below the root was last used, when nothing was recent: the latest lastUse
    /// of any entry (ns since 1970; 0 for an empty folder).
    std::int64_t newestUse = 0;
    /// On a volume that shares blocks: the bytes below the root that other files or snapshots
    /// share, each shared span once however many files inside hold it. Not part of `bytes`.
    std::int64_t sharedBytes = 0;
};

/// The latest of the modification, status-change and (for what is not a folder, whose access time
/// every listing moves) access times of one entry, in ns since 1970: what "last used" means
/// wherever something is judged least recently used.
std::int64_t lastUse(const struct ::stat& st);

/// measureTree that also looks at every entry's modification time and stops at the first one
/// later than `cutoffNanos` (nanoseconds since the epoch): one walk answers both "is anything
/// here in use" and "what would removing it free". Empty when the walk could not start, or when
/// `stop` read true before it finished (every thread of the walk looks at it before each entry).
std::optional<TreeSurvey> surveyTree(const std::filesystem::path& root, std::int64_t cutoffNanos,
                                     const std::atomic<bool>* stop = nullptr);

/// What an item holds, as far as any change inside it shows: every entry added or removed, every
/// byte allocated or freed, and every file rewritten, touched, renamed or replaced (each of which
/// sets the entry's status-change time, which nobody can set back).
struct TreeFingerprint {
    FileIdentity identity;          ///< the item's own entry
    std::int64_t entries = 0;       ///< the item's own entry and every entry below it
    std::int64_t bytes = 0;         ///< their allocated bytes (a linked file once, as measureTree)
    std::int64_t newestChange = 0;  ///< the latest status-change time among them, ns since 1970
    bool operator==(const TreeFingerprint&) const = default;
};

/// The fingerprint of the entry at `path` (a link there is not followed: it is the entry) and, for
/// a folder, of everything below it on its mount, in one measuring walk. Empty when nothing is
/// there or it cannot be opened.
std::optional<TreeFingerprint> fingerprintTree(const std::filesystem::path& path);

}  // namespace ostrel::walk
