// One walk of the project folders for every rule that keeps what a project uses.

#include "rules/Projects.h"

#include <algorithm>
#include <array>
#include <set>

#include <sys/stat.h>

#include "fs/FS.h"
#include "fs/Descriptors.h"
#include "fs/DirStream.h"
#include "fs/FolderRemover.h"
#include "platform/Platform.h"
#include "fs/UnityProjects.h"
#include "ostrel/HomePath.h"
#include "ostrel/Rules.h"
#include "rules/RuleSupport.h"
#include "ostrel/Translatable.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace rules {
namespace {

// Folders of the home that hold SDKs and tool caches, not projects (besides the tool folders of
// the location table).
constexpr std::array<std::string_view, 5> kToolHomes{"go/pkg", "flutter", "snap", "Android/Sdk", "development/flutter"};
// Where Unity keeps the Gradle build it exports for an Android player, per scripting backend.
constexpr std::array<std::string_view, 2> kUnityExports{"Library/Bee/Android/Prj/IL2CPP/Gradle",
                                                        "Library/Bee/Android/Prj/Mono2x/Gradle"};

// Written as plain ASCII ranges, so the answer does not depend on the locale. Dots and dashes
// count as boundaries, which is what lets wordEnds accept a key after a ".".
bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Returns a view into the caller's buffer, so it must not outlive that text. Carriage returns go
// too, for files with CRLF line ends, but "\n" stays: quotedValueAfter still has to see it to
// refuse a value that spans lines.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The quoted value after `key` at `at` in forms like `key "v"`, `key = 'v'`, `key("v")`; empty when
// what follows is not a literal (a variable or an expression names nothing we can read).
std::optional<std::string> quotedValueAfter(std::string_view text, std::size_t at) {
    std::size_t i = at;
    const auto skipSpace = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    skipSpace();
    if (i < text.size() && text[i] == '=') ++i;
    skipSpace();
    if (i < text.size() && text[i] == '(') ++i;
    skipSpace();
    // Both the "=" and the "(" are optional by now, so `key "v"` and `key = ("v")` arrive here
    // alike. Anything but a quote, as in `key = libs.ndk`, is an expression and names nothing.
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
    const char quote = text[i++];
    // The closing quote must be of the same kind as the opening one, so a double-quoted value may
    // contain an apostrophe.
    const auto end = text.find(quote, i);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view value = trimmed(text.substr(i, end - i));
    // A newline means the quote was not closed on its own line and a later one was matched
    // instead. A "$" marks a Groovy or Kotlin template, whose text is not the final value.
    if (value.empty() || value.find('\n') != std::string_view::npos || value.find('$') != std::string_view::npos)
        return std::nullopt;
    return std::string(value);
}

// Every position just after a whole-word occurrence of `word` (a "." before it is allowed, so
// `android.ndkVersion` counts as `ndkVersion`).
std::vector<std::size_t> wordEnds(std::string_view text, std::string_view word) {
    std::vector<std::size_t> ends;
    // The search resumes one character further on, whether the hit counted or not. For
    // `ndkVersion`, both `myndkVersion` and `ndkVersions` are passed over, the first by the
    // character before it and the second by the one after.
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if (at > 0 && isIdentifierChar(text[at - 1])) continue;
        if (end < text.size() && isIdentifierChar(text[end])) continue;
        ends.push_back(end);
    }
    return ends;
}

// Adds one naming per literal found and does not merge duplicates: a file that names the same
// version twice yields two entries, and VersionNames counts both.
void addNamings(std::string_view text, std::string_view key, const fs::path& file, const fs::path& project,
                std::vector<Naming>& into) {
    for (const auto end : wordEnds(text, key))
        if (auto value = quotedValueAfter(text, end)) into.push_back({std::move(*value), file, project});
}

