#pragma once
// The project folders of the settings, walked once per scan: the Unity projects in them, and what
// their Gradle builds name (the Gradle version of the wrapper, the NDK, build-tools and CMake
// versions, and NDK or CMake folders given by path). The rules that keep what a project still uses
// read this one index.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"
#include "ostrel/Walker.h"
#include "rules/ProjectSearch.h"

namespace ostrel::rules {

/// A version, or a folder given by path, the project file that names it and the project (the
/// Unity project for a build Unity exported, otherwise the Gradle build's root folder).
struct Naming {
    std::string value;
    std::filesystem::path file;
    std::filesystem::path project;
    bool operator==(const Naming&) const = default;
};

struct ProjectIndex {
    /// Every project found, sorted by folder.
    std::vector<Project> projects;
    /// What the search left out.
    SearchSkips skips;
    /// Unity project folders inside the settings' project folders, root by root (a project inside
    /// two roots once for each), sorted within each root.
    std::vector<std::filesystem::path> unityProjects;
    /// Gradle versions of the wrappers' distributionUrl.
    std::vector<Naming> gradleVersions;
    std::vector<Naming> ndkVersions;
    std::vector<Naming> buildToolsVersions;
    std::vector<Naming> cmakeVersions;
    /// Folders given by path: ndkPath, ndk.dir, cmake.dir.
    std::vector<Naming> toolFolders;

    /// The project found at exactly this folder, or nullptr.
    const Project* projectAt(const std::filesystem::path& folder) const;
};

/// Idle: nothing in the project outside its build folders changed after now - days, and all of
/// it could be read. The judgement every kind of project shares, Unity's included.
bool projectUnchanged(const Project& project, TimePoint now, std::int64_t days);

/// When the project itself was last changed, outside its build folders: a use of its build
/// folders that their own tree does not show, which a budget counts with theirs. Every kind of
/// project shares it, Unity's included.
TimePoint projectChanged(const Project& project);

/// The settings' project folders, resolved against the environment's home, in order.
std::vector<std::filesystem::path> projectRoots(const CleanerEnvironment& env, const CleanerSettings& settings);

/// Searches the plan (see searchProjects) and keeps, as `unityProjects`, the Unity projects inside
/// each of `unityRoots`, root by root. What every Gradle build on the way names is read: the build
/// scripts of its root and of every module, its wrapper properties and its local.properties, and
/// those of the builds Unity exports inside its Library.
ProjectIndex indexProjects(const SearchPlan& plan, const std::vector<std::filesystem::path>& unityRoots);

/// The search of a scan: the whole home, then each of the settings' project folders that lies
/// outside it, leaving out the tools' own folders (and, on macOS, the cloud drives, and the
/// folders the system guards until access to them is granted).
SearchPlan searchPlan(const CleanerEnvironment& env, const CleanerSettings& settings);

/// The index of the scan's search: worked out once per scan when the environment carries a
/// ScanShare, otherwise on every call.
std::shared_ptr<const ProjectIndex> projects(const CleanerEnvironment& env, const CleanerSettings& settings);

/// What a Gradle build's root holds: its build scripts, its wrapper's distribution and the tool
/// folders of its local.properties, added to `index` with `project` as the namer's project.
void readGradleRoot(const std::filesystem::path& root, const std::filesystem::path& project, ProjectIndex& index);
/// The build scripts in `folder` (a module), added to `index`.
void readBuildScriptsIn(const std::filesystem::path& folder, const std::filesystem::path& project, ProjectIndex& index);
/// The Gradle builds Unity exported inside the project's Library, read whole.
void readUnityExports(const std::filesystem::path& unityProject, ProjectIndex& index);

/// The Gradle version of a wrapper's distributionUrl ("gradle-8.2-bin.zip" gives "8.2"); empty
/// when the properties name no distribution of that form.
std::optional<std::string> wrapperVersion(std::string_view properties);

/// Adds what a Groovy or Kotlin build script names (ndkVersion, android.ndkVersion,
/// buildToolsVersion, the version of a cmake block, ndkPath) to `index`, with `file` as the namer.
/// Values that are not plain literals (variables, templates) name nothing.
void readBuildScript(std::string_view text, const std::filesystem::path& file, const std::filesystem::path& project,
                     ProjectIndex& index);

/// "~, /Volumes/Work": where the index looked, as a note says it (with "~" for the home).
std::string searchedText(const CleanerEnvironment& env, const CleanerSettings& settings);

/// A version named by projects, looked up by the rules that keep what a project still names.
class VersionNames {
public:
    /// `searched` says where the projects were looked for (searchedText), so that a note claims
    /// no more than that.
    VersionNames(const std::vector<Naming>& namings, std::string searched);
    /// The first naming of the version, or nullptr when no project names it.
    const Naming* names(const std::string& version) const;
    /// "<kind> <version> kept: named by <file>", with "~" for the home folder.
    std::string keptLine(std::string_view kind, const std::string& version, const std::filesystem::path& home) const;
    /// Why a version of `kind` is offered, where that was looked for, and which projects keep its
    /// installed siblings: "No project in ~/Desktop names NDK 21.4. Kept: NDK 25.1 for ~/Racer."
    /// `alsoKept` (siblings kept for other reasons) is added as written, in order.
    std::string unnamedNote(std::string_view kind, const std::string& version, const std::filesystem::path& home,
                            const std::set<std::string>& installed, const std::vector<std::string>& alsoKept = {}) const;

private:
    std::map<std::string, std::vector<Naming>> byVersion_;
    std::string searched_;
};

/// A Gradle release version as its folders are named: "8.2", "7.4.2", "8.0-rc-1", "8.5-milestone-2".
/// Any other name (a partial copy "7.4.2.part", "modules-2") is not a version folder.
bool isGradleVersion(std::string_view name);

/// An SDK package version as its folder is named: digits separated by dots, optionally "-rc<N>".
bool isToolVersion(std::string_view name);

/// Orders Gradle and SDK package versions: by the numbers before the first "-" (compareVersions),
/// and a release after each of its pre-releases ("34.0.0-rc3" < "34.0.0", "8.5-milestone-2" <
/// "8.5-rc-1" < "8.5"). Negative, zero or positive as `a` comes before, with or after `b`.
int compareReleases(std::string_view a, std::string_view b);

}  // namespace ostrel::rules

