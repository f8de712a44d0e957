#pragma once
// What the application entry decides before the model exists: live or demo environment.

#include <string>
#include <vector>

#include "ostrel/Records.h"

namespace tarnwick {

struct StartupEnvironment {
    ostrel::CleanerEnvironment env;
    bool demoMode = false;
};

/// True when an argument (the program path included) is exactly "--demo".
bool hasDemoFlag(const std::vector<std::string>& arguments);

/// The live environment, or with "--demo" a fresh demo tree in the temporary folder (scale 40,
/// nothing running, a new fake simulator tool); falls back to live when the tree cannot be made.
StartupEnvironment chooseEnvironment(const std::vector<std::string>& arguments);

}  // namespace tarnwick
