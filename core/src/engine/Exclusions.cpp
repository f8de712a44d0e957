#include "ostrel/Exclusions.h"

#include "engine/Guard.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

fs::path normalized(const fs::path& path) {
    fs::path out = path.lexically_normal();
    if (out.has_relative_path() && !out.has_filename()) out = out.parent_path();
    return out;
}

bool isHomeForm(std::string_view entry) { return entry == "~" || entry.starts_with("~/"); }

}  // namespace

std::string exclusionEntry(const fs::path& path, const fs::path& home) {
    const std::string& text = path.native();
    if (isHomeForm(text)) {
        const std::string rest = normalized(fs::path("/") / text.substr(1)).native();
        return rest == "/" ? "~" : "~" + rest;
    }
    std::error_code error;
    const fs::path absolute = normalized(fs::absolute(path, error));
    if (error) return normalized(path).native();
    return shortenHome(absolute, normalized(home));
}

std::string exclusionPlace(std::string_view entry, const fs::path& home) {
    const fs::path expanded = expandHome(entry, home);
    return normalized(expanded.empty() ? fs::path(entry) : expanded).native();
}

bool samePlace(std::string_view a, std::string_view b, const fs::path& home) {
    return exclusionPlace(a, home) == exclusionPlace(b, home);
}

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
