#pragma once
// What the application entry decides before the model exists: live or demo environment, and the
// demo tree that lives as long as the run.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/Records.h"

namespace tarnwick {

/// The demo tree of one run, in a folder this value makes itself inside `parent`. Destroying the
/// value removes that folder with everything below it, and never any folder it did not make.
class DemoTree {
public:
    /// Makes a fresh "TarnwickDemo-XXXXXXXX" folder (never one that exists) and writes the demo
    /// tree at `scale` into it, nothing running and a new fake simulator tool. Throws
    /// std::runtime_error with the reason when that fails, after removing what it made.
    DemoTree(const std::filesystem::path& parent, std::int64_t scale);
    ~DemoTree();
    DemoTree(const DemoTree&) = delete;
    DemoTree& operator=(const DemoTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const ostrel::CleanerEnvironment& environment() const { return env_; }

private:
    void remove();

    std::filesystem::path root_;
    // The identity of the folder made, so that removal leaves alone whatever may have replaced it.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    ostrel::CleanerEnvironment env_;
};

struct StartupEnvironment {
    ostrel::CleanerEnvironment env;
    bool demoMode = false;
    /// In demo mode, why the demo tree could not be made; `env` then holds nothing to scan.
    std::optional<std::string> demoProblem;
    /// The demo tree `env` points at; removed when this goes.
    std::unique_ptr<DemoTree> demoTree;
};

/// True when an argument (the program path included) is exactly "--demo".
bool hasDemoFlag(const std::vector<std::string>& arguments);

/// An environment with nothing in it: every root an empty path (which the engine treats as
/// absent), nothing running, and a simulator tool that cannot be started (status -1).
ostrel::CleanerEnvironment emptyEnvironment();

/// The live environment, or with "--demo" a fresh demo tree at scale 40 inside `demoParent` (the
/// process's temporary folder when absent). A demo run never falls back to the live folders: when
/// the tree cannot be made, it gets emptyEnvironment() and the reason.
StartupEnvironment chooseEnvironment(const std::vector<std::string>& arguments,
                                     const std::optional<std::filesystem::path>& demoParent = std::nullopt);

}  // namespace tarnwick
