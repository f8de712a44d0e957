// Placeholder until the live environment and the demo fixture land.
#include <cstdlib>
#include <unistd.h>

#include "ostrel/DemoFixture.h"

namespace ostrel {

CleanerEnvironment CleanerEnvironment::live() {
    CleanerEnvironment env;
    const char* home = std::getenv("HOME");
    env.home = home ? home : "/";
    env.tempDir = "/tmp";
    env.scratchRoot = "/tmp/claude-" + std::to_string(::getuid());
    env.now = std::chrono::system_clock::now();
    env.isRunning = [](const std::string&) { return false; };
    env.simctl = [](const std::vector<std::string>&) { return CommandResult{-1, {}}; };
    return env;
}

FakeSimctl::FakeSimctl() = default;
CommandResult FakeSimctl::run(const std::vector<std::string>&) { return {1, {}}; }
std::vector<std::string> FakeSimctl::deleted() const { std::lock_guard g(lock_); return deleted_; }

namespace DemoFixture {
std::filesystem::path defaultRoot() { return std::filesystem::temp_directory_path() / "TarnwickDemo-00000000"; }
Made make(std::optional<std::filesystem::path> at, std::int64_t, std::function<bool(const std::string&)> isRunning,
          std::shared_ptr<FakeSimctl> simctl) {
    const auto root = at ? *at : defaultRoot();
    Made made;
    made.env = CleanerEnvironment::live();
    made.env.home = root / "home";
    made.env.tempDir = root / "tmp";
    made.env.scratchRoot = root / "scratch";
    if (isRunning) made.env.isRunning = isRunning;
    made.env.simctl = [simctl](const std::vector<std::string>& a) { return simctl->run(a); };
    return made;
}
}  // namespace DemoFixture
}  // namespace ostrel
