#include "shell/Startup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "ostrel/DemoFixture.h"

namespace fs = std::filesystem;

namespace tarnwick {

namespace {

std::string describe(const std::error_code& code, const fs::path& path) {
    return path.empty() ? code.message() : code.message() + " (" + path.string() + ")";
}

std::string reasonOf(const std::exception& error) {
    if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&error))
        return describe(fsError->code(), fsError->path1());
    return error.what();
}

}  // namespace

DemoTree::DemoTree(const fs::path& parent, std::int64_t scale) {
    // mkdir fails on a name that exists, so the folder removed at the end is always one made here.
    for (int attempt = 0; root_.empty(); ++attempt) {
        const fs::path candidate = parent / ostrel::DemoFixture::defaultRoot().filename();
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            root_ = candidate;
        } else if (errno != EEXIST) {
            throw std::runtime_error(describe(std::error_code(errno, std::generic_category()), candidate));
        } else if (attempt == 7) {
            throw std::runtime_error("no fresh folder name in " + parent.string());
        }
    }
    struct stat st {};
    if (::lstat(root_.c_str(), &st) != 0) {
        const std::error_code code(errno, std::generic_category());
        ::rmdir(root_.c_str());
        throw std::runtime_error(describe(code, root_));
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    try {
        env_ = ostrel::DemoFixture::make(root_, scale, [](const std::string&) { return false; },
                                         std::make_shared<ostrel::FakeSimctl>())
                   .env;
        // The fixture's own settings are not applied: the stored ones stay in force.
    } catch (const std::exception& error) {
        remove();
        throw std::runtime_error(reasonOf(error));
    }
}

DemoTree::~DemoTree() { remove(); }

void DemoTree::remove() {
    // Only the folder made by this value: not a link, nothing put in its place since.
    struct stat st {};
    if (::lstat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != device_ || st.st_ino != inode_)
        return;
    // The engine's guarded removal is for the user's caches; a tree this process wrote itself needs
    // no guard. Another pass catches entries that a scan or clean still running was touching.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::error_code error;
        fs::remove_all(root_, error);
        if (!error) return;
    }
}

bool hasDemoFlag(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--demo") != arguments.end();
}

ostrel::CleanerEnvironment emptyEnvironment() {
    ostrel::CleanerEnvironment env;
    env.now = std::chrono::system_clock::now();
    env.isRunning = [](const std::string&) { return false; };
    env.simctl = [](const std::vector<std::string>&) { return ostrel::CommandResult{-1, {}}; };
    return env;
}

StartupEnvironment chooseEnvironment(const std::vector<std::string>& arguments,
                                     const std::optional<fs::path>& demoParent) {
    StartupEnvironment startup;
    startup.demoMode = hasDemoFlag(arguments);
    if (!startup.demoMode) {
        startup.env = ostrel::CleanerEnvironment::live();
        return startup;
    }
    try {
        const fs::path parent = demoParent ? *demoParent : ostrel::DemoFixture::defaultRoot().parent_path();
        startup.demoTree = std::make_unique<DemoTree>(parent, 40);
        startup.env = startup.demoTree->environment();
    } catch (const std::exception& error) {
        // A demo run must never reach the user's own files.
        startup.env = emptyEnvironment();
        startup.demoProblem = error.what();
    }
    return startup;
}

}  // namespace tarnwick
