// The demo mode's simulator tool: three runtimes and three devices in memory, listed and deleted
// like the real tool.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/DemoFixture.h"

namespace ostrel {

// Answers simulator commands from two in-memory lists, without starting a process. The constructor
// fills the lists, run() matches the argument words against four commands, and a successful delete
// takes the entry out of its list and appends its identifier to a log that deleted() hands out.
// Listings are built afresh from what is left, so a deleted entry is absent from the next one. One
// mutex guards the lists and the log, so calls from several threads take turns.
FakeSimctl::FakeSimctl()
    : runtimes_{
          {"RT-IOS-182", "com.apple.platform.iphonesimulator", "18.2", 8000000000},
          {"RT-IOS-260", "com.apple.platform.iphonesimulator", "26.0", 9000000000},
          {"RT-WATCH-260", "com.apple.platform.watchsimulator", "26.0", 3000000000},
      },
      // Two devices of runtimes that are gone, and one of an installed runtime.
      devices_{
          {"6F2C1A4E-0B7D-4C35-9E21-3A8D5B7C9F10", "iPhone 14", "com.apple.CoreSimulator.SimRuntime.iOS-16-4", false,
           2400000000},
          {"A1B2C3D4-E5F6-4789-8ABC-DEF012345678", "Apple Watch Series 8 (45mm)",
           "com.apple.CoreSimulator.SimRuntime.watchOS-9-4", false, 900000000},
          {"0D9E8F7A-6B5C-4D3E-8F21-0A1B2C3D4E5F", "iPhone 16", "com.apple.CoreSimulator.SimRuntime.iOS-26-0", true,
           1500000000},
      } {}

CommandResult FakeSimctl::run(const std::vector<std::string>& arguments) {
    std::lock_guard guard(lock_);
    // The size test comes first and guards the reads of arguments[1] in both runtime branches.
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
        // A second delete of the same identifier ends here with status 1 and is not logged again.
        if (it == runtimes_.end()) return {1, {}};
        runtimes_.erase(it);
        deleted_.push_back(identifier);
        return {0, {}};
    }

    // Words after the first two are ignored here, whereas the device delete below needs exactly
    // two.
    if (arguments.size() >= 2 && arguments[0] == "list" && arguments[1] == "devices") {
        nlohmann::json byRuntime = nlohmann::json::object();
        for (const auto& device : devices_) {
            nlohmann::json entry{{"udid", device.udid},
                                 {"name", device.name},
                                 {"isAvailable", device.available},
                                 {"state", "Shutdown"},
                                 {"dataPathSize", device.bytes}};
            if (!device.available) entry["availabilityError"] = "runtime profile not found";
            // The first device of a runtime creates a null value under its key, which push_back
            // turns into an array; a runtime without devices gets no key.
            byRuntime[device.runtime].push_back(std::move(entry));
        }
        return {0, nlohmann::json{{"devices", std::move(byRuntime)}}.dump()};
    }

    if (arguments.size() == 2 && arguments[0] == "delete") {
        const auto it = std::find_if(devices_.begin(), devices_.end(),
                                     [&](const Device& device) { return device.udid == arguments[1]; });
        if (it == devices_.end()) return {1, {}};
        devices_.erase(it);
        deleted_.push_back(arguments[1]);
        return {0, {}};
    }

    // Anything unrecognised, an empty argument list included, fails with status 1 and changes
    // nothing.
    return {1, {}};
}

// Returns a copy made under the lock, runtimes and devices mixed in order of deletion.
std::vector<std::string> FakeSimctl::deleted() const {
    std::lock_guard guard(lock_);
    return deleted_;
}

}  // namespace ostrel
