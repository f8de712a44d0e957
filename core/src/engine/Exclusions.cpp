#include "ostrel/Exclusions.h"

#include "engine/Guard.h"

namespace fs = std::filesystem;

namespace ostrel {

Exclusions::Exclusions(const std::vector<std::string>& entries, const fs::path& home) {
    for (const auto& entry : entries) {
        const fs::path path = expandHome(entry, home);
        if (path.empty() || !path.is_absolute()) continue;
        // As written: a link at the excluded path is itself excluded. Resolved: what it leads to is.
        if (const auto where = guard::locate(path)) places_.push_back(where->path());
        else places_.push_back("/");
        const std::string real = guard::resolved(path);
        if (real != places_.back()) places_.push_back(real);
    }
}

bool Exclusions::covers(const fs::path& path) const {
    if (places_.empty()) return false;
    const auto where = guard::locate(path);
    return coversPlace(where ? where->path() : "/");
}

bool Exclusions::coversPlace(const std::string& place) const {
    for (const auto& excluded : places_)
        if (guard::within(excluded, place) || guard::within(place, excluded)) return true;
    return false;
}

bool isExcluded(const fs::path& path, const CleanerSettings& settings, const CleanerEnvironment& env) {
    return Exclusions(settings.excludedPaths, env.home).covers(path);
}

}  // namespace ostrel