// The `key=value` lines of a Java properties file, `\:` and `\=` unescaped. Enough for the
// one-line values Gradle and Android Studio write.
std::vector<std::pair<std::string, std::string>> properties(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // Advanced before the checks below, so that a comment, a blank line or a line without a
        // separator can be skipped without looping on it forever. `line` still points into the
        // same buffer and stays valid.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#' || line.front() == '!') continue;
        // The first separator splits the line, so later ones belong to the value:
        // `distributionUrl=https\://host/x` splits at the "=", and the colon is left for the
        // unescaping below.
        const auto sep = line.find_first_of("=:");
        if (sep == std::string_view::npos) continue;
        std::string value;
        const std::string_view raw = trimmed(line.substr(sep + 1));
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Drops the backslash and takes the next character as it is, so `\\` gives one
            // backslash and `\:` a colon. A lone backslash at the very end has nothing to escape
            // and is kept.
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            value += raw[i];
        }
        out.emplace_back(std::string(trimmed(line.substr(0, sep))), std::move(value));
    }
    return out;
}

}  // namespace

std::vector<fs::path> projectRoots(const CleanerEnvironment& env, const CleanerSettings& settings) {
    std::vector<fs::path> roots;
    for (const auto& entry : settings.projectRoots) roots.push_back(expandHome(entry, env.home));
    return roots;
}

// The two script names are tried independently, so a folder with both contributes both; one that
// cannot be read adds nothing. `project` is recorded as the namer's project even where `folder` is
// a module below it.
void readBuildScriptsIn(const fs::path& folder, const fs::path& project, ProjectIndex& index) {
    for (const char* name : {"build.gradle", "build.gradle.kts"}) {
        const auto file = join(folder, name);
        if (const auto text = FS::readFile(file)) readBuildScript(*text, file, project, index);
    }
}

// `root` is where the files are read and `project` is who gets the credit. They differ for a Unity
// export, where the build lies deep in Library but the notes should show the Unity project.
void readGradleRoot(const fs::path& root, const fs::path& project, ProjectIndex& index) {
    readBuildScriptsIn(root, project, index);
    const auto wrapper = join(root, "gradle/wrapper/gradle-wrapper.properties");
    if (const auto text = FS::readFile(wrapper))
        if (auto version = wrapperVersion(*text))
            index.gradleVersions.push_back({std::move(*version), wrapper, project});
    const auto local = join(root, "local.properties");
    if (const auto text = FS::readFile(local))
        for (auto& [key, value] : properties(*text))
            if ((key == "ndk.dir" || key == "cmake.dir") && !value.empty())
                index.toolFolders.push_back({value, local, project});
}

void readUnityExports(const fs::path& unityProject, ProjectIndex& index) {
    for (const auto exported : kUnityExports) {
        const auto build = join(unityProject, exported);
        if (!FS::isDirectory(build)) continue;
        readGradleRoot(build, unityProject, index);
        // An exported build's modules (launcher, unityLibrary) lie one level below its root.
        for (const auto& child : FS::list(build)) {
            const std::string name = nameOf(child);
            // The name tests come first, as they need no disk access. Build output and the
            // wrapper's own folder are not modules, so they are not looked into for scripts.
            if (name.starts_with('.') || name == "build" || name == "gradle" || !FS::isDirectory(child)) continue;
            readBuildScriptsIn(child, unityProject, index);
        }
    }
}

namespace {

// The same folder, written as `root` or found below `found`: by the path as written, else with
// links resolved (a project folder of the settings may be a link to a folder the home holds).
std::optional<fs::path> inside(const fs::path& project, const fs::path& root, const fs::path& resolvedRoot) {
    const auto within = [](const std::string& path, const std::string& folder) {
        if (folder.empty()) return false;
        if (path == folder) return true;
        // The slash keeps siblings apart: "/work2/app" starts with "/work" but not with "/work/".
        // A folder that already ends in a slash, such as "/", must not get a second one, or
        // nothing would match it.
        const std::string prefix = folder.back() == '/' ? folder : folder + "/";
        return path.starts_with(prefix);
    };
    if (within(project.native(), root.native())) return project;
    // An empty path is how indexProjects says that the root could not be resolved; then just the
    // path as written counts.
    if (resolvedRoot.empty()) return std::nullopt;
    std::error_code error;
    const auto resolved = fs::weakly_canonical(project, error);
    // The links serve the comparison alone. The project is returned as the search found it, so
    // that its path still equals the folder held in `projects`.
    if (!error && within(resolved.native(), resolvedRoot.native())) return project;
    return std::nullopt;
}

}  // namespace

