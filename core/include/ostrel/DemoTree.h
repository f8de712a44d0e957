#pragma once
// The demo tree of one run, for both front ends: a folder this value makes itself, with mkdir so
// that it is never one that was there before, and removes again only while it is still that folder.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

#include "ostrel/Records.h"

namespace ostrel {

/// The folder made for a demo tree, as it was made: its path and identity.
struct DemoFolder {
    std::filesystem::path root;
    dev_t device = 0;
    ino_t inode = 0;
    /// Removes the folder with everything below it while the path still names this folder (same
    /// device and inode, not a link): whatever took its place stays. Does nothing when it is gone.
    void remove() const;
};

class DemoTree {
public:
    /// Makes a fresh "TarnwickDemo-XXXXXXXX" folder (0700) inside `parent`, tells `made` (for
    /// example to remove it on a signal while the tree is written), and writes the demo tree at
    /// `scale` into it, nothing running and a new fake simulator tool. Throws std::runtime_error
    /// with the reason (and the path) when that fails, after removing what it made.
    DemoTree(const std::filesystem::path& parent, std::int64_t scale,
             const std::function<void(const DemoFolder&)>& made = {});
    /// Removes the tree (see remove()).
    ~DemoTree();
    DemoTree(const DemoTree&) = delete;
    DemoTree& operator=(const DemoTree&) = delete;

    /// The folder made; the demo's home, temporary and scratch folders and its own store lie in it.
    const std::filesystem::path& root() const { return folder_.root; }
    const DemoFolder& folder() const { return folder_; }
    const CleanerEnvironment& environment() const { return env_; }

    /// The folder's remove(), once. Safe to call from another thread and more than once.
    void remove();

private:
    DemoFolder folder_;
    CleanerEnvironment env_;
    std::mutex removing_;
    bool removed_ = false;
};

}  // namespace ostrel
