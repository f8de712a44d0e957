#include "ostrel/DemoTree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "ostrel/DemoFixture.h"

namespace fs = std::filesystem;

namespace ostrel {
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

void DemoFolder::remove() const {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != device || st.st_ino != inode) return;
    // The engine's guarded removal is for the user's caches; a tree this process wrote itself needs
    // no guard. Another pass catches entries that a scan or clean still running was touching.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::error_code error;
        fs::remove_all(root, error);
        if (!error) return;
    }
}

DemoTree::DemoTree(const fs::path& parent, std::int64_t scale, const std::function<void(const DemoFolder&)>& made) {
    fs::path& root_ = folder_.root;
    // mkdir fails on a name that exists, so the folder removed at the end is always one made here.
    for (int attempt = 0; root_.empty(); ++attempt) {
        const fs::path candidate = parent / DemoFixture::defaultRoot().filename();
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
    folder_.device = st.st_dev;
    folder_.inode = st.st_ino;
    try {
        if (made) made(folder_);
        // The fixture's own settings are not applied: the demo's store holds the settings in force.
        env_ = DemoFixture::make(root_, scale, [](const std::string&) { return false; }, std::make_shared<FakeSimctl>())
                   .env;
    } catch (const std::exception& error) {
        remove();
        throw std::runtime_error(reasonOf(error));
    }
}

DemoTree::~DemoTree() { remove(); }

void DemoTree::remove() {
    std::lock_guard guard(removing_);
    if (removed_) return;
    removed_ = true;
    folder_.remove();
}

}  // namespace ostrel
