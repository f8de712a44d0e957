#include "commands/DemoTree.h"

#include <stdexcept>

#include "terminal/Interrupts.h"

namespace fs = std::filesystem;

namespace quillmere {

DemoTree::DemoTree(std::int64_t scale) {
    // A folder that is already there belongs to someone else and must never be removed by us.
    for (int attempt = 0; root_.empty() || fs::exists(root_); ++attempt) {
        if (attempt == 8) throw std::runtime_error("could not build the demo tree: no fresh folder name");
        root_ = ostrel::DemoFixture::defaultRoot();
    }
    interrupts::guardFolder(root_);
    try {
        made_ = ostrel::DemoFixture::make(root_, scale, nullptr, std::make_shared<ostrel::FakeSimctl>());
    } catch (const std::exception& error) {
        interrupts::removeGuardedFolder();
        throw std::runtime_error(std::string("could not build the demo tree: ") + error.what());
    }
}

DemoTree::~DemoTree() { interrupts::removeGuardedFolder(); }

}  // namespace quillmere
