// Unity's shared caches, and the Library/Bee build folder of projects nobody has touched lately.

#include <initializer_list>
#include <string_view>

#include "rules/RuleSupport.h"
#include "fs/FS.h"
#include "ostrel/Rules.h"
#include "fs/UnityProjects.h"
#include "rules/Projects.h"

namespace fs = std::filesystem;

namespace ostrel {

using platform::Place;
using rules::join;
using rules::Paths;

namespace UnityProjects {

bool isActive(const fs::path& project, std::int64_t days, TimePoint now) {
    if (FS::exists(join(project, "Library/EditorInstance.json"))) return true;  // open in an editor
    const std::int64_t cutoff = rules::cutoffNanos(now, days);
    for (const char* top : {"Assets", "Packages", "ProjectSettings", "Library"}) {
        const auto m = FS::modified(join(project, top));
        if (m && rules::nanosOf(*m) > cutoff) return true;
    }
    return FS::hasRecentFile(join(project, "Assets"), days, now);
}

}  // namespace UnityProjects

namespace Rules {

const CleanRule& unityPackageCache() {
    static const CleanRule rule = rules::makeRule(
        "unity.packages", "Unity Package Cache", "Downloaded packages and npm metadata", "shippingbox",
        rules::blockedBy(BundleID::unityEditor), [](const CleanerEnvironment& env, const CleanerSettings&) {
            Paths found;
            for (const auto place : {Place::unityPackages, Place::unityNpm, Place::unityRegistry}) {
                auto path = rules::locate(env, place);
                if (FS::exists(path)) found.push_back(std::move(path));
            }
            return found;
        });
    return rule;
}

const CleanRule& unityEditorCache() {
    static const CleanRule rule = rules::makeRule(
        "unity.editor", "Editor & Shader Cache", "Compiled shaders, GI and build caches", "square.3.layers.3d",
        rules::blockedBy(BundleID::unityEditor), [](const CleanerEnvironment& env, const CleanerSettings&) {
            Paths candidates{rules::locate(env, Place::unityBuildCache)};
            for (auto& child : FS::list(rules::locate(env, Place::unityEditorCaches)))
                candidates.push_back(std::move(child));
            Paths found;
            for (auto& path : candidates)
                if (FS::exists(path)) found.push_back(std::move(path));
            return found;
        });
    return rule;
}

namespace {

// The build folders of a project that the rules below remove. A file written in any of them means
// a build ran lately, so the project is in use even when nothing else of it changed.
constexpr std::string_view kBuildFolders[] = {"Library/Bee", "Library/Il2cppBuildCache", "Library/ShaderCache",
                                              "Library/PlayerDataCache", "Library/BuildPlayerData"};

// Not open, nothing of it touched and nothing built in it for `days`. The build folders are judged
// by the walk that also measures them when they are offered.
bool idle(const CleanerEnvironment& env, const fs::path& project, std::int64_t days) {
    if (UnityProjects::isActive(project, days, env.now)) return false;
    for (const auto rel : kBuildFolders) {
        const auto folder = join(project, rel);
        if (FS::exists(folder) && !rules::unusedFor(env, folder, days)) return false;
    }
    return true;
}

// `rel` of every Unity project of the settings' folders that nobody has used for unityProjectDays;
// under a budget, of every project, each project's folders one unit. An open project is never
// named: its editor rewrites these folders as it runs.
void inIdleProjects(const CleanerEnvironment& env, const CleanerSettings& settings,
                    std::initializer_list<std::string_view> rels, rules::Units& units) {
    const auto index = rules::projects(env, settings);
    for (const auto& project : index->unityProjects) {
        if (units.weighed() && FS::exists(join(project, "Library/EditorInstance.json"))) continue;
        const bool offered = idle(env, project, settings.unityProjectDays);
        for (const auto rel : rels) {
            auto path = join(project, rel);
            if (FS::exists(path)) units.add(std::move(path), offered, project.native());
        }
    }
}

}  // namespace

const CleanRule& unityProjectBee() {
    // No blocking application: each project protects itself through isActive.
    static const CleanRule rule = rules::makeUnitRule(
        "unity.bee", "Library Artifacts", "Build output of inactive projects", "folder", {},
        [](const CleanerEnvironment& env, const CleanerSettings& settings, rules::Units& units) {
            inIdleProjects(env, settings, {"Library/Bee"}, units);
        });
    return rule;
}

const CleanRule& unityPlayerCaches() {
    // Whole cache folders the player build regenerates, and nothing else of Library: removing part
    // of Library/Artifacts without its database corrupts a project.
    static const CleanRule rule = rules::makeUnitRule(
        "unity.playercaches", "Unity Player Build Caches", "IL2CPP and shader caches of inactive projects", "cpu",
        {}, [](const CleanerEnvironment& env, const CleanerSettings& settings, rules::Units& units) {
            inIdleProjects(env, settings,
                           {"Library/Il2cppBuildCache", "Library/ShaderCache", "Library/PlayerDataCache",
                            "Library/BuildPlayerData"},
                           units);
        });
    return rule;
}

}  // namespace Rules
}  // namespace ostrel
