// Gradle's user home: wrapper distributions and version caches that no project names and nobody
// has used for a while, the shared dependency cache when it lies unused, and old daemon logs.
// Only whole version folders are offered: a version folder emptied in part breaks the next build.

#include <algorithm>
#include <map>
#include <set>

#include "fs/FS.h"
#include "ostrel/Rules.h"
#include "rules/Catalogue.h"
#include "rules/Projects.h"
#include "rules/RuleSupport.h"
#include "ostrel/Translatable.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace rules {
namespace {

struct Distribution {
    fs::path folder;  ///< wrapper/dists/gradle-<version>-<type>
    std::string version;
};

std::vector<Distribution> distributions(const fs::path& gradleHome) {
    std::vector<Distribution> found;
    for (auto& folder : FS::list(join(gradleHome, "wrapper/dists"))) {
        const std::string folderName = nameOf(folder);
        std::string_view name = folderName;
        if (name.size() <= 11 || !name.starts_with("gradle-") || !(name.ends_with("-bin") || name.ends_with("-all")))
            continue;
        name.remove_prefix(7);
        name.remove_suffix(4);
        if (!isGradleVersion(name) || !FS::isDirectory(folder)) continue;
        found.push_back({std::move(folder), std::string(name)});
    }
    return found;
}

// The hash folders of a distribution that lie unused for `days`, and whether that is all of its
// entries (then the distribution's own folder is the one to offer).
struct IdleHashes {
    Paths hashes;
    bool all = true;
};

IdleHashes idleHashes(const CleanerEnvironment& env, const Distribution& dist, std::int64_t days) {
    IdleHashes idle;
    auto entries = FS::list(dist.folder);
    // Most often the whole distribution lies unused: one walk of it says so and measures what is
    // then offered, the distribution's own folder.
    if (!entries.empty() && std::all_of(entries.begin(), entries.end(), FS::isDirectory) &&
        unusedFor(env, dist.folder, days)) {
        idle.hashes = std::move(entries);
        return idle;
    }
    for (auto& entry : entries) {
        if (FS::isDirectory(entry) && unusedFor(env, entry, days)) idle.hashes.push_back(std::move(entry));
        else idle.all = false;
    }
    return idle;
}

}  // namespace

// One unit per distribution that no project names: its folder, or, when only some of its hash
// folders lie unused, those hashes (offered) and the rest of it (weighed by a budget only).
void gradleWrapperUnits(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row,
                        Units& units) {
    const auto index = projects(env, settings);
    const VersionNames named(index->gradleVersions, searchedText(env, settings));
    std::set<std::string> keptOnce;
    struct Part {
        fs::path path;
        std::string version;
        bool offered;
        std::string unit;
    };
    std::vector<Part> parts;
    const auto installed = distributions(locate(env, platform::Place::gradleUserHome));
    std::set<std::string> versions;
    for (const auto& dist : installed) versions.insert(dist.version);
    for (const auto& dist : installed) {
        if (named.names(dist.version)) {
            if (keptOnce.insert(dist.version).second) units.keep(named.keptLine("Gradle", dist.version, env.home));
            continue;
        }
        auto idle = idleHashes(env, dist, thresholdDays(settings, row));
        const std::string unit = dist.folder.native();
        if (idle.all && !idle.hashes.empty()) {
            parts.push_back({dist.folder, dist.version, true, unit});
            continue;
        }
        if (idle.hashes.empty()) {
            parts.push_back({dist.folder, dist.version, false, unit});
            continue;
        }
        const std::set<fs::path> idleSet(idle.hashes.begin(), idle.hashes.end());
        for (auto& hash : idle.hashes) parts.push_back({std::move(hash), dist.version, true, unit});
        if (units.weighed())
            for (auto& entry : FS::list(dist.folder))
                if (!idleSet.contains(entry)) parts.push_back({std::move(entry), dist.version, false, unit});
    }
    for (auto& part : parts)
        units.add(Candidate{std::move(part.path), named.unnamedNote("Gradle", part.version, env.home, versions), false},
                  part.offered, std::move(part.unit));
}

// One unit per version cache that no project names; the shared dependency cache and the daemon
// logs are no units.
void gradleCacheUnits(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row,
                      Units& units) {
    const auto index = projects(env, settings);
    const VersionNames named(index->gradleVersions, searchedText(env, settings));
    const fs::path gradleHome = locate(env, platform::Place::gradleUserHome);
    const std::int64_t days = thresholdDays(settings, row);

    // A distribution remains unless the distributions rule takes part and would offer all of it.
    const bool wrapperRuleOn = settings.isEnabled(Rules::gradleWrapper());
    std::set<std::string> remaining;
    for (const auto& dist : distributions(gradleHome)) {
        if (remaining.contains(dist.version)) continue;
        if (!wrapperRuleOn || named.names(dist.version) || !idleHashes(env, dist, settings.gradleWrapperDays).all)
            remaining.insert(dist.version);
    }

    std::set<std::string> keptOnce;
    const fs::path caches = join(gradleHome, "caches");
    Paths versionCaches;
    std::set<std::string> versions;
    for (auto& folder : FS::list(caches)) {
        if (!isGradleVersion(nameOf(folder)) || !FS::isDirectory(folder)) continue;
        versions.insert(nameOf(folder));
        versionCaches.push_back(std::move(folder));
    }
    for (auto& folder : versionCaches) {
        const std::string name = nameOf(folder);
        if (named.names(name)) {
            if (keptOnce.insert(name).second) units.keep(named.keptLine("Gradle", name, env.home));
            continue;
        }
        const bool offered = !remaining.contains(name) && unusedFor(env, folder, days);
        units.add(Candidate{std::move(folder), named.unnamedNote("Gradle", name, env.home, versions), false}, offered);
    }

    // Every Gradle version shares the dependency cache: offered whole, and only when chosen.
    auto modules = join(caches, "modules-2");
    if (FS::isDirectory(modules) && unusedFor(env, modules, days))
        units.offer({std::move(modules),
                    words("GradleRules", OSTREL_TRANSLATABLE("GradleRules", "The dependencies every Gradle build shares; they "
                                                                            "download again on the next build. Left out unless "
                                                                            "chosen.")),
                                       true});

    for (const auto& folder : FS::list(join(gradleHome, "daemon"))) {
        if (!isGradleVersion(nameOf(folder))) continue;
        for (auto& log : FS::list(folder)) {
            const std::string name = nameOf(log);
            if (name.ends_with(".log") && !FS::isDirectory(log) && FS::isOlder(log, days, env.now))
                units.offer({std::move(log), {}, false});
        }
    }
}

}  // namespace rules
}  // namespace ostrel
