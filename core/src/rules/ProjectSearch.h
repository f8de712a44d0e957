#pragma once
// The one search for projects of a scan: the whole home (and any project folder of the settings
// that lies elsewhere), walked once on the shared worker pool. It finds what marks each project,
// the build folders its tools regenerate, the newest change outside them, and the git work tree it
// lies in; what the Gradle builds on the way name goes into the same index.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/Records.h"

namespace ostrel::rules {

struct ProjectIndex;

/// The kinds of project the search knows, each marked by files its own tool writes.
enum class ProjectKind { unity, node, rust, dart, swift, cocoapods, gradle, python };
inline constexpr std::size_t kProjectKinds = 8;

/// What marks a kind and what its tool regenerates.
struct ProjectKindSpec {
    ProjectKind kind;
    std::string_view ruleID;  ///< the catalogue row that cleans the kind's folders
    /// Files any one of which marks the kind (CocoaPods needs all of `markers`).
    std::vector<std::string_view> markers;
    bool allMarkers = false;
    /// Folders below the project folder its tool makes again; a path ("a/b") names a folder inside
    /// one that holds nothing else of value.
    std::vector<std::string_view> folders;
    /// Folders of each module (Gradle) or of each member (workspaces) below the project.
    std::vector<std::string_view> moduleFolders;
    /// Folders found at any depth inside the project (Python's byte-code caches).
    std::vector<std::string_view> anywhere;
};

/// The table of kinds, in ProjectKind order.
const std::array<ProjectKindSpec, kProjectKinds>& projectKinds();
const ProjectKindSpec& specOf(ProjectKind kind);
/// The kind whose folders the rule with this id cleans, or nullptr.
const ProjectKindSpec* kindOfRule(std::string_view ruleID);

/// A build folder the search met, with the kind whose tool makes it.
struct BuildFolder {
    std::filesystem::path path;
    ProjectKind kind;
    bool operator==(const BuildFolder&) const = default;
};

/// One project as the search found it. A workspace (npm, yarn or pnpm workspaces, a Cargo
/// workspace) is one project: its members' folders are its own.
struct Project {
    std::filesystem::path folder;
    std::array<bool, kProjectKinds> kinds{};
    /// The marker files present, as named in the folder ("package.json", "settings.gradle").
    std::vector<std::string> markers;
    /// Existing build folders of the project and of its modules and members.
    std::vector<BuildFolder> buildFolders;
    /// Nanoseconds since 1970 of the latest modification of anything in the project outside its
    /// build folders (its own folder entry excluded: making or removing a build folder changes it).
    std::int64_t newestChange = 0;
    /// Some entry inside could not be read or dated: the project cannot be shown to be unchanged.
    bool unreadable = false;
    /// The top of the git work tree the project lies in (the nearest folder holding `.git`).
    std::optional<std::filesystem::path> gitTop;
    /// Modules (Gradle) and workspace members, as folders below `folder`.
    std::vector<std::filesystem::path> members;

    bool is(ProjectKind kind) const { return kinds[static_cast<std::size_t>(kind)]; }
};

/// What the search left out, by reason.
struct SearchSkips {
    std::int64_t hidden = 0;         ///< folders whose name begins with "."
    std::int64_t otherMounts = 0;    ///< folders another file system (or a bind mount) is mounted on
    std::int64_t unreadable = 0;     ///< folders that could not be opened or read
    std::int64_t links = 0;          ///< symbolic links, never followed
    std::int64_t protectedFolders = 0;  ///< folders the system guards until access is granted
    std::int64_t tooDeep = 0;        ///< folders below the depth outside any project
    bool operator==(const SearchSkips&) const = default;
};

/// Where to search and what to leave out.
struct SearchPlan {
    /// Walked one after another, each folder at most once over all of them (a root that lies inside
    /// an earlier one adds nothing).
    std::vector<std::filesystem::path> roots;
    /// Folders never entered, as their device and inode (the tools' own folders).
    std::vector<FileIdentity> skipped;
    /// Folders below a root, outside any project, that are still searched; a project's own folders
    /// are searched at any depth.
    int maxDepth = 10;
    std::filesystem::path home;
    /// False when the system guards folders of the home and has not granted access to them: then
    /// `guarded` are not entered (and counted), so that no folder asks the user on its own.
    bool protectedGranted = true;
    std::vector<std::filesystem::path> guarded;
    /// The scan's Cancel: once it reads true no further folder is read, and the index is incomplete.
    const std::atomic<bool>* stop = nullptr;
};

/// Walks the plan's roots and fills `index` (projects sorted by folder, Unity projects, namings).
void searchProjects(const SearchPlan& plan, ProjectIndex& index);

/// "~/src/shop: nothing changed for 94 days": days counted down to whole days.
std::string idleNote(const std::filesystem::path& project, const std::filesystem::path& home, std::int64_t newest,
                     TimePoint now);

}  // namespace ostrel::rules
