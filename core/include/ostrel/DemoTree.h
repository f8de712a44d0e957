#pragma once
// The demo tree of one run, for both front ends: a folder this value makes itself, with mkdir so
// that it is never one that was there before, and removes again only while it is still that folder.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>

#include "ostrel/Records.h"

namespace ostrel {

class DemoTree {
public:
    /// Makes a fresh "TarnwickDemo-XXXXXXXX" folder (0700) inside `parent` and writes the demo tree
    /// at `scale` into it, nothing running and a new fake simulator tool. Throws std::runtime_error
    /// with the reason (and the path) when that fails, after removing what it made.
    DemoTree(const std::filesystem::path& parent, std::int64_t scale);
    /// Removes the tree (see remove()).
    ~DemoTree();
    DemoTree(const DemoTree&) = delete;
    DemoTree& operator=(const DemoTree&) = delete;

    /// The folder made; the demo's home, temporary and scratch folders and its own store lie in it.
    const std::filesystem::path& root() const { return root_; }
    const CleanerEnvironment& environment() const { return env_; }

    /// Removes the folder with everything below it, once, and only while the path still names the
    /// folder made here (same device and inode, not a link): whatever took its place stays. Safe to
    /// call from another thread (a signal's) and more than once.
    void remove();

private:
    std::filesystem::path root_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    CleanerEnvironment env_;
    std::mutex removing_;
    bool removed_ = false;
};

}  // namespace ostrel
