// Side-by-side NDK, build-tools and CMake versions of the Android SDK that no project names and
// that are not the newest installed of their kind. A version is offered as its whole folder, and
// only a real installation counts: a folder of its own (not a link) holding the package
// description the SDK manager writes into every package it installs.

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "fs/FS.h"
#include "ostrel/HomePath.h"
#include "ostrel/Rules.h"
#include "rules/Catalogue.h"
#include "rules/Projects.h"
#include "rules/RuleSupport.h"
#include "ostrel/Translatable.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace rules {
namespace {

struct Installed {
    fs::path folder;
    std::string version;
};

// The legacy single NDK folder carries its version only in its package properties.
std::optional<std::string> ndkBundleVersion(const fs::path& bundle) {
    const auto text = FS::readFile(join(bundle, "source.properties"));
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        auto trim = [](std::string_view s) {
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
            return s;
        };
        if (trim(line.substr(0, eq)) != "Pkg.Revision") continue;
        const auto value = trim(line.substr(eq + 1));
        if (isToolVersion(value)) return std::string(value);
    }
    return std::nullopt;
}

// A package the SDK manager installed: a real folder holding its source.properties or package.xml
// as a regular file. An empty folder, a partial copy or a link named like a version is none, so it
// can neither be offered nor stand as the newest installed and leave the real ones offered.
bool isInstalledPackage(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    for (const char* description : {"source.properties", "package.xml"})
        if (::lstat(join(folder, description).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    return false;
}

// The same folder, however it was written (a project's ndk.dir may reach it through a link).
bool sameFolder(const fs::path& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

struct Kind {
    std::string_view folder;  ///< below the SDK
    std::string_view label;   ///< as a person names it
    std::vector<Naming> ProjectIndex::*versions;
};

constexpr std::string_view kNdkBundle = "ndk-bundle";

}  // namespace

Findings androidSdkVersionFindings(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow&) {
    const auto index = projects(env, settings);
    const fs::path sdk = locate(env, platform::Place::androidSdk);
    const Kind kinds[] = {{"ndk", "NDK", &ProjectIndex::ndkVersions},
                          {"build-tools", "Build-tools", &ProjectIndex::buildToolsVersions},
                          {"cmake", "CMake", &ProjectIndex::cmakeVersions}};
    Findings findings;
    for (const auto& kind : kinds) {
        std::vector<Installed> installed;
        for (auto& folder : FS::list(join(sdk, kind.folder))) {
            std::string name = nameOf(folder);
            if (isToolVersion(name) && isInstalledPackage(folder)) installed.push_back({std::move(folder), std::move(name)});
        }
        if (kind.folder == "ndk") {
            auto bundle = join(sdk, kNdkBundle);
            if (isInstalledPackage(bundle))
                if (auto version = ndkBundleVersion(bundle)) installed.push_back({std::move(bundle), std::move(*version)});
        }
        if (installed.empty()) continue;
        const auto newest = std::max_element(installed.begin(), installed.end(), [](const auto& a, const auto& b) {
            return compareReleases(a.version, b.version) < 0;
        })->version;

        const VersionNames named((*index).*(kind.versions), searchedText(env, settings));
        std::set<std::string> versions;
        for (const auto& item : installed) versions.insert(item.version);
        // What keeps a sibling besides a version a project names: a folder a project names by path
        // (ndk.dir, cmake.dir, ndkPath), and being the newest installed.
        std::vector<const Naming*> byPath;
        std::vector<std::string> alsoKept;
        for (const auto& item : installed) {
            const auto naming = std::find_if(index->toolFolders.begin(), index->toolFolders.end(),
                                             [&](const Naming& n) { return sameFolder(item.folder, n.value); });
            byPath.push_back(naming == index->toolFolders.end() ? nullptr : &*naming);
            if (byPath.back() && !named.names(item.version)) {
                std::string line = std::string(kind.label) + " " + item.version + " for " + shortenHome(naming->project, env.home);
                if (std::find(alsoKept.begin(), alsoKept.end(), line) == alsoKept.end()) alsoKept.push_back(std::move(line));
            }
        }
        bool newestByPath = false;
        for (std::size_t i = 0; i < installed.size(); ++i) newestByPath = newestByPath || (byPath[i] && installed[i].version == newest);
        if (!named.names(newest) && !newestByPath)
            alsoKept.push_back(words("Projects", OSTREL_TRANSLATABLE("Projects", "%1 as the newest installed"),
                                     {std::string(kind.label) + " " + newest}));
        std::set<std::string> keptOnce;
        for (std::size_t i = 0; i < installed.size(); ++i) {
            auto& item = installed[i];
            if (const Naming* naming = byPath[i]) {
                if (keptOnce.insert(item.version).second)
                    findings.kept.push_back(words("Projects", OSTREL_TRANSLATABLE("Projects", "%1 kept: named by %2"),
                                                  {std::string(kind.label) + " " + item.version, shortenHome(naming->file, env.home)}));
                continue;
            }
            if (named.names(item.version)) {
                if (keptOnce.insert(item.version).second)
                    findings.kept.push_back(named.keptLine(kind.label, item.version, env.home));
                continue;
            }
            // The newest stays: a project that names no version gets the default of its build
            // tools, which is more likely the newest than any older one.
            if (item.version == newest) continue;
            findings.candidates.push_back(
                {std::move(item.folder), named.unnamedNote(kind.label, item.version, env.home, versions, alsoKept),
                 false});
        }
    }
    return findings;
}

}  // namespace rules
}  // namespace ostrel
