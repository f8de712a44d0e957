#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "fs/FolderRemover.h"
#include "fs/DirStream.h"
#include "engine/Guard.h"
#include "platform/Platform.h"
#include "rules/Projects.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Exclusions.h"
#include "ostrel/HomePath.h"
#include "ostrel/Saturating.h"
#include "ostrel/Walker.h"

namespace fs = std::filesystem;

namespace ostrel {

std::optional<std::string> blockedReason(const CleanerEnvironment& env, const std::vector<std::string>& blockedBy) {
    for (const auto& id : blockedBy) {
        if (!env.isRunning || !env.isRunning(id)) continue;
        const auto& names = BundleID::names();
        const auto it = names.find(id);
        return (it != names.end() ? it->second : id) + " is open";
    }
    return std::nullopt;
}

namespace {

struct Size {
    std::int64_t bytes = 0;
    bool measured = true;
};

// measure(), taking the bytes below a folder from a survey of the same scan when one made them.
// Without `measureBelow` a folder that no survey measured is judged (mounted on, empty) but not
// walked: its size is its own entry's, unmeasured.
std::optional<Size> sizeOf(const fs::path& path, ScanShare* share, bool measureBelow) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    // A file with another link elsewhere keeps its blocks when this one goes.
    if (!S_ISDIR(st.st_mode)) return Size{st.st_nlink > 1 ? 0 : detail::allocatedBytes(st)};
    // Removal never enters a folder that is mounted on, so it would free nothing there.
    const detail::Fd parent(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const detail::Fd self(::open(path.c_str(), detail::kOpenDirFlags));
    struct stat parentSt {};
    struct stat selfSt {};
    if (!parent || !self || ::fstat(parent.get(), &parentSt) != 0 || ::fstat(self.get(), &selfSt) != 0)
        return std::nullopt;
    if (selfSt.st_dev != parentSt.st_dev || platform::mountID(self.get()) != platform::mountID(parent.get()))
        return Size{0};
    // The folder's own blocks go with it too (a folder of many empty files is not empty); a folder
    // with nothing in it is no cache worth offering.
    std::int64_t below = 0;
    bool measured = false;
    if (const auto surveyed = share ? share->measuredBelow(path) : std::nullopt) {
        below = *surveyed;
        measured = true;
    } else if (measureBelow) {
        const auto walked = walk::measureTree(path);
        if (!walked) return std::nullopt;
        below = *walked;
        measured = true;
    }
    if (below == 0) {
        bool any = false;
        detail::forEachName(self.get(), [&](std::string_view, bool) { any = true; });
        if (!any) return Size{0};
    }
    return Size{saturatingAdd(below, detail::allocatedBytes(selfSt)), measured};
}

}  // namespace

std::optional<std::int64_t> measure(const fs::path& path) {
    const auto size = sizeOf(path, nullptr, true);
    if (!size) return std::nullopt;
    return size->bytes;
}

std::optional<FileIdentity> identityOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return detail::identityOf(st);
}

std::vector<RootStatus> rootStatus(const CleanerEnvironment& env) {
    std::vector<RootStatus> out;
    const std::tuple<const char*, const fs::path*, bool> table[] = {
        {"home", &env.home, false}, {"temp", &env.tempDir, true}, {"scratch", &env.scratchRoot, false}};
    for (const auto& [role, path, temporary] : table) {
        const auto judged = guard::judgeRoot(*path, temporary);
        out.push_back({role, *path, judged.path.has_value(), judged.reason, judged.exists});
    }
    for (const auto& mount : guard::trust(env).mounts) {
        struct stat top {};
        const auto why = ::stat(mount.path.c_str(), &top) == 0 ? guard::untrustedMount(top, mount.wholeFileSystem)
                                                                : std::optional<std::string>(std::strerror(errno));
        out.push_back({"mount", mount.path, !why, why.value_or(""), true});
    }
    return out;
}

std::vector<std::string> rootNotices(const std::vector<RootStatus>& roots) {
    std::vector<std::string> out;
    for (const auto& root : roots)
        if (!root.trusted && root.exists)
            out.push_back("Not searched or cleaned: " + root.path.string() + " (" + root.role + "): " + root.reason);
    return out;
}

