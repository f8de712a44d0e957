// The project search: one descriptor-relative walk, split over the shared worker pool, that never
// follows a link, never leaves the file system of its root, and enters each folder once.

#include "rules/ProjectSearch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "fs/Descriptors.h"
#include "fs/DirStream.h"
#include "fs/FS.h"
#include "fs/FolderRemover.h"
#include "fs/WorkerPool.h"
#include "ostrel/BoundedJson.h"
#include "ostrel/HomePath.h"
#include "platform/Platform.h"
#include "rules/Projects.h"
#include "rules/RuleSupport.h"
#include "ostrel/Translatable.h"

namespace fs = std::filesystem;

namespace ostrel::rules {

const std::array<ProjectKindSpec, kProjectKinds>& projectKinds() {
    static const std::array<ProjectKindSpec, kProjectKinds> kinds{{
        {ProjectKind::unity, "unity.bee", {}, false, {}, {}, {}},
        {ProjectKind::node,
         "node.modules",
         {"package.json"},
         false,
         {"node_modules", ".next", ".nuxt", ".turbo", ".parcel-cache", ".svelte-kit", ".angular/cache"},
         {"node_modules", ".next", ".nuxt", ".turbo", ".parcel-cache", ".svelte-kit", ".angular/cache"},
         {}},
        {ProjectKind::rust, "rust.target", {"Cargo.toml"}, false, {"target"}, {}, {}},
        {ProjectKind::dart, "flutter.build", {"pubspec.yaml"}, false, {"build", ".dart_tool"}, {}, {}},
        {ProjectKind::swift, "swiftpm.build", {"Package.swift"}, false, {".build"}, {}, {}},
        {ProjectKind::cocoapods, "cocoapods.pods", {"Podfile", "Podfile.lock"}, true, {"Pods"}, {}, {}},
        {ProjectKind::gradle,
         "gradle.builds",
         {"settings.gradle", "settings.gradle.kts", "build.gradle", "build.gradle.kts"},
         false,
         {"build", ".gradle", ".cxx", ".externalNativeBuild"},
         {"build", ".cxx", ".externalNativeBuild"},
         {}},
        {ProjectKind::python,
         "python.caches",
         {"pyproject.toml", "setup.py", "setup.cfg"},
         false,
         {"__pycache__", ".pytest_cache", ".mypy_cache", ".ruff_cache", ".tox", ".nox"},
         {},
         {"__pycache__"}},
    }};
    return kinds;
}

const ProjectKindSpec& specOf(ProjectKind kind) { return projectKinds()[static_cast<std::size_t>(kind)]; }

const ProjectKindSpec* kindOfRule(std::string_view ruleID) {
    for (const auto& spec : projectKinds())
        if (spec.ruleID == ruleID) return &spec;
    return nullptr;
}

std::string idleNote(const fs::path& project, const fs::path& home, std::int64_t newest, TimePoint now) {
    constexpr std::int64_t nanosPerDay = 86400LL * 1000000000LL;
    const std::int64_t age = nanosOf(now) - newest;
    const std::int64_t days = age > 0 ? age / nanosPerDay : 0;
    return counted("ProjectSearch", OSTREL_TRANSLATABLE_COUNTED("ProjectSearch", "%1: nothing changed for %n day(s)"), days,
                   "%1: nothing changed for %n day", "%1: nothing changed for %n days", {shortenHome(project, home)});
}

namespace {

using detail::Fd;

// Names never entered outside a project: tools' trees and Unity's folders, which hold no project
// of their own. Inside a project everything but its build folders is entered, so that a change
// anywhere in it is seen.
constexpr std::string_view kSkippedOutside[] = {"node_modules", "Library", "Packages", "Assets", "Temp", "obj"};
// Virtual environments: installed packages, never a build folder, never entered.
constexpr std::string_view kEnvironments[] = {"venv", "env", ".venv"};
// Within a project the walk goes this much deeper than outside one, and no further: a project
// with a deeper tree cannot be shown to be unchanged.
constexpr int kDepthInsideProject = 64;
constexpr std::size_t kManifestLimit = 1 << 20;

template <class List, class Value>
bool contains(const List& list, const Value& value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

struct State {
    Project project;
    std::atomic<std::int64_t> newest{0};
    std::atomic<bool> unreadable{false};
    std::mutex lock;
    bool nodeWorkspace = false;
    bool cargoWorkspace = false;

    void note(std::int64_t time) {
        std::int64_t seen = newest.load(std::memory_order_relaxed);
        while (time > seen && !newest.compare_exchange_weak(seen, time, std::memory_order_relaxed)) {
        }
    }
    void add(BuildFolder folder) {
        const std::lock_guard hold(lock);
        project.buildFolders.push_back(std::move(folder));
    }
    void addMember(fs::path folder) {
        const std::lock_guard hold(lock);
        project.members.push_back(std::move(folder));
    }
};
using StatePtr = std::shared_ptr<State>;

// What a folder's subfolders inherit. Never changed once made.
struct Context {
    std::vector<StatePtr> enclosing;  ///< every project the folder lies in, outermost first
    StatePtr node;                    ///< the Node project (a workspace's root) it lies in
    StatePtr rust;
    StatePtr python;
    StatePtr gradle;  ///< the Gradle build's root
    StatePtr unity;
    std::optional<fs::path> gitTop;
};
using ContextPtr = std::shared_ptr<const Context>;

struct Entry {
    std::string name;
    struct stat st {};
    bool statted = false;
};

// A folder waiting to be read: its parent's descriptor, held by all of its waiting siblings.
struct Pending {
    std::shared_ptr<Fd> parent;
    std::string name;
    struct stat st {};
    fs::path path;
    int depth = 0;
    ContextPtr context;
};

struct Search {
    Search(const SearchPlan& p, ProjectIndex& i) : plan(p), index(i) {}
    const SearchPlan& plan;
    ProjectIndex& index;
    std::mutex indexLock;
    std::vector<StatePtr> states;

    // Shards of the folders entered, so that walks on many threads seldom wait for each other.
    static constexpr std::size_t kShards = 32;
    std::array<std::mutex, kShards> visitedLocks;
    std::array<std::set<std::pair<dev_t, ino_t>>, kShards> visited;

    dev_t device = 0;
    std::optional<std::uint64_t> mount;
    std::atomic<int> pending{0};

    std::atomic<std::int64_t> hidden{0}, otherMounts{0}, unreadable{0}, links{0}, guarded{0}, tooDeep{0};

    bool firstVisit(const struct stat& st) {
        const std::size_t shard = static_cast<std::size_t>(st.st_ino) % kShards;
        const std::lock_guard hold(visitedLocks[shard]);
        return visited[shard].insert({st.st_dev, st.st_ino}).second;
    }
    bool skippedFolder(const struct stat& st) const {
        const FileIdentity id = detail::identityOf(st);
        return contains(plan.skipped, id);
    }
};

void walkFrom(Search& search, Pending first);

const Entry* entryNamed(const std::vector<Entry>& entries, std::string_view name) {
    for (const auto& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

bool isFile(const Entry* e) { return e && e->statted && S_ISREG(e->st.st_mode); }
bool isFolder(const Entry* e) { return e && e->statted && S_ISDIR(e->st.st_mode); }

// A manifest's text, read relative to its folder: regular files only, never one only in the cloud.
std::optional<std::string> readManifest(int folder, const Entry* e) {
    if (!isFile(e) || platform::isDataless(e->st) || e->st.st_size > static_cast<off_t>(kManifestLimit))
        return std::nullopt;
    Fd fd(::openat(folder, e->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::nullopt;
    return FS::readAll(fd.get(), kManifestLimit);
}

// npm and yarn name their members in "workspaces", pnpm in pnpm-workspace.yaml.
bool isNodeWorkspace(int folder, const std::vector<Entry>& entries) {
    if (isFile(entryNamed(entries, "pnpm-workspace.yaml"))) return true;
    const auto text = readManifest(folder, entryNamed(entries, "package.json"));
    if (!text) return false;
    const auto json = parseBoundedJson<nlohmann::json>(*text, {kManifestLimit, 64}, nullptr);
    return json && json->is_object() && json->contains("workspaces") && !(*json)["workspaces"].is_null();
}

bool isCargoWorkspace(int folder, const std::vector<Entry>& entries) {
    const auto text = readManifest(folder, entryNamed(entries, "Cargo.toml"));
    if (!text) return false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.starts_with("[workspace]") || line.starts_with("[workspace.")) return true;
    }
    return false;
}

bool hasMarker(const ProjectKindSpec& spec, const std::vector<Entry>& entries) {
    if (spec.markers.empty()) return false;
    if (spec.allMarkers)
        return std::all_of(spec.markers.begin(), spec.markers.end(), [&](auto m) { return isFile(entryNamed(entries, m)); });
    return std::any_of(spec.markers.begin(), spec.markers.end(), [&](auto m) { return isFile(entryNamed(entries, m)); });
}

bool isUnityProject(int folder, const std::vector<Entry>& entries) {
    if (!isFolder(entryNamed(entries, "ProjectSettings"))) return false;
    struct stat st {};
    return ::fstatat(folder, "ProjectSettings/ProjectVersion.txt", &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The folder `rel` below the folder, when every part of it is a real folder (no link on the way).
bool realFolderAt(int folder, std::string_view rel) {
    std::string path;
    std::size_t at = 0;
    while (at <= rel.size()) {
        const auto slash = rel.find('/', at);
        path += (path.empty() ? "" : "/") + std::string(rel.substr(at, slash - at));
        struct stat st {};
        if (::fstatat(folder, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return false;
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return true;
}

// What one folder holds: the projects it starts, the build folders it holds (left out of the
// projects' changes and never entered), and the subfolders to walk.
void readFolder(Search& search, int fd, const fs::path& path, int depth, const ContextPtr& context,
                std::vector<Pending>& out) {
    std::vector<Entry> entries;
    const bool complete = detail::forEachName(fd, [&](std::string_view name, bool) {
        Entry e;
        e.name = std::string(name);
        e.statted = ::fstatat(fd, e.name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) == 0;
        entries.push_back(std::move(e));
    });

    auto next = std::make_shared<Context>(*context);
    bool changed = false;
    if (entryNamed(entries, ".git")) {
        next->gitTop = path;
        changed = true;
    }

    // The kinds this folder starts as a project of its own.
    StatePtr here;
    const auto start = [&](ProjectKind kind) {
        if (!here) {
            here = std::make_shared<State>();
            here->project.folder = path;
            here->project.gitTop = next->gitTop;
        }
        here->project.kinds[static_cast<std::size_t>(kind)] = true;
        for (const auto marker : specOf(kind).markers)
            if (isFile(entryNamed(entries, marker)) && !contains(here->project.markers, marker))
                here->project.markers.emplace_back(marker);
    };
    // Owners of build folders found in this folder besides its own project: a workspace root for
    // a member, a Gradle build's root for a module.
    std::vector<std::pair<StatePtr, ProjectKind>> moduleOwners;
    ProjectIndex namings;

    if (!context->unity && isUnityProject(fd, entries)) {
        start(ProjectKind::unity);
        here->project.markers.emplace_back("ProjectSettings/ProjectVersion.txt");
        next->unity = here;
        readUnityExports(path, namings);
    }
    if (!context->unity) {
        if (hasMarker(specOf(ProjectKind::node), entries)) {
            if (context->node && context->node->nodeWorkspace) {
                context->node->addMember(path);
                moduleOwners.emplace_back(context->node, ProjectKind::node);
            } else {
                start(ProjectKind::node);
                here->nodeWorkspace = isNodeWorkspace(fd, entries);
                next->node = here;
            }
        }
        if (hasMarker(specOf(ProjectKind::rust), entries)) {
            if (context->rust && context->rust->cargoWorkspace) {
                context->rust->addMember(path);
            } else {
                start(ProjectKind::rust);
                here->cargoWorkspace = isCargoWorkspace(fd, entries);
                next->rust = here;
            }
        }
        for (const auto kind : {ProjectKind::dart, ProjectKind::swift, ProjectKind::cocoapods})
            if (hasMarker(specOf(kind), entries)) start(kind);
        if (hasMarker(specOf(ProjectKind::python), entries)) {
            start(ProjectKind::python);
            next->python = here;
        }
    }
    // A Gradle build: its settings make a root (an included build's too); a build script inside a
    // root is a module of it; a wrapper alone still makes a build whose scripts live elsewhere.
    {
        const bool settings = isFile(entryNamed(entries, "settings.gradle")) || isFile(entryNamed(entries, "settings.gradle.kts"));
        const bool script = isFile(entryNamed(entries, "build.gradle")) || isFile(entryNamed(entries, "build.gradle.kts"));
        const bool wrapper = isFile(entryNamed(entries, "gradlew")) && isFolder(entryNamed(entries, "gradle")) &&
                             [&] {
                                 struct stat st {};
                                 return ::fstatat(fd, "gradle/wrapper/gradle-wrapper.properties", &st,
                                                  AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
                             }();
        if (settings || ((script || wrapper) && !context->gradle)) {
            start(ProjectKind::gradle);
            next->gradle = here;
            readGradleRoot(path, path, namings);
        } else if (script) {
            context->gradle->addMember(path);
            moduleOwners.emplace_back(context->gradle, ProjectKind::gradle);
            readBuildScriptsIn(path, context->gradle->project.folder, namings);
        }
    }
    if (here) {
        next->enclosing.push_back(here);
        changed = true;
        const std::lock_guard hold(search.indexLock);
        search.states.push_back(here);
    }
    if (!namings.gradleVersions.empty() || !namings.ndkVersions.empty() || !namings.buildToolsVersions.empty() ||
        !namings.cmakeVersions.empty() || !namings.toolFolders.empty()) {
        const std::lock_guard hold(search.indexLock);
        for (auto member : {&ProjectIndex::gradleVersions, &ProjectIndex::ndkVersions, &ProjectIndex::buildToolsVersions,
                            &ProjectIndex::cmakeVersions, &ProjectIndex::toolFolders}) {
            auto& into = search.index.*member;
            auto& from = namings.*member;
            into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
        }
    }
    const ContextPtr children = changed ? ContextPtr(next) : context;

    // Build folders: of the kinds this folder starts, of the modules and members it is, and those
    // a kind makes anywhere inside its projects.
    std::set<std::string> excluded;
    const auto offer = [&](const StatePtr& owner, ProjectKind kind, std::string_view rel) {
        const auto slash = rel.find('/');
        const std::string top(rel.substr(0, slash));
        if (!isFolder(entryNamed(entries, top))) return;
        excluded.insert(top);
        if (slash != std::string_view::npos && !realFolderAt(fd, rel)) return;
        owner->add({join(path, rel), kind});
    };
    if (here) {
        for (const auto& spec : projectKinds()) {
            if (!here->project.is(spec.kind)) continue;
            for (const auto rel : spec.folders) offer(here, spec.kind, rel);
            for (const auto rel : spec.moduleFolders) offer(here, spec.kind, rel);
        }
        if (here->project.is(ProjectKind::unity))
            for (const char* build : {"Library", "Temp", "obj"})
                if (isFolder(entryNamed(entries, build))) excluded.insert(build);
    }
    for (const auto& [owner, kind] : moduleOwners)
        for (const auto rel : specOf(kind).moduleFolders) offer(owner, kind, rel);
    if (children->python && children->python != here)
        for (const auto rel : specOf(ProjectKind::python).anywhere) offer(children->python, ProjectKind::python, rel);

    // The newest change of everything else here counts for every project the folder lies in.
    std::int64_t newest = 0;
    bool unknown = !complete;
    const bool inProject = !children->enclosing.empty();
    for (const auto& e : entries) {
        if (excluded.contains(e.name) || e.name == "node_modules") continue;
        if (!e.statted) {
            unknown = true;
            continue;
        }
        newest = std::max(newest, nanosOf(detail::modificationTime(e.st)));
        if (S_ISLNK(e.st.st_mode)) {
            search.links.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (!S_ISDIR(e.st.st_mode)) continue;
        if (e.name.starts_with('.')) {
            search.hidden.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (contains(kEnvironments, e.name)) continue;
        if (!inProject && contains(kSkippedOutside, e.name)) continue;
        if (depth + 1 > search.plan.maxDepth + (inProject ? kDepthInsideProject : 0)) {
            search.tooDeep.fetch_add(1, std::memory_order_relaxed);
            if (inProject) unknown = true;
            continue;
        }
        if (search.skippedFolder(e.st)) continue;
        fs::path child = join(path, e.name);
        if (!search.plan.protectedGranted && contains(search.plan.guarded, child)) {
            search.guarded.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        out.push_back({nullptr, e.name, e.st, std::move(child), depth + 1, children});
    }
    for (const auto& state : children->enclosing) {
        state->note(newest);
        if (unknown) state->unreadable.store(true, std::memory_order_relaxed);
    }
}

// Opens a waiting folder as the very folder that was looked at, on the root's mount.
Fd openPending(Search& search, const Pending& item, struct stat& opened) {
    Fd child(detail::openPatiently([&] { return ::openat(item.parent->get(), item.name.c_str(), detail::kOpenDirFlags); },
                                   [] {}));
    if (!child || ::fstat(child.get(), &opened) != 0 || opened.st_dev != item.st.st_dev || opened.st_ino != item.st.st_ino) {
        search.unreadable.fetch_add(1, std::memory_order_relaxed);
        for (const auto& state : item.context->enclosing) state->unreadable.store(true, std::memory_order_relaxed);
        return Fd();
    }
    if (opened.st_dev != search.device || (search.mount && platform::mountID(child.get()) != search.mount)) {
        search.otherMounts.fetch_add(1, std::memory_order_relaxed);
        return Fd();
    }
    return child;
}

// Hand-off keeps this many descriptors of the budget for the walks already running.
constexpr int kHandOffReserve = 8;
// A walk hands folders to other workers only while it keeps this many waiting for itself.
constexpr std::size_t kKeepLocal = 4;

void walkFrom(Search& search, Pending first) {
    auto& pool = detail::WorkerPool::shared();
    std::vector<Pending> stack;
    stack.push_back(std::move(first));
    const auto* stop = search.plan.stop;
    while (!stack.empty() && !(stop && stop->load(std::memory_order_relaxed))) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        Fd fd;
        struct stat opened {};
        if (item.parent) {
            fd = openPending(search, item, opened);
        } else {
            fd = Fd(::open(item.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (fd && ::fstat(fd.get(), &opened) != 0) fd = Fd();
        }
        if (!fd || !search.firstVisit(opened)) continue;
        std::vector<Pending> found;
        readFolder(search, fd.get(), item.path, item.depth, item.context, found);
        if (found.empty()) continue;
        auto shared = std::make_shared<Fd>(std::move(fd));
        for (auto& child : found) child.parent = shared;
        // Subfolders go to idle workers while descriptors last, but this walk keeps one for
        // itself, and more while it has little left to do: handing out every small folder would
        // cost more in waking threads than it saves. The rest are walked here, depth-first.
        for (std::size_t i = 0; i < found.size(); ++i) {
            auto& child = found[i];
            if (i > 0 && stack.size() >= kKeepLocal && pool.wantsWork() &&
                detail::DescriptorBudget::shared().left() >= kHandOffReserve) {
                search.pending.fetch_add(1, std::memory_order_relaxed);
                pool.submit([&search, child = std::move(child)]() mutable {
                    walkFrom(search, std::move(child));
                    search.pending.fetch_sub(1, std::memory_order_acq_rel);
                });
            } else {
                stack.push_back(std::move(child));
            }
        }
    }
}

Project finished(State& state) {
    Project project = std::move(state.project);
    project.newestChange = state.newest.load();
    project.unreadable = state.unreadable.load();
    // A kind names a folder both for its root and for its modules: each is offered once.
    std::sort(project.buildFolders.begin(), project.buildFolders.end(), [](const BuildFolder& a, const BuildFolder& b) {
        return std::tie(a.path, a.kind) < std::tie(b.path, b.kind);
    });
    project.buildFolders.erase(std::unique(project.buildFolders.begin(), project.buildFolders.end()),
                               project.buildFolders.end());
    std::sort(project.members.begin(), project.members.end());
    return project;
}

}  // namespace

void searchProjects(const SearchPlan& plan, ProjectIndex& index) {
    Search search(plan, index);
    for (const auto& root : plan.roots) {
        // A link at a root itself is followed: it is where the user keeps projects.
        Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0) continue;
        search.device = st.st_dev;
        search.mount = platform::mountID(fd.get());
        Pending first;
        first.path = root;
        first.context = std::make_shared<const Context>();
        walkFrom(search, std::move(first));
        detail::WorkerPool::shared().helpUntil(
            [&] { return search.pending.load(std::memory_order_acquire) == 0; });
    }
    for (const auto& state : search.states) index.projects.push_back(finished(*state));
    std::sort(index.projects.begin(), index.projects.end(),
              [](const Project& a, const Project& b) { return a.folder < b.folder; });
    const auto byFile = [](const Naming& a, const Naming& b) {
        return std::tie(a.file, a.value) < std::tie(b.file, b.value);
    };
    for (auto member : {&ProjectIndex::gradleVersions, &ProjectIndex::ndkVersions, &ProjectIndex::buildToolsVersions,
                        &ProjectIndex::cmakeVersions, &ProjectIndex::toolFolders})
        std::stable_sort((index.*member).begin(), (index.*member).end(), byFile);
    index.skips = {search.hidden.load(),   search.otherMounts.load(), search.unreadable.load(),
                   search.links.load(),    search.guarded.load(),     search.tooDeep.load()};
}

}  // namespace ostrel::rules
