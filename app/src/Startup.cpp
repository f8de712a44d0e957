#include "Startup.h"

#include <algorithm>
#include <memory>

#include "ostrel/DemoFixture.h"

namespace tarnwick {

bool hasDemoFlag(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--demo") != arguments.end();
}

StartupEnvironment chooseEnvironment(const std::vector<std::string>& arguments) {
    StartupEnvironment startup{ostrel::CleanerEnvironment::live(), hasDemoFlag(arguments)};
    if (!startup.demoMode) return startup;
    try {
        auto made = ostrel::DemoFixture::make(std::nullopt, 40, [](const std::string&) { return false; },
                                              std::make_shared<ostrel::FakeSimctl>());
        // The fixture's own settings are not applied: the stored ones stay in force.
        startup.env = std::move(made.env);
    } catch (...) {
        startup.env = ostrel::CleanerEnvironment::live();
    }
    return startup;
}

}  // namespace tarnwick
