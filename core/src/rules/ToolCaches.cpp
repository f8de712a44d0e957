// The caches of package managers and build tools, and downloaded models. Most are cleaned by their
// own tool's command, which knows what is still referenced (a pnpm store that projects link into,
// uv's cache under a running uvx); Cargo's registry and the model caches go by age, entry by entry.

#include "fs/FS.h"
#include "rules/Catalogue.h"
#include "rules/RuleSupport.h"

namespace fs = std::filesystem;

namespace ostrel::rules {

Paths toolCaches(const CleanerEnvironment& env, const CleanerSettings&, const RuleRow& row) {
    Paths found;
    for (const auto place : row.places)
        if (auto path = locate(env, place); !path.empty() && FS::isDirectory(path)) found.push_back(std::move(path));
    return found;
}

Paths unusedCargoEntries(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    const auto days = thresholdDays(settings, row);
    Paths found;
    for (const auto place : row.places) {
        const fs::path cargo = locate(env, place);
        // One folder per registry, holding one entry per crate archive, unpacked crate or checkout;
        // Cargo fetches a missing one again on the next build.
        for (const char* holder : {"registry/cache", "registry/src", "git/checkouts"})
            for (const auto& registry : FS::list(join(cargo, holder)))
                for (auto& entry : FS::list(registry))
                    if (unusedFor(env, entry, days)) found.push_back(std::move(entry));
        for (auto& entry : FS::list(join(cargo, "git/db")))
            if (unusedFor(env, entry, days)) found.push_back(std::move(entry));
    }
    return found;
}

Paths unusedModels(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    const auto days = thresholdDays(settings, row);
    Paths found;
    for (const auto place : row.places)
        for (auto& entry : FS::list(locate(env, place))) {
            // A model of the hub is one folder whose snapshots link into its blobs: whole or not at all.
            if (place == platform::Place::huggingFaceHub && !nameOf(entry).starts_with("models--")) continue;
            if (unusedFor(env, entry, days)) found.push_back(std::move(entry));
        }
    return found;
}

}  // namespace ostrel::rules
