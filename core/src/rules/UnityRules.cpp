// Unity's shared caches, and the Library/Bee build folder of projects nobody has touched lately.

#include <initializer_list>
#include <string_view>

#include "rules/Catalogue.h"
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

namespace rules {

Paths unityEditorCaches(const CleanerEnvironment& env, const CleanerSettings&, const RuleRow&) {
    Paths candidates{locate(env, Place::unityBuildCache)};
    for (auto& child : FS::list(locate(env, Place::unityEditorCaches))) candidates.push_back(std::move(child));
    Paths found;
    for (auto& path : candidates)
        if (FS::exists(path)) found.push_back(std::move(path));
    return found;
}

namespace {

// The build folders of a project that the rules below remove. A file written in any of them means
// a build ran lately, so the project is in use even when nothing else of it changed.
constexpr std::string_view kBuildFolders[] = {"Library/Bee", "Library/Il2cppBuildCache", "Library/ShaderCache",
                                              "Library/PlayerDataCache", "Library/BuildPlayerData"};

// Not open, nothing of it touched and nothing built in it for `days`. The build folders are judged
// by the walk that also measures them when they are offered.
// The project search dates everything else of the project, Library, Temp and obj left out, as it
// dates a project of any kind.
bool idle(const CleanerEnvironment& env, const ProjectIndex& index, const fs::path& project, std::int64_t days) {
    if (UnityProjects::isActive(project, days, env.now)) return false;
    if (const Project* found = index.projectAt(project); found && !projectUnchanged(*found, env.now, days)) return false;
    for (const auto rel : kBuildFolders) {
        const auto folder = join(project, rel);
        if (FS::exists(folder) && !rules::unusedFor(env, folder, days)) return false;
    }
    return true;
}

}  // namespace

// The row's folders of every Unity project of the settings' folders that nobody has used for the
// row's threshold; under a budget, of every project that is not open, each project's folders one
// unit. Only whole cache folders that the editor or the player build regenerates: removing part
// of Library/Artifacts without its database corrupts a project.
void idleUnityFolders(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row,
                      Units& units) {
    const auto index = projects(env, settings);
    for (const auto& project : index->unityProjects) {
        // An open project's editor rewrites these folders as it runs.
        if (units.weighed() && FS::exists(join(project, "Library/EditorInstance.json"))) continue;
        const bool offered = idle(env, *index, project, thresholdDays(settings, row));
        const Project* found = index->projectAt(project);
        for (const auto rel : row.folders) {
            Candidate candidate{join(project, rel), {}, false};
            if (!FS::exists(candidate.url)) continue;
            // A project edited lately is used lately, whenever its build folders last were.
            if (units.weighed() && found) candidate.ownerUsed = projectChanged(*found);
            units.add(std::move(candidate), offered, project.native());
        }
    }
}

}  // namespace rules
}  // namespace ostrel
