// The demo mode's simulator tool: three runtimes in memory, listed and deleted like the real tool.
#include <nlohmann/json.hpp>

#include "ostrel/DemoFixture.h"

namespace ostrel {

FakeSimctl::FakeSimctl()
    : runtimes_{
          {"RT-IOS-182", "com.apple.platform.iphonesimulator", "18.2", 8000000000},
          {"RT-IOS-260", "com.apple.platform.iphonesimulator", "26.0", 9000000000},
          {"RT-WATCH-260", "com.apple.platform.watchsimulator", "26.0", 3000000000},
      } {}

CommandResult FakeSimctl::run(const std::vector<std::string>& arguments) {
    std::lock_guard guard(lock_);
    const bool runtimeCommand = arguments.size() >= 2 && arguments[0] == "runtime";

    if (runtimeCommand && arguments[1] == "list") {
        nlohmann::json listing = nlohmann::json::object();
        for (const auto& rt : runtimes_) {
            listing[rt.id] = {
                {"identifier", rt.id},
                {"platformIdentifier", rt.platform},
                {"version", rt.version},
                {"sizeBytes", rt.bytes},
                {"deletable", true},
                {"state", "Ready"},
            };
        }
        return {0, listing.dump()};
    }

    if (runtimeCommand && arguments[1] == "delete") {
        // The identifier is the last word, so "runtime delete" alone asks for a runtime named "delete".
        const std::string& identifier = arguments.back();
        const auto it = std::find_if(runtimes_.begin(), runtimes_.end(),
                                     [&](const Runtime& rt) { return rt.id == identifier; });
        if (it == runtimes_.end()) return {1, {}};
        runtimes_.erase(it);
        deleted_.push_back(identifier);
        return {0, {}};
    }

    return {1, {}};
}

std::vector<std::string> FakeSimctl::deleted() const {
    std::lock_guard guard(lock_);
    return deleted_;
}

}  // namespace ostrel