const Project* ProjectIndex::projectAt(const fs::path& folder) const {
    // A binary search, so it relies on `projects` being sorted by folder. lower_bound gives the
    // first folder not before this one, which may be a different folder, hence the equality test.
    // The pointer goes into the vector and is invalid once that vector grows or is reordered.
    const auto it = std::lower_bound(projects.begin(), projects.end(), folder,
                                     [](const Project& p, const fs::path& f) { return p.folder < f; });
    return it != projects.end() && it->folder == folder ? &*it : nullptr;
}

ProjectIndex indexProjects(const SearchPlan& plan, const std::vector<fs::path>& unityRoots) {
    ProjectIndex index;
    searchProjects(plan, index);
    // The search runs once over the whole plan, and the Unity roots then merely filter its result.
    // Gathering the Unity folders first keeps their sorted order within each root, and a project
    // under two roots is added for both.
    std::vector<fs::path> unity;
    for (const auto& project : index.projects)
        if (project.is(ProjectKind::unity)) unity.push_back(project.folder);
    for (const auto& root : unityRoots) {
        if (!FS::isDirectory(root)) continue;
        std::error_code error;
        auto resolved = fs::weakly_canonical(root, error);
        if (error) resolved.clear();
        for (const auto& project : unity)
            if (auto found = inside(project, root, resolved)) index.unityProjects.push_back(std::move(*found));
    }
    return index;
}

// The home comes first, then the settings' folders in their order, including those inside the
// home; searchedText later leaves the latter out of its wording. Folders to skip are collected as
// paths and turned into identities at the end.
SearchPlan searchPlan(const CleanerEnvironment& env, const CleanerSettings& settings) {
    SearchPlan plan;
    plan.home = env.home;
    if (!env.home.empty()) plan.roots.push_back(env.home);
    for (auto& root : projectRoots(env, settings)) plan.roots.push_back(std::move(root));
    // The tools' own folders hold what the rules clean, never a project of the user's.
    auto skippedFolders = toolFolders(env);
    skippedFolders.push_back(join(env.home, "Library"));
    for (const auto rel : kToolHomes) skippedFolders.push_back(join(env.home, rel));
    const auto guards = platform::searchGuards(env.home);
    skippedFolders.insert(skippedFolders.end(), guards.never.begin(), guards.never.end());
    // Access is asked about only when the platform has guarded folders at all. If they can be
    // read, they stay out of the plan's lists and are searched like other folders.
    if (!guards.guarded.empty() && !platform::guardedFoldersReadable(env.home)) {
        plan.protectedGranted = false;
        plan.guarded = guards.guarded;
    }
    for (const auto& folder : skippedFolders) {
        // stat follows links, so a tool folder that is a link is recorded as the folder it points
        // to and is recognised under either path. Folders that are missing or are not directories
        // are dropped here.
        struct stat st {};
        if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            plan.skipped.push_back(detail::identityOf(st));
    }
    return plan;
}

// Both branches hand out a pointer to a const index, so rules on several threads can read the same
// one without a lock of their own.
std::shared_ptr<const ProjectIndex> projects(const CleanerEnvironment& env, const CleanerSettings& settings) {
    const auto plan = searchPlan(env, settings);
    const auto unityRoots = projectRoots(env, settings);
    if (env.scanShare) return env.scanShare->projects(plan, unityRoots);
    return std::make_shared<const ProjectIndex>(indexProjects(plan, unityRoots));
}

std::optional<std::string> wrapperVersion(std::string_view text) {
    for (const auto& [key, value] : properties(text)) {
        // The first distributionUrl decides: if it does not have the expected form, the answer is
        // empty and later lines are not tried.
        if (key != "distributionUrl") continue;
        // ".../gradle-8.2-bin.zip": the wrapper keeps it in wrapper/dists/gradle-8.2-bin.
        std::string_view name = value;
        if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
        if (!name.ends_with(".zip") || !name.starts_with("gradle-")) return std::nullopt;
        // "gradle-8.0-rc-1-bin.zip" loses ".zip", then "gradle-", leaving "8.0-rc-1-bin", and then
        // "-bin", leaving "8.0-rc-1". The prefix and the ending cannot overlap, so neither cut
        // runs past the text.
        name.remove_suffix(4);
        name.remove_prefix(7);
        if (!name.ends_with("-bin") && !name.ends_with("-all")) return std::nullopt;
        name.remove_suffix(4);
        // "gradle--bin.zip" gets this far with nothing left between the dashes.
        if (name.empty()) return std::nullopt;
        return std::string(name);
    }
    return std::nullopt;
}

