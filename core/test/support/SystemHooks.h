#pragma once
// What tests need of the system that only some systems can do: dropping root's rights to ignore
// file modes, mounting a small scratch file system, watching a folder for a removal. Each system
// has its own implementation beside this header; where a system cannot, the call says so and the
// test skips.

#include <filesystem>
#include <string>

namespace ostrel::test {

/// Gives up, for this process and what it executes, the rights that let root ignore file modes
/// and owners. Call in a child between fork and exec. False when they could not be dropped.
bool dropOverrideRights();

/// Mounts a fresh 64 MiB file system on the existing folder `folder`. False where that cannot be
/// done (not root, or a system without tmpfs).
bool mountSmallVolume(const std::filesystem::path& folder);

/// Detaches what mountSmallVolume mounted on `folder`.
void unmountSmallVolume(const std::filesystem::path& folder);

/// Sees entries leave a folder as soon as the system reports it.
class RemovalWatch {
public:
    /// Starts watching `folder`; ok() is false when the system refused.
    explicit RemovalWatch(const std::filesystem::path& folder);
    ~RemovalWatch();
    RemovalWatch(const RemovalWatch&) = delete;
    RemovalWatch& operator=(const RemovalWatch&) = delete;

    bool ok() const { return fd_ >= 0; }

    /// Blocks until the entry `name` has been removed from the folder or renamed out of it.
    /// False when watching failed.
    bool waitForRemovalOf(const std::string& name);

private:
    std::filesystem::path folder_;
    int fd_ = -1;
    int folderFd_ = -1;  ///< where the system watches through a descriptor of the folder
};

}  // namespace ostrel::test
