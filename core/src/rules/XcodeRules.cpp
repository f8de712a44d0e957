// What Xcode and its device service leave in the user's Library: old builds, old device symbols,
// old app-installation copies. macOS only.

#include "rules/Catalogue.h"
#include "rules/RuleSupport.h"
#include "fs/FS.h"

namespace ostrel::rules {

// One folder per project build: the unit a budget takes.
void derivedDataBuilds(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row,
                       Units& units) {
    for (const auto place : row.places) {
        for (auto& child : FS::list(locate(env, place))) {
            // Xcode's shared ".noindex" caches serve every project, so they are never offered.
            if (!FS::isDirectory(child) || nameOf(child).ends_with(".noindex")) continue;
            const bool old = FS::isOlder(child, thresholdDays(settings, row), env.now);
            units.add(std::move(child), old);
        }
    }
}

Paths oldFoldersIn(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    Paths found;
    for (const auto place : row.places) {
        for (auto& child : FS::list(locate(env, place)))
            if (FS::isDirectory(child) && FS::isOlder(child, thresholdDays(settings, row), env.now))
                found.push_back(std::move(child));
    }
    return found;
}

Paths oldInstallCopies(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    Paths found;
    // The first level groups the copies per device; only the copies themselves are offered.
    for (const auto place : row.places) {
        for (const auto& group : FS::list(locate(env, place))) {
            for (auto& copy : FS::list(group))
                if (FS::isDirectory(copy) && FS::isOlder(copy, thresholdDays(settings, row), env.now))
                    found.push_back(std::move(copy));
        }
    }
    return found;
}

}  // namespace ostrel::rules