void readBuildScript(std::string_view text, const fs::path& file, const fs::path& project, ProjectIndex& index) {
    addNamings(text, "ndkVersion", file, project, index.ndkVersions);
    addNamings(text, "buildToolsVersion", file, project, index.buildToolsVersions);
    addNamings(text, "ndkPath", file, project, index.toolFolders);
    // externalNativeBuild { cmake { version "3.22.1" } }: a version inside a cmake block.
    for (const auto end : wordEnds(text, "cmake")) {
        std::size_t i = end;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
        // The word also appears outside blocks, for instance in a path or a call; without a brace
        // after it there is no block to read.
        if (i >= text.size() || text[i] != '{') continue;
        int depth = 0;
        std::size_t close = i;
        // Counts braces so that a nested block does not end the outer one early. The decrement
        // runs for "}" alone, and the loop stops at the brace that matches the first. If none
        // does, the block reaches to the end of the text.
        for (; close < text.size(); ++close) {
            if (text[close] == '{') ++depth;
            if (text[close] == '}' && --depth == 0) break;
        }
        const std::string_view block = text.substr(i, close - i);
        // Collected aside first, because the values still need their "+" removed before they may
        // enter the index; "version" is looked for in this block alone, as the word is too common
        // elsewhere in a script.
        std::vector<Naming> found;
        addNamings(block, "version", file, project, found);
        for (auto& naming : found) {
            // "3.22.1+" asks for at least that version; the one named is still the one to keep.
            while (naming.value.ends_with('+')) naming.value.pop_back();
            // A value made up of nothing but "+" is empty by now and names no version.
            if (!naming.value.empty()) index.cmakeVersions.push_back(std::move(naming));
        }
    }
}

std::string searchedText(const CleanerEnvironment& env, const CleanerSettings& settings) {
    std::string text;
    std::set<std::string> said;
    // Built from the same plan as the search, so the text follows the roots actually walked. With
    // the roots ~, ~/Desktop and /Volumes/Work it gives "~, /Volumes/Work": the home itself is "~"
    // without a slash and passes the test below.
    for (const auto& root : searchPlan(env, settings).roots) {
        // A project folder inside the home was searched with it.
        const std::string shown = shortenHome(root, env.home);
        if (shown.starts_with("~/") || !said.insert(shown).second) continue;
        text += (text.empty() ? "" : ", ") + shown;
    }
    return text;
}

VersionNames::VersionNames(const std::vector<Naming>& namings, std::string searched) : searched_(std::move(searched)) {
    // A version enters the map together with its first naming, so no list in it is empty. names
    // and keptLine rely on that when they take the front and subtract one from the size.
    for (const auto& naming : namings) byVersion_[naming.value].push_back(naming);
}

const Naming* VersionNames::names(const std::string& version) const {
    // Versions match as exact text, so "8.2" does not find "8.2.0". The pointer stays valid as
    // long as this object lives, since the map is not changed after construction.
    const auto it = byVersion_.find(version);
    return it == byVersion_.end() ? nullptr : &it->second.front();
}

std::string VersionNames::keptLine(std::string_view kind, const std::string& version, const fs::path& home) const {
    const Naming* naming = names(version);
    const std::string what = std::string(kind) + " " + version;
    if (!naming) return words("Projects", OSTREL_TRANSLATABLE("Projects", "%1 kept: named by a project"), {what});
    const std::string file = shortenHome(naming->file, home);
    // Counts namings beyond the one shown, not files or projects: three namings give "and 2 more".
    // The lookup cannot throw, as names has just found the version.
    const auto more = static_cast<std::int64_t>(byVersion_.at(version).size() - 1);
    if (more > 0)
        return counted("Projects", OSTREL_TRANSLATABLE_COUNTED("Projects", "%1 kept: named by %2 and %n more"), more,
                       "%1 kept: named by %2 and %n more", "%1 kept: named by %2 and %n more", {what, file});
    return words("Projects", OSTREL_TRANSLATABLE("Projects", "%1 kept: named by %2"), {what, file});
}

