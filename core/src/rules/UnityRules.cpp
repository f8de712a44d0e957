// Unity's shared caches, and the Library/Bee build folder of projects nobody has touched lately.

#include <algorithm>
#include <array>
#include <string_view>

#include "rules/RuleSupport.h"
#include "fs/FS.h"
#include "ostrel/Rules.h"
#include "ostrel/HomePath.h"
#include "fs/UnityProjects.h"

namespace fs = std::filesystem;

namespace ostrel {

using platform::Place;
using rules::join;
using rules::Paths;

namespace UnityProjects {
namespace {

// Folders that never hold a project worth finding, or hold huge trees not worth entering.
constexpr std::array<std::string_view, 7> kSkipped{"node_modules", ".git", "Library", "Packages",
                                                   "Assets",       "Temp", "obj"};

void walk(const fs::path& folder, std::int64_t depth, std::int64_t maxDepth, Paths& found) {
    if (FS::exists(join(folder, "ProjectSettings/ProjectVersion.txt"))) {
        found.push_back(folder);
        return;  // nothing below a project is searched
    }
    if (depth >= maxDepth) return;
    for (const auto& child : FS::list(folder)) {
        const std::string name = rules::nameOf(child);
        if (name.starts_with('.') || std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end()) continue;
        if (FS::isDirectory(child)) walk(child, depth + 1, maxDepth, found);
    }
}

}  // namespace

std::vector<fs::path> find(const std::vector<fs::path>& roots, std::int64_t maxDepth) {
    Paths found;
    for (const auto& root : roots)
        if (FS::isDirectory(root)) walk(root, 0, maxDepth, found);
    return found;
}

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

const CleanRule& unityProjectBee() {
    // No blocking application: each project protects itself through isActive.
    static const CleanRule rule = rules::makeRule(
        "unity.bee", "Library Artifacts", "Build output of inactive projects", "folder", {},
        [](const CleanerEnvironment& env, const CleanerSettings& settings) {
            Paths roots;
            for (const auto& entry : settings.projectRoots) roots.push_back(expandHome(entry, env.home));
            Paths found;
            for (const auto& project : UnityProjects::find(roots, 6)) {
                if (UnityProjects::isActive(project, settings.unityProjectDays, env.now)) continue;
                auto bee = join(project, "Library/Bee");
                if (FS::exists(bee)) found.push_back(std::move(bee));
            }
            return found;
        });
    return rule;
}

}  // namespace Rules
}  // namespace ostrel
