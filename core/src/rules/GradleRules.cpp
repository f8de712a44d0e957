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

Findings gradleWrapperFindings(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    const auto index = projects(env, settings);
    const VersionNames named(index->gradleVersions, searchedText(env, settings));
    Findings findings;
    std::set<std::string> keptOnce;
    std::vector<std::pair<Candidate, std::string>> offered;
    const auto installed = distributions(locate(env, platform::Place::gradleUserHome));
    std::set<std::string> versions;
    for (const auto& dist : installed) versions.insert(dist.version);
    for (const auto& dist : installed) {
        if (named.names(dist.version)) {
            if (keptOnce.insert(dist.version).second) findings.kept.push_back(named.keptLine("Gradle", dist.version, env.home));
            continue;
        }
        auto idle = idleHashes(env, dist, thresholdDays(settings, row));
        if (idle.hashes.empty()) continue;
        if (idle.all) idle.hashes = {dist.folder};
        for (auto& hash : idle.hashes) offered.push_back({Candidate{std::move(hash), {}, false}, dist.version});
    }
    for (auto& [candidate, version] : offered) {
        candidate.note = named.unnamedNote("Gradle", version, env.home, versions);
        findings.candidates.push_back(std::move(candidate));
    }
    return findings;
}

Findings gradleCacheFindings(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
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

    Findings findings;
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
            if (keptOnce.insert(name).second) findings.kept.push_back(named.keptLine("Gradle", name, env.home));
            continue;
        }
        if (remaining.contains(name) || !unusedFor(env, folder, days)) continue;
        findings.candidates.push_back({std::move(folder), named.unnamedNote("Gradle", name, env.home, versions), false});
    }

    // Every Gradle version shares the dependency cache: offered whole, and only when chosen.
    auto modules = join(caches, "modules-2");
    if (FS::isDirectory(modules) && unusedFor(env, modules, days))
        findings.candidates.push_back({std::move(modules),
                                       "The dependencies every Gradle build shares; they download again on the next "
                                       "build. Left out unless chosen.",
                                       true});

    for (const auto& folder : FS::list(join(gradleHome, "daemon"))) {
        if (!isGradleVersion(nameOf(folder))) continue;
        for (auto& log : FS::list(folder)) {
            const std::string name = nameOf(log);
            if (name.ends_with(".log") && !FS::isDirectory(log) && FS::isOlder(log, days, env.now))
                findings.candidates.push_back({std::move(log), {}, false});
        }
    }
    return findings;
}

}  // namespace rules
}  // namespace ostrel
