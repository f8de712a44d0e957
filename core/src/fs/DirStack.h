#pragma once
// The path from a walk's root down to the folder being read, one frame per level, holding at
// most a fixed number of open descriptors however deep the tree goes, and beyond the two a walk
// needs only as many as the process's descriptor budget grants. Deeper than that, the oldest
// descriptors are closed; each is reopened through ".." on the way back up and checked to
// be the very folder it was (device and inode), so a tree moved during the walk is never mistaken
// for the one that was entered.

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "fs/Descriptors.h"
#include "fs/DirStream.h"

namespace ostrel::detail {

class DirStack {
public:
    struct Frame {
        Fd fd;
        dev_t dev = 0;
        ino_t ino = 0;
        std::string name;                ///< name inside the parent frame ("" for the root)
        std::vector<std::string> names;  ///< the folder's entries, in listing order
        std::size_t next = 0;            ///< index of the next entry to handle
    };

    explicit DirStack(std::size_t maxOpen = 24) : maxOpen_(maxOpen < 2 ? 2 : maxOpen) {}
    ~DirStack() { DescriptorBudget::shared().give(static_cast<int>(open_)); }
    DirStack(const DirStack&) = delete;
    DirStack& operator=(const DirStack&) = delete;

    /// Takes an open folder descriptor and its stat; closes the oldest descriptor beyond the bound.
    void push(Fd fd, const struct stat& st, std::string name, std::vector<std::string> names) {
        frames_.push_back(Frame{std::move(fd), st.st_dev, st.st_ino, std::move(name), std::move(names), 0});
        ++open_;
        auto& budget = DescriptorBudget::shared();
        if (open_ <= kNeeded) {
            budget.force();
            return;
        }
        if (open_ <= maxOpen_ && budget.tryTake()) return;
        budget.force();
        closeOldest();
    }

    /// Drops the top frame and makes sure the new top's descriptor is open. False when the parent
    /// could not be reopened as the same folder; the stack is then emptied.
    bool pop() {
        Frame child = std::move(frames_.back());
        frames_.pop_back();
        if (frames_.empty() || frames_.back().fd) {
            release(1);
            if (frames_.empty()) lowestOpen_ = 0;
            return true;
        }
        Frame& parent = frames_.back();
        Fd up(openPatiently([&] { return ::openat(child.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }, [] {}));
        struct stat st {};
        if (!up || ::fstat(up.get(), &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) {
            frames_.clear();
            lowestOpen_ = 0;
            release(open_);
            return false;
        }
        parent.fd = std::move(up);  // in place of the child's, which closes now
        lowestOpen_ = frames_.size() - 1;
        return true;
    }

    /// Closes every descriptor but the top one, for when the process has none left to open.
    void shed() {
        while (open_ > 1) closeOldest();
    }

    bool empty() const { return frames_.empty(); }
    std::size_t size() const { return frames_.size(); }
    Frame& top() { return frames_.back(); }
    const Frame& operator[](std::size_t i) const { return frames_[i]; }

private:
    // A walk always holds a folder and the child it opens; more come from the budget.
    static constexpr std::size_t kNeeded = 2;

    void closeOldest() {
        frames_[lowestOpen_++].fd.reset();
        release(1);
    }
    void release(std::size_t count) {
        open_ -= count;
        DescriptorBudget::shared().give(static_cast<int>(count));
    }

    std::vector<Frame> frames_;
    std::size_t lowestOpen_ = 0;
    std::size_t open_ = 0;  // frames from lowestOpen_ up, all open, each taken from the budget
    std::size_t maxOpen_;
};

}  // namespace ostrel::detail
