#include <sys/stat.h>

#include <algorithm>
#include <map>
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

// A file with more than one link: its blocks leave the disk only with its last link.
struct LinkedFile {
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
};

struct Size {
    std::int64_t bytes = 0;
    bool measured = true;
    /// For a file with several links, `bytes` are what all of them free together.
    std::optional<LinkedFile> linked{};
};

// measure(), taking the bytes below a folder from a survey of the same scan when one made them.
// Without `measureBelow` a folder that no survey measured is judged (mounted on, empty) but not
// walked: its size is its own entry's, unmeasured.
std::optional<Size> sizeOf(const fs::path& path, ScanShare* share, bool measureBelow) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISDIR(st.st_mode)) {
        if (st.st_nlink <= 1) return Size{detail::allocatedBytes(st)};
        return Size{detail::allocatedBytes(st), true, LinkedFile{st.st_dev, st.st_ino, st.st_nlink}};
    }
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
    // A file with another link elsewhere keeps its blocks when this one goes.
    return size->linked ? 0 : size->bytes;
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
    for (const auto& tool : guard::toolRoots(env))
        if (!tool.insideRoot)
            out.push_back({tool.variable, tool.folder, tool.judged.path.has_value(), tool.judged.reason, tool.judged.exists});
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
            const auto where = item.runtimeID ? std::nullopt : guard::locate(item.usedWith.empty() ? item.url : item.usedWith);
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

namespace {

// An offered file with several links, and the place it was found at.
struct LinkedItem {
    LinkedFile file;
    std::string url;
};

// A rule's scan; offered files with several links go to `linked` for bookLinksOnce, their bytes
// not yet settled.
RuleScan scanRule(const Cleaner& cleaner, const CleanRule& rule, std::vector<LinkedItem>& linked) {
    const auto& env = cleaner.env;
    const auto& settings = cleaner.settings;
    RuleScan scan{rule, {}, blockedReason(env, rule.blockedBy)};
    const auto trusted = guard::trust(env, rules::projectRoots(env, settings));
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
            const auto where = guard::reach(trusted, candidate.url);
            if (!where || guard::tooShallow(trusted.roots, *where) || excluded.coversPlace(where->path()) ||
                !seen.insert(where->path()).second)
                continue;
            // What a clean would refuse is not offered: a place outside the roots, a mount, a link
            // or another user's folder on the way (rootStatus says why of roots and mounts).
            const auto* root = guard::accepts(trusted.roots, *where);
            if (!root || guard::mountProblem(*root, *where, trusted.mounts, candidate.url.string())) continue;
            std::string problem;
            if (!guard::openParent(*root, *where, trusted.mounts, candidate.url.string(), problem)) continue;
            const auto size = sizeOf(candidate.url, trusted.env.scanShare.get(), cleaner.measureItems);
            if (!size || size->bytes <= 0) continue;
            if (size->linked) linked.push_back({*size->linked, candidate.url.native()});
            auto modified = modifiedTime(candidate.url);
            scan.items.push_back(CleanItem{std::move(candidate.url), size->bytes, modified, std::nullopt,
                                           std::move(candidate.note), candidate.optIn, size->measured, std::nullopt,
                                           std::move(candidate.usedWith)});
        }
    }
    return scan;
}

// A file whose every link is an offered item frees its blocks when all of them go: it is booked
// once, on the first of them, and the others are offered at 0 bytes so that cleaning them all
// gives the space back. A file with a link that no item names frees nothing and is not offered.
void bookLinksOnce(std::vector<RuleScan*> scans, const std::vector<LinkedItem>& linked, const fs::path& home) {
    if (linked.empty()) return;
    std::map<std::pair<dev_t, ino_t>, std::vector<const LinkedItem*>> byFile;
    for (const auto& item : linked) byFile[{item.file.device, item.file.inode}].push_back(&item);
    // Each name's part: left out, or offered with its note, the first name with the file's bytes.
    struct Part {
        bool offered = false;
        bool booked = false;
        std::string note;
    };
    std::unordered_map<std::string, Part> parts;
    for (const auto& [file, names] : byFile) {
        std::vector<std::string> urls;
        for (const auto* name : names)
            if (std::find(urls.begin(), urls.end(), name->url) == urls.end()) urls.push_back(name->url);
        const bool allNamed = urls.size() == names.front()->file.links;
        for (std::size_t i = 0; i < urls.size(); ++i) {
            std::string others;
            for (std::size_t j = 0; j < urls.size(); ++j)
                if (j != i) others += (others.empty() ? "" : ", ") + shortenHome(urls[j], home);
            parts[urls[i]] = {allNamed, i == 0,
                              i == 0 ? "The same file as " + others + ": its space comes back when all its names go."
                                     : "The same file as " + others + ", whose size counts it."};
        }
    }
    for (auto* scan : scans) {
        auto& items = scan->items;
        for (auto& item : items) {
            const auto it = parts.find(item.url.native());
            if (it == parts.end()) continue;
            Part& part = it->second;
            if (!part.offered) {
                item.bytes = -1;
                continue;
            }
            if (!part.booked) item.bytes = 0;
            part.booked = false;  // a second rule naming the same place books nothing again
            if (item.note.empty()) item.note = part.note;
        }
        items.erase(std::remove_if(items.begin(), items.end(), [](const CleanItem& i) { return i.bytes < 0; }), items.end());
    }
}

void sortLargestFirst(RuleScan& scan) {
    std::stable_sort(scan.items.begin(), scan.items.end(),
                     [](const CleanItem& a, const CleanItem& b) { return a.bytes > b.bytes; });
}

}  // namespace

RuleScan Cleaner::scanOne(const CleanRule& rule) const {
    std::vector<LinkedItem> linked;
    RuleScan scan = scanRule(*this, rule, linked);
    bookLinksOnce({&scan}, linked, env.home);
    sortLargestFirst(scan);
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
        // A file with several links may have them in several rules: booked once over all of them.
        std::vector<std::vector<LinkedItem>> linked(rules.size());
        for (std::size_t i = 0; i < rules.size(); ++i) {
            tasks.emplace_back([&, i] {
                results[i] = scanRule(scanning, rules[i], linked[i]);
                if (!progress) return;
                RuleScan alone = results[i];
                bookLinksOnce({&alone}, linked[i], self.env.home);
                sortLargestFirst(alone);
                progress(alone);
            });
        }
        for (auto& t : tasks) t.join();
        std::vector<LinkedItem> allLinked;
        for (auto& part : linked) allLinked.insert(allLinked.end(), part.begin(), part.end());
        std::vector<RuleScan*> all;
        for (auto& scan : results) all.push_back(&scan);
        bookLinksOnce(all, allLinked, self.env.home);
        for (auto& scan : results) sortLargestFirst(scan);
        keepItemsInUse(results, self.env);
        countNestedOnce(results);
        return results;
    });
}

}  // namespace ostrel