namespace {

// The path's own modification time, following a link at the path as the folder test does.
std::optional<TimePoint> modifiedTime(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return detail::modificationTime(st);
}

// An item that lies inside another item (one rule found it through a link into another's folder)
// is counted once: the item holding it shows what it frees beyond it, so the scan's total is what
// cleaning both frees.
void countNestedOnce(std::vector<RuleScan>& scans) {
    std::unordered_map<std::string, CleanItem*> places;
    std::vector<std::pair<std::string, CleanItem*>> all;
    for (auto& scan : scans)
        for (auto& item : scan.items)
            if (!item.runtimeID)
                if (const auto where = guard::locate(item.url)) {
                    places.emplace(where->path(), &item);
                    all.emplace_back(where->path(), &item);
                }
    if (all.size() < 2) return;
    bool changed = false;
    for (const auto& [path, inner] : all)
        for (auto slash = path.rfind('/'); slash != 0 && slash != std::string::npos; slash = path.rfind('/', slash - 1))
            if (const auto it = places.find(path.substr(0, slash)); it != places.end()) {
                it->second->bytes = std::max<std::int64_t>(it->second->bytes - inner->bytes, 0);
                changed = true;
                break;
            }
    if (!changed) return;
    for (auto& scan : scans)
        std::stable_sort(scan.items.begin(), scan.items.end(),
                         [](const CleanItem& a, const CleanItem& b) { return a.bytes > b.bytes; });
}

// An item that a running process uses is not offered: it is listed, with the process, in its
// scan's `inUse` and kept lines. One reading of the process table, made once every rule has
// finished, serves the whole scan.
void keepItemsInUse(std::vector<RuleScan>& scans, const CleanerEnvironment& env) {
    if (!env.inUseBy) return;
    std::vector<std::string> places;
    for (const auto& scan : scans)
        for (const auto& item : scan.items) {
            const auto where = item.runtimeID ? std::nullopt : guard::locate(item.url);
            places.push_back(where ? where->path() : std::string());
        }
    if (places.empty()) return;
    const auto users = env.inUseBy(places);
    if (users.size() != places.size()) return;
    std::size_t next = 0;
    for (auto& scan : scans) {
        std::vector<CleanItem> offered;
        for (auto& item : scan.items) {
            const std::size_t at = next++;
            if (const auto& user = users[at]; user && !places[at].empty()) {
                scan.kept.push_back(shortenHome(item.url, env.home) + " kept: " + inUseReason(*user));
                scan.inUse.push_back({std::move(item.url), item.bytes, *user});
            } else {
                offered.push_back(std::move(item));
            }
        }
        scan.items = std::move(offered);
    }
}

}  // namespace

RuleScan Cleaner::scanOne(const CleanRule& rule) const {
    RuleScan scan{rule, {}, blockedReason(env, rule.blockedBy)};
    const auto trusted = guard::trust(env);
    const Exclusions excluded(settings.excludedPaths, env.home);
    if (rule.custom) {
        for (auto& item : rule.custom(trusted.env, settings))
            if (item.bytes > 0 && !excluded.covers(item.url)) scan.items.push_back(std::move(item));
    } else if (rule.survey || rule.find) {
        std::vector<Candidate> candidates;
        if (rule.survey) {
            auto findings = rule.survey(trusted.env, settings);
            candidates = std::move(findings.candidates);
            scan.kept = std::move(findings.kept);
        } else {
            for (auto& path : rule.find(trusted.env, settings)) candidates.push_back({std::move(path), {}, false});
        }
        std::unordered_set<std::string> seen;
        for (auto& candidate : candidates) {
            const auto where = guard::locate(candidate.url);
            if (!where || guard::tooShallow(trusted.roots, *where) || excluded.coversPlace(where->path()) ||
                !seen.insert(where->path()).second)
                continue;
            // What a clean would refuse for a mount is not offered (rootStatus says why).
            if (const auto* root = guard::accepts(trusted.roots, *where);
                root && guard::mountProblem(*root, *where, trusted.mounts, candidate.url.string()))
                continue;
            const auto size = sizeOf(candidate.url, trusted.env.scanShare.get(), measureItems);
            if (!size || size->bytes <= 0) continue;
            auto modified = modifiedTime(candidate.url);
            scan.items.push_back(CleanItem{std::move(candidate.url), size->bytes, modified, std::nullopt,
                                           std::move(candidate.note), candidate.optIn, size->measured});
        }
    }
    std::stable_sort(scan.items.begin(), scan.items.end(),
                     [](const CleanItem& a, const CleanItem& b) { return a.bytes > b.bytes; });
    return scan;
}

std::future<std::vector<RuleScan>> Cleaner::scan(std::vector<CleanRule> rules, ScanProgress progress) const {
    return std::async(std::launch::async, [self = *this, rules = std::move(rules), progress = std::move(progress)] {
        // One thread per rule, so a rule that waits on a tool never holds back another; the
        // measuring inside each rule is spread over the shared worker pool.
        std::vector<RuleScan> results(rules.size());
        std::vector<std::thread> tasks;
        tasks.reserve(rules.size());
        // The rules of this scan share one walk of the project folders, made by the first that asks.
        Cleaner scanning = self;
        scanning.env.scanShare = std::make_shared<ScanShare>();
        for (std::size_t i = 0; i < rules.size(); ++i) {
            tasks.emplace_back([&, i] {
                results[i] = scanning.scanOne(rules[i]);
                if (progress) progress(results[i]);
            });
        }
        for (auto& t : tasks) t.join();
        keepItemsInUse(results, self.env);
        countNestedOnce(results);
        return results;
    });
}

}  // namespace ostrel