std::string VersionNames::unnamedNote(std::string_view kind, const std::string& version, const fs::path& home,
                                      const std::set<std::string>& installed,
                                      const std::vector<std::string>& alsoKept) const {
    // Only the project folders of the settings were searched: a project elsewhere may name it.
    const std::string what = std::string(kind) + " " + version;
    std::string note =
        searched_.empty()
            ? words("Projects", OSTREL_TRANSLATABLE("Projects", "No project folder is searched, so none names %1."), {what})
            : words("Projects", OSTREL_TRANSLATABLE("Projects", "No project in %1 names %2."), {searched_, what});
    std::vector<std::string> kept;
    for (const auto& [other, namings] : byVersion_) {
        // A version that a project names but that is not installed is not being kept, so it does
        // not belong in the list.
        if (!installed.contains(other)) continue;
        // A set, because one project often names a version in several modules; it is then
        // mentioned once, and the projects come out sorted.
        std::set<std::string> projects;
        for (const auto& naming : namings) projects.insert(shortenHome(naming.project, home));
        std::string names;
        for (const auto& project : projects) names += (names.empty() ? "" : ", ") + project;
        kept.push_back(words("Projects", OSTREL_TRANSLATABLE("Projects", "%1 for %2"), {std::string(kind) + " " + other, names}));
    }
    kept.insert(kept.end(), alsoKept.begin(), alsoKept.end());
    if (kept.empty()) return note;
    std::string list;
    // Entries are parted by ";" because the projects within one are already joined by commas, as
    // in "NDK 25.1 for ~/Kart, ~/Racer; NDK 26.1 for ~/Shop".
    for (std::size_t i = 0; i < kept.size(); ++i) list += (i == 0 ? "" : "; ") + kept[i];
    return note + words("Projects", OSTREL_TRANSLATABLE("Projects", " Kept: %1."), {list});
}