namespace ostrel {

/// A folder a tool names when asked (where Homebrew keeps its cache), and the line that says how it
/// was chosen when that is not the usual way (empty otherwise).
struct AskedFolder {
    std::filesystem::path folder;
    std::string line;
};

/// What the rules of one scan share. Safe to use from every rule's thread at once.
class ScanShare {
public:
    /// `stop`, when given, is the scan's Cancel: once it reads true the scan's walks end early.
    explicit ScanShare(const std::atomic<bool>* stop = nullptr) : stop_(stop) {}

    /// True once the scan was asked to stop: what it finds from then on is incomplete.
    bool stopped() const { return stop_ && stop_->load(std::memory_order_acquire); }
    /// The flag the scan's walks watch (nullptr when it cannot be stopped).
    const std::atomic<bool>* stopFlag() const { return stop_; }

    /// The index of this search, walked on the first call and shared by every later one.
    std::shared_ptr<const rules::ProjectIndex> projects(const rules::SearchPlan& plan,
                                                        const std::vector<std::filesystem::path>& unityRoots);

    /// The survey of `folder` against this cutoff (walk::surveyTree), made once per scan: the rules
    /// that judge a folder unused and the rules sharing that judgement ask the same walk, and a
    /// survey that met nothing recent is the folder's measurement too.
    std::optional<walk::TreeSurvey> survey(const std::filesystem::path& folder, std::int64_t cutoffNanos);

    /// The survey of this scan that measured `folder` (its bytes, the bytes shared with files
    /// elsewhere, when anything below was last used); empty when none did.
    std::optional<walk::TreeSurvey> measuredBelow(const std::filesystem::path& folder);

    /// The folder `question` names ("brew --cache"), worked out by `ask` on the first call of the
    /// scan and shared by every later one, so a tool is asked once per scan, never per item.
    AskedFolder askedFolder(const std::string& question, const std::function<AskedFolder()>& ask);

private:
    const std::atomic<bool>* stop_ = nullptr;

    std::mutex lock_;
    std::map<std::vector<std::string>, std::shared_ptr<const rules::ProjectIndex>> indexes_;

    std::mutex surveysLock_;
    std::map<std::pair<std::string, std::int64_t>, std::shared_future<std::optional<walk::TreeSurvey>>> surveys_;
    std::map<std::string, walk::TreeSurvey> measured_;

    std::mutex askedLock_;
    std::map<std::string, AskedFolder> asked_;
};

/// True once the scan that `env` belongs to was asked to stop (see ScanShare::stopped); a walk
/// of a rule's own ends when it reads true.
inline bool scanStopped(const CleanerEnvironment& env) { return env.scanShare && env.scanShare->stopped(); }
/// The flag behind scanStopped, for a wait of a rule's own (a tool it asks); nullptr outside a scan.
inline const std::atomic<bool>* scanStopFlag(const CleanerEnvironment& env) {
    return env.scanShare ? env.scanShare->stopFlag() : nullptr;
}

}  // namespace ostrel
