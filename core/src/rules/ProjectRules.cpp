// The build folders of projects of every kind the project search knows: only whole folders that
// the kind's own tool makes again, offered once nothing else in the project changed for the
// threshold (or, under a budget, least recently used project first), and in a git work tree only
// folders git ignores that hold no tracked file.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "fs/FS.h"
#include "ostrel/HomePath.h"
#include "rules/Catalogue.h"
#include "rules/Projects.h"
#include "rules/RuleSupport.h"
#include "ostrel/Translatable.h"

namespace fs = std::filesystem;

namespace ostrel::rules {
namespace {

// What git says of each folder: offered (ignored and holding no tracked file), or not. Empty
// with `why` when git could not answer, so the project is left as it is.
std::optional<std::vector<bool>> ignoredAndUntracked(const CleanerEnvironment& env, const fs::path& project,
                                                     const std::vector<std::string>& rels, std::string& why) {
    // Read-only questions: no index refresh written (it would date the project), no monitor or
    // hook of the repository's configuration started, names passed as names.
    const std::vector<std::string> base{"-c", "core.fsmonitor=false", "-c", "core.quotepath=false",
                                        "--no-optional-locks", "-C", project.native()};
    auto ask = base;
    ask.insert(ask.end(), {"check-ignore", "--"});
    ask.insert(ask.end(), rels.begin(), rels.end());
    const auto ignored = env.git(ask);
    if (ignored.status != 0 && ignored.status != 1) {
        why = ignored.status < 0 ? "git could not be run or did not answer in time" : "git could not read it";
        return std::nullopt;
    }
    std::set<std::string> ignoredRels;
    for (std::size_t at = 0; at < ignored.output.size();) {
        const auto end = ignored.output.find('\n', at);
        ignoredRels.insert(ignored.output.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    ask = {"--literal-pathspecs"};
    ask.insert(ask.end(), base.begin(), base.end());
    ask.insert(ask.end(), {"ls-files", "-z", "--"});
    ask.insert(ask.end(), rels.begin(), rels.end());
    const auto tracked = env.git(ask);
    if (tracked.status != 0) {
        why = tracked.status < 0 ? "git could not be run or did not answer in time" : "git could not read it";
        return std::nullopt;
    }
    std::vector<bool> offered;
    for (const auto& rel : rels) {
        bool holdsTracked = false;
        for (std::size_t at = 0; at < tracked.output.size() && !holdsTracked;) {
            const auto end = tracked.output.find('\0', at);
            const std::string_view file = std::string_view(tracked.output).substr(at, end - at);
            holdsTracked = file == rel || (file.size() > rel.size() && file.starts_with(rel) && file[rel.size()] == '/');
            if (end == std::string::npos) break;
            at = end + 1;
        }
        offered.push_back(ignoredRels.contains(rel) && !holdsTracked);
    }
    return offered;
}

std::string relativeTo(const fs::path& folder, const fs::path& inside) {
    const std::string& base = folder.native();
    const std::string& path = inside.native();
    return path.size() > base.size() + 1 ? path.substr(base.size() + 1) : std::string();
}

bool holdsGit(const fs::path& folder) {
    struct stat st {};
    return ::lstat(join(folder, ".git").c_str(), &st) == 0;
}

}  // namespace

TimePoint projectChanged(const Project& project) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(project.newestChange)));
}

bool projectUnchanged(const Project& project, TimePoint now, std::int64_t days) {
    return !project.unreadable && project.newestChange <= cutoffNanos(now, days);
}

// Every build folder of every project of the row's kind is a unit of that project: a budget takes
// a project's folders together or none of them. The idle threshold offers them as without a
// budget; otherwise they are named only while the rule has one. Whichever offers them, git's word,
// a complete reading of the project and (in the scan) the one in-use judgement of the whole
// project hold for every folder.
void idleProjectFolders(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row,
                        Units& units) {
    const ProjectKindSpec* spec = kindOfRule(row.id);
    if (!spec) return;
    const std::int64_t days = thresholdDays(settings, row);
    const auto index = projects(env, settings);
    for (const auto& project : index->projects) {
        if (!project.is(spec->kind)) continue;
        std::vector<fs::path> folders;
        for (const auto& build : project.buildFolders)
            if (build.kind == spec->kind && !holdsGit(build.path)) folders.push_back(build.path);
        if (folders.empty()) continue;
        const bool idle = projectUnchanged(project, env.now, days);
        if (!idle && !units.weighed()) continue;
        const std::string shown = shortenHome(project.folder, env.home);
        // A project that could not all be read may hold anything: neither judgement takes from it.
        if (project.unreadable) {
            units.keep(words("Projects", OSTREL_TRANSLATABLE("Projects", "%1 kept: part of it could not be read"), {shown}));
            continue;
        }
        if (project.gitTop) {
            if (!env.git) {
                units.keep(words("Projects",
                                 OSTREL_TRANSLATABLE("Projects", "%1 kept: it is a git work tree, and git is not installed to "
                                                                 "tell which folders it ignores"),
                                 {shown}));
                continue;
            }
            std::vector<std::string> rels;
            for (const auto& folder : folders) rels.push_back(relativeTo(project.folder, folder));
            std::string why;
            const auto offered = ignoredAndUntracked(env, project.folder, rels, why);
            if (!offered) {
                units.keep(words("Projects", OSTREL_TRANSLATABLE("Projects", "%1 kept: %2"), {shown, why}));
                continue;
            }
            std::vector<fs::path> kept;
            for (std::size_t i = 0; i < folders.size(); ++i)
                if ((*offered)[i]) kept.push_back(std::move(folders[i]));
            folders = std::move(kept);
        }
        const std::string note = idle ? idleNote(project.folder, env.home, project.newestChange, env.now) : std::string();
        for (auto& folder : folders) {
            Candidate candidate{std::move(folder), note};
            candidate.usedWith = project.folder;
            // A project edited lately is used lately, whenever its build folders last were.
            if (units.weighed()) candidate.ownerUsed = projectChanged(project);
            units.add(std::move(candidate), idle, project.folder.native());
        }
    }
}

}  // namespace ostrel::rules
