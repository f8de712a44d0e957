#pragma once
// The demo tree and the in-memory simulator tool that stand in for a real account.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"

namespace ostrel {

/// An in-memory simulator tool with three runtimes. Every call is atomic under its own lock.
class FakeSimctl {
public:
    FakeSimctl();
    /// Answers "runtime list ...", "runtime delete <id>", "list devices ..." and "delete <udid>";
    /// anything else is status 1.
    CommandResult run(const std::vector<std::string>& arguments);
    /// The identifiers (runtimes and device UDIDs) deleted so far, oldest first.
    std::vector<std::string> deleted() const;

private:
    struct Runtime {
        std::string id;
        std::string platform;
        std::string version;
        std::int64_t bytes;
    };
    struct Device {
        std::string udid;
        std::string name;
        std::string runtime;  ///< the runtime key the listing groups it under
        bool available;
        std::int64_t bytes;
    };
    mutable std::mutex lock_;
    std::vector<Runtime> runtimes_;
    std::vector<Device> devices_;
    std::vector<std::string> deleted_;
};

namespace DemoFixture {

struct Made {
    CleanerEnvironment env;
    CleanerSettings settings;
};

/// A new folder "TarnwickDemo-XXXXXXXX" path inside the process's temporary folder (not created).
std::filesystem::path defaultRoot();

/// Writes the demo tree below `at` (defaultRoot() when empty), every file `scale` MiB multiples,
/// dated as the demo needs, and returns an environment pointing at it. `isRunning` defaults to
/// never running. Throws std::filesystem::filesystem_error at the first failure.
Made make(std::optional<std::filesystem::path> at, std::int64_t scale,
          std::function<bool(const std::string&)> isRunning, std::shared_ptr<FakeSimctl> simctl);

}  // namespace DemoFixture
}  // namespace ostrel