namespace {

bool allDigits(std::string_view s) {
    // Empty text is refused, which is how dottedNumbers rejects "8." and "8..2": both leave an
    // empty part between or after the dots.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1.2.3": at least `minParts` runs of digits joined by dots, at most three.
bool dottedNumbers(std::string_view s, std::size_t minParts, std::size_t maxParts) {
    std::size_t parts = 0;
    while (true) {
        // "7.4.2" passes "7", "4" and "2" and counts three parts. Without a further dot, `dot` is
        // npos and substr takes the rest, so the last part is checked before the loop ends.
        const auto dot = s.find('.');
        if (!allDigits(s.substr(0, dot))) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return parts >= minParts && parts <= maxParts;
}

}  // namespace

bool isGradleVersion(std::string_view name) {
    for (const std::string_view tag : {"-rc-", "-milestone-"}) {
        // "8.0-rc-1" splits into "8.0" and "1", and both sides must hold. A name with neither tag
        // must be two or three numbers, so "8" and "7.4.2.part" are refused.
        if (const auto at = name.find(tag); at != std::string_view::npos)
            return dottedNumbers(name.substr(0, at), 2, 3) && allDigits(name.substr(at + tag.size()));
    }
    return dottedNumbers(name, 2, 3);
}

bool isToolVersion(std::string_view name) {
    // Here the number follows "-rc" directly: "34.0.0-rc3" splits into "34.0.0" and "3". A bare
    // "-rc" with no number fails, while a single number such as "34" is accepted, unlike for
    // Gradle.
    if (const auto at = name.find("-rc"); at != std::string_view::npos)
        return dottedNumbers(name.substr(0, at), 1, 4) && allDigits(name.substr(at + 3));
    return dottedNumbers(name, 1, 4);
}

int compareReleases(std::string_view a, std::string_view b) {
    const auto dashA = a.find('-');
    const auto dashB = b.find('-');
    // Without a dash, substr takes the whole name. "8.4" against "8.5-rc-1" is settled here by the
    // numbers; the parts after the dash matter just when these are equal.
    if (const int release = Rules::compareVersions(a.substr(0, dashA), b.substr(0, dashB)); release != 0) return release;
    const bool preA = dashA != std::string_view::npos;
    const bool preB = dashB != std::string_view::npos;
    // Equal numbers and one dash: the name with the dash is the pre-release and comes first, so
    // "34.0.0-rc3" against "34.0.0" gives -1.
    if (preA != preB) return preA ? -1 : 1;
    return preA ? Rules::compareVersions(a.substr(dashA + 1), b.substr(dashB + 1)) : 0;
}

}  // namespace rules

std::shared_ptr<const rules::ProjectIndex> ScanShare::projects(const rules::SearchPlan& plan,
                                                               const std::vector<fs::path>& unityRoots) {
    // Roots and depth alone tell searches apart. Plans that differ in their skipped or guarded
    // folders share an entry, so within one scan those must be the same for the same roots.
    std::vector<std::string> key;
    for (const auto& root : plan.roots) key.push_back(root.native());
    key.emplace_back();  // between the searched roots and the Unity roots
    for (const auto& root : unityRoots) key.push_back(root.native());
    key.push_back(std::to_string(plan.maxDepth));
    // Held while walking: a rule that asks meanwhile waits for this walk instead of making its own.
    const std::lock_guard hold(lock_);
    // Creates an empty entry when the key is new. If the walk below throws, the entry stays null
    // and the next caller walks again.
    auto& index = indexes_[key];
    if (!index) {
        // A copy, because the caller's plan is const and the stop flag belongs to the scan.
        rules::SearchPlan stoppable = plan;
        stoppable.stop = stop_;
        index = std::make_shared<const rules::ProjectIndex>(rules::indexProjects(stoppable, unityRoots));
    }
    return index;
}

std::optional<walk::TreeSurvey> ScanShare::survey(const fs::path& folder, std::int64_t cutoffNanos) {
    std::promise<std::optional<walk::TreeSurvey>> made;
    std::shared_future<std::optional<walk::TreeSurvey>> answer;
    bool mine = false;
    {
        const std::lock_guard hold(surveysLock_);
        // Finding the entry and filling in its future happen under one lock, so no other thread
        // can meet an entry whose future is not set yet. The cutoff is part of the key, as the
        // same folder may be judged against several.
        auto [it, fresh] = surveys_.try_emplace({folder.native(), cutoffNanos});
        if (fresh) it->second = made.get_future().share();
        answer = it->second;
        mine = fresh;
    }
    // The first to ask walks, outside the lock; whoever asks meanwhile waits for that walk.
    if (mine) {
        const auto survey = walk::surveyTree(folder, cutoffNanos, stop_);
        // Stored before the answer is published below, so whoever receives it can call
        // measuredBelow at once and find the measurement. If another cutoff has already measured
        // this folder, the earlier result stays.
        if (survey && !survey->recent) {
            const std::lock_guard hold(surveysLock_);
            measured_.try_emplace(folder.native(), *survey);
        }
        made.set_value(survey);
    }
    return answer.get();
}

std::optional<walk::TreeSurvey> ScanShare::measuredBelow(const fs::path& folder) {
    // Looks up finished surveys only and does not wait for one still walking. The folder is the
    // whole key, whatever cutoff the survey was made with.
    const std::lock_guard hold(surveysLock_);
    const auto it = measured_.find(folder.native());
    if (it == measured_.end()) return std::nullopt;
    return it->second;
}

AskedFolder ScanShare::askedFolder(const std::string& question, const std::function<AskedFolder()>& ask) {
    // Held while asking: a rule that asks meanwhile waits for this answer instead of asking again.
    const std::lock_guard hold(askedLock_);
    // The lock is not recursive, so `ask` must not call askedFolder itself. Different questions
    // wait for one another too. If `ask` throws, nothing is stored and the next caller asks again.
    if (const auto it = asked_.find(question); it != asked_.end()) return it->second;
    return asked_.emplace(question, ask()).first->second;
}

namespace UnityProjects {

std::vector<fs::path> find(const std::vector<fs::path>& roots, std::int64_t maxDepth) {
    // Root by root, so that a project inside two roots is found once for each.
    std::vector<fs::path> found;
    for (const auto& root : roots) {
        if (!FS::isDirectory(root)) continue;
        rules::SearchPlan plan;
        plan.roots = {root};
        // Clamped before the cast, so that a huge 64-bit depth cannot wrap to something else as an
        // int: -3 becomes 0 and 5000000000 becomes 1000.
        plan.maxDepth = static_cast<int>(std::clamp<std::int64_t>(maxDepth, 0, 1000));
        rules::ProjectIndex index;
        rules::searchProjects(plan, index);
        for (auto& project : index.projects)
            if (project.is(rules::ProjectKind::unity)) found.push_back(std::move(project.folder));
    }
    return found;
}

}  // namespace UnityProjects
}  // namespace ostrel
