#include "support/TestTree.h"

#include <QDeadlineTimer>
#include <QDir>
#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tarnwick::test {

void Gate::close() {
    std::lock_guard guard(lock_);
    open_ = false;
}

void Gate::open() {
    {
        std::lock_guard guard(lock_);
        open_ = true;
    }
    changed_.notify_all();
}

void Gate::wait() {
    std::unique_lock guard(lock_);
    ++arrivals_;
    changed_.notify_all();
    changed_.wait(guard, [this] { return open_; });
}

bool Gate::reached(int callers, int ms) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return arrivals_ >= callers; });
}

bool emittedEventually(QSignalSpy& spy, int count, int ms) {
    const QDeadlineTimer deadline(ms);
    while (spy.count() < count) {
        const auto left = deadline.remainingTime();
        if (left <= 0 || !spy.wait(static_cast<int>(left))) return spy.count() >= count;
    }
    return true;
}

TestTree::TestTree() : dir_(QDir::tempPath() + QStringLiteral("/tarnwick-test-XXXXXX")) {
    if (!dir_.isValid()) throw std::runtime_error("cannot make a temporary folder");
    root_ = fs::path(dir_.path().toStdString());
    for (const char* sub : {"home", "tmp", "scratch"}) fs::create_directories(root_ / sub);
}

QString TestTree::iniFile() const { return QString::fromStdString((root_ / "prefs.ini").string()); }

void TestTree::file(const std::string& relative, std::int64_t bytes) const {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const std::string block(4096, 'x');
    for (std::int64_t left = bytes; left > 0; left -= static_cast<std::int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, 4096)));
}

ostrel::CleanerEnvironment TestTree::environment() const {
    ostrel::CleanerEnvironment env;
    env.home = root_ / "home";
    env.tempDir = root_ / "tmp";
    env.scratchRoot = root_ / "scratch";
    env.now = std::chrono::system_clock::now();
    env.isRunning = [running = running](const std::string& id) { return running->contains(id); };
    env.simctl = [gate = toolGate](const std::vector<std::string>&) {
        gate->wait();
        return ostrel::CommandResult{0, {}};
    };
    return env;
}

ostrel::CleanRule folderRule(const std::string& id, const std::string& folder, std::vector<std::string> blockedBy,
                             std::shared_ptr<Gate> gate) {
    ostrel::CleanRule rule;
    rule.id = id;
    rule.title = "Rule " + id;
    rule.subtitle = "Things in " + folder;
    rule.symbol = "folder";
    rule.blockedBy = std::move(blockedBy);
    rule.find = [folder, gate](const ostrel::CleanerEnvironment& env, const ostrel::CleanerSettings&) {
        if (gate) gate->wait();
        std::vector<fs::path> found;
        std::error_code ec;
        for (fs::directory_iterator it(env.home / "Library" / folder, ec), end; !ec && it != end; it.increment(ec))
            found.push_back(it->path());
        std::sort(found.begin(), found.end());
        return found;
    };
    return rule;
}

ostrel::CleanRule itemRule(const std::string& id, std::vector<ostrel::CleanItem> items) {
    ostrel::CleanRule rule;
    rule.id = id;
    rule.title = "Rule " + id;
    rule.subtitle = "Named items";
    rule.symbol = "doc.text";
    rule.find = [](const ostrel::CleanerEnvironment&, const ostrel::CleanerSettings&) {
        return std::vector<fs::path>{};
    };
    rule.custom = [items = std::move(items)](const ostrel::CleanerEnvironment&, const ostrel::CleanerSettings&) {
        return items;
    };
    return rule;
}

}  // namespace tarnwick::test
