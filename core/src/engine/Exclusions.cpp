/*
 * Answers whether a path touches something the user excluded. The constructor turns the entries
 * into path strings and into device and inode pairs, one set for the resolved targets and one for
 * the folders above them. The queries compare strings first and fall back to lstat identities, so
 * an excluded folder reached under another spelling still matches. A match counts in both
 * directions: the path lies inside an exclusion, or holds one.
 */
#include "ostrel/Exclusions.h"

#include <sys/stat.h>

#include <optional>

#include "engine/Guard.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

std::optional<std::pair<std::uint64_t, std::uint64_t>> identityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

// The folders that hold `path`, from its parent up to "/".
template <class F>
void forEachHolder(const std::string& path, F&& f) {
    // For "/a/b" this yields "/a" and then "/". The break after "/" matters: `slash - 1` would
    // wrap around and the search would start again from the end.
    for (auto slash = path.rfind('/'); slash != std::string::npos && path.size() > 1; slash = path.rfind('/', slash - 1)) {
        f(slash == 0 ? std::string("/") : path.substr(0, slash));
        if (slash == 0) break;
    }
}

}  // namespace

Exclusions::Exclusions(const std::vector<std::string>& entries, const fs::path& home) {
    for (const auto& entry : entries) {
        const fs::path path = expandHome(entry, home);
        if (path.empty() || !path.is_absolute()) continue;
        // As written: a link at the excluded path is itself excluded. Resolved: what it leads to is.
        if (const auto where = guard::locate(path)) places_.push_back(where->path());
        else places_.push_back("/");
        const std::string real = guard::resolved(path);
        if (real != places_.back()) places_.push_back(real);
        // An exclusion that does not exist yet has no identity, so the strings alone protect it.
        if (const auto id = identityOf(real)) {
            excluded_.insert(*id);
            forEachHolder(real, [&](const std::string& holder) {
                if (const auto held = identityOf(holder)) holders_.insert(*held);
            });
        }
    }
}

bool Exclusions::covers(const fs::path& path) const {
    if (places_.empty()) return false;
    const auto where = guard::locate(path);
    // locate gives nothing for "/", which lies above every exclusion and is therefore covered.
    return coversPlace(where ? where->path() : "/");
}

bool Exclusions::coversPlace(const std::string& place) const {
    for (const auto& excluded : places_)
        if (guard::within(excluded, place) || guard::within(place, excluded)) return true;
    if (excluded_.empty()) return false;
    // `holders_` catches a folder above an exclusion, whose removal would take the exclusion
    // along.
    if (const auto id = identityOf(place); id && (excluded_.contains(*id) || holders_.contains(*id))) return true;
    bool inside = false;
    forEachHolder(place, [&](const std::string& holder) {
        // The walk cannot be stopped early, so once a match is found the remaining lstat calls are
        // skipped.
        if (const auto id = !inside ? identityOf(holder) : std::nullopt; id && excluded_.contains(*id)) inside = true;
    });
    return inside;
}

bool isExcluded(const fs::path& path, const CleanerSettings& settings, const CleanerEnvironment& env) {
    return Exclusions(settings.excludedPaths, env.home).covers(path);
}

}  // namespace ostrel
