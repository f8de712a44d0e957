#pragma once
// The demo tree of one command run: built in a fresh folder of the temporary folder and removed
// again when the run ends, also when it is interrupted, so that no run leaves gigabytes behind.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "ostrel/DemoFixture.h"

namespace quillmere {

class DemoTree {
public:
    /// Builds the tree at `scale` with a fresh fake simulator tool; nothing is reported running.
    /// Throws std::runtime_error (with the file system's message) when the tree cannot be built;
    /// whatever was written by then is removed first.
    explicit DemoTree(std::int64_t scale);
    /// Removes the folder this value created, with everything below it.
    ~DemoTree();
    DemoTree(const DemoTree&) = delete;
    DemoTree& operator=(const DemoTree&) = delete;

    const ostrel::CleanerEnvironment& environment() const { return made_.env; }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    ostrel::DemoFixture::Made made_;
};

}  // namespace quillmere
