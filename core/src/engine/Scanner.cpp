#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "fs/FolderRemover.h"
#include "fs/DirStream.h"
#include "fs/SharedBlocks.h"
#include "engine/Guard.h"
#include "engine/OwnerCommand.h"
#include "platform/ProcessRunner.h"
#include "platform/Platform.h"
#include "rules/Projects.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Exclusions.h"
#include "ostrel/FormatBytes.h"
#include "ostrel/HomePath.h"
#include "ostrel/Saturating.h"
#include "ostrel/Walker.h"
#include "ostrel/Translatable.h"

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
    /// Blocks it shares with files or snapshots outside it (volumes that share blocks), not in `bytes`.
    std::int64_t shared = 0;
    /// For a file with several links, `bytes` are what all of them free together.
    std::optional<LinkedFile> linked{};
    /// When anything of it was last used (walk::lastUse over its tree); read only when asked.
    std::optional<std::int64_t> lastUse{};
};

// measure(), taking the bytes below a folder from a survey of the same scan when one made them.
// Without `measureBelow` a folder that no survey measured is judged (mounted on, empty) but not
// walked: its size is its own entry's, unmeasured.
// With `lastUse` the walk that measures also reads when the tree was last used, so weighing an
// item for a budget costs no second walk.
std::optional<Size> sizeOf(const fs::path& path, ScanShare* share, bool measureBelow, bool lastUse = false) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISDIR(st.st_mode)) {
        std::int64_t shared = 0;
        // A file is opened only on a volume that can share its blocks.
        if (const auto kind = S_ISREG(st.st_mode) && st.st_blocks > 0 ? platform::blockSharing(path.parent_path())
                                                                       : platform::BlockSharing::none;
            kind != platform::BlockSharing::none) {
            const detail::Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            struct stat opened {};
            if (file && ::fstat(file.get(), &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev)
                shared = detail::SharedTally(kind).openFile(file.get(), st);
        }
        Size size{detail::allocatedBytes(st) - shared, true, shared};
        if (st.st_nlink > 1) size.linked = LinkedFile{st.st_dev, st.st_ino, st.st_nlink};
        if (lastUse) size.lastUse = walk::lastUse(st);
        return size;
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
    std::int64_t shared = 0;
    bool measured = false;
    std::optional<std::int64_t> used;
    // A unit that a budget weighs is measured in full, with when it was last used; a survey of this
    // scan that measured the folder already says all of it.
    auto surveyed = share ? share->measuredBelow(path) : std::nullopt;
    if (!surveyed && (measureBelow || lastUse)) {
        surveyed = walk::surveyTree(path, std::numeric_limits<std::int64_t>::max(), share ? share->stopFlag() : nullptr);
        if (!surveyed) return std::nullopt;
    }
    if (surveyed) {
        below = surveyed->bytes;
        shared = surveyed->sharedBytes;
        measured = true;
        if (lastUse) used = std::max(surveyed->newestUse, walk::lastUse(selfSt));
    }
    if (below == 0) {
        bool any = false;
        detail::forEachName(self.get(), [&](std::string_view, bool) { any = true; });
        if (!any && shared == 0) return Size{0};
    }
    return Size{saturatingAdd(below, detail::allocatedBytes(selfSt)), measured, shared, std::nullopt, used};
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
            if (!item.throughTool())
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
                it->second->sharedBytes = std::max<std::int64_t>(it->second->sharedBytes - inner->sharedBytes, 0);
                changed = true;
                break;
            }
    if (!changed) return;
    for (auto& scan : scans)
        std::stable_sort(scan.items.begin(), scan.items.end(),
                         [](const CleanItem& a, const CleanItem& b) { return a.bytes > b.bytes; });
}

// Who uses each item of each scan (CleanerEnvironment::inUseBy): one reading of the process table,
// made once every rule has finished, serves the whole scan. Runtimes are used by nobody here.
using Users = std::vector<std::optional<RunningProcess>>;

std::vector<Users> usersOf(const std::vector<RuleScan>& scans, const CleanerEnvironment& env) {
    std::vector<Users> users(scans.size());
    for (std::size_t i = 0; i < scans.size(); ++i) users[i].resize(scans[i].items.size());
    if (!env.inUseBy) return users;
    std::vector<std::string> places;
    for (const auto& scan : scans)
        for (const auto& item : scan.items) {
            const auto where = item.throughTool() ? std::nullopt
                                                  : guard::locate(item.usedWith.empty() ? item.url : item.usedWith);
            places.push_back(where ? where->path() : std::string());
        }
    if (places.empty()) return users;
    const auto answer = env.inUseBy(places);
    if (answer.size() != places.size()) return users;
    std::size_t next = 0;
    for (auto& scanUsers : users)
        for (auto& user : scanUsers) {
            if (!places[next].empty()) user = answer[next];
            ++next;
        }
    return users;
}

// An item that a running process uses is not offered: it is listed, with the process, in its
// scan's `inUse` and kept lines.
void keepItemsInUse(RuleScan& scan, const Users& users, const fs::path& home) {
    std::vector<CleanItem> offered;
    for (std::size_t at = 0; at < scan.items.size(); ++at) {
        auto& item = scan.items[at];
        if (const auto& user = users[at]) {
            scan.kept.push_back(words("Projects", OSTREL_TRANSLATABLE("Projects", "%1 kept: %2"), {shortenHome(item.url, home), inUseReason(*user)}));
            scan.inUse.push_back({std::move(item.url), item.bytes, *user});
        } else {
            offered.push_back(std::move(item));
        }
    }
    scan.items = std::move(offered);
}

std::string utcDate(TimePoint time) {
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(time)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

// A rule with a budget also offers its whole units least recently used first, until what stays
// of all its units (in use or not, offered by its own judgement or not) is within the budget: so
// even a clean that takes no more than the budget asks (one that reached its free-space goal)
// leaves no more than the budget. A unit a running process uses is never taken: the budget passes
// over it, and it is listed as in use. Units it does not take and the rule's own judgement keeps
// are not offered. `users` follows the scan's items and is kept in step.
void applyBudget(RuleScan& scan, Users& users, std::int64_t budget) {
    struct Unit {
        std::vector<std::size_t> items;
        std::int64_t bytes = 0;
        std::optional<TimePoint> lastUsed;
        bool inUse = false;
        bool taken = false;
    };
    std::vector<Unit> units;
    std::unordered_map<std::string, std::size_t> byKey;
    std::int64_t held = 0;
    for (std::size_t at = 0; at < scan.items.size(); ++at) {
        const auto& item = scan.items[at];
        if (item.unit.empty()) continue;
        const auto [it, fresh] = byKey.try_emplace(item.unit, units.size());
        if (fresh) units.emplace_back();
        Unit& unit = units[it->second];
        unit.items.push_back(at);
        unit.bytes = saturatingAdd(unit.bytes, item.bytes);
        if (item.lastUsed && (!unit.lastUsed || *item.lastUsed > *unit.lastUsed)) unit.lastUsed = item.lastUsed;
        unit.inUse = unit.inUse || users[at].has_value();
        held = saturatingAdd(held, item.bytes);
    }
    if (units.empty()) return;
    // A unit whose time nobody could read comes first, as the oldest: the budget asked for room.
    std::vector<Unit*> order;
    for (auto& unit : units) order.push_back(&unit);
    std::stable_sort(order.begin(), order.end(), [](const Unit* a, const Unit* b) {
        if (!a->lastUsed || !b->lastUsed) return !a->lastUsed && b->lastUsed;
        return *a->lastUsed < *b->lastUsed;
    });
    std::int64_t stays = held;
    std::int64_t inUseBytes = 0;
    std::vector<const Unit*> passedOver;
    for (Unit* unit : order) {
        if (stays <= budget) break;
        if (unit->inUse) {
            passedOver.push_back(unit);
            inUseBytes = saturatingAdd(inUseBytes, unit->bytes);
            continue;
        }
        unit->taken = true;
        stays -= unit->bytes;
    }
    const std::string budgetText = formatDisplayBytes(budget);
    const std::string heldText = formatDisplayBytes(held);
    std::vector<bool> keep(scan.items.size(), true);
    for (const Unit& unit : units) {
        const bool listed = std::find(passedOver.begin(), passedOver.end(), &unit) != passedOver.end();
        for (const std::size_t at : unit.items) {
            CleanItem& item = scan.items[at];
            if (unit.taken) {
                item.byBudget = true;
                if (item.keptByRule)
                    item.note = unit.lastUsed
                                    ? words("Scanner",
                                            OSTREL_TRANSLATABLE("Scanner", "Least recently used (last used %1): offered by the "
                                                                           "budget, which keeps at most %2 of %3."),
                                            {utcDate(*unit.lastUsed), budgetText, heldText})
                                    : words("Scanner",
                                            OSTREL_TRANSLATABLE("Scanner", "Least recently used: offered by the budget, which "
                                                                           "keeps at most %1 of %2."),
                                            {budgetText, heldText});
            } else if (item.keptByRule && !(listed && users[at])) {
                keep[at] = false;
            }
        }
    }
    if (stays > budget)
        scan.kept.push_back(words("Scanner",
                                  OSTREL_TRANSLATABLE("Scanner", "Budget not met: %1 stays, %2 of it in use, against %3."),
                                  {formatDisplayBytes(stays), formatDisplayBytes(inUseBytes), formatDisplayBytes(budget)}));
    std::vector<CleanItem> items;
    Users itemUsers;
    for (std::size_t at = 0; at < scan.items.size(); ++at) {
        if (!keep[at]) continue;
        items.push_back(std::move(scan.items[at]));
        itemUsers.push_back(std::move(users[at]));
    }
    scan.items = std::move(items);
    users = std::move(itemUsers);
}

// The budgets of the settings and then what is in use, over every scan.
void weighAndKeep(std::vector<RuleScan>& scans, const CleanerEnvironment& env, const CleanerSettings& settings,
                  bool judgeUse) {
    auto users = judgeUse ? usersOf(scans, env) : std::vector<Users>{};
    if (!judgeUse)
        for (const auto& scan : scans) users.emplace_back(scan.items.size());
    for (std::size_t i = 0; i < scans.size(); ++i) {
        if (!scans[i].rule.takesBudget) continue;
        if (const auto budget = settings.budgetFor(scans[i].id())) applyBudget(scans[i], users[i], *budget);
    }
    for (std::size_t i = 0; i < scans.size(); ++i) keepItemsInUse(scans[i], users[i], env.home);
}

}  // namespace

namespace {

// An offered file with several links, and the place it was found at.
struct LinkedItem {
    LinkedFile file;
    std::string url;
};

// What a cache's own tool would free of it. With a dry run, the scan offers what that lists inside
// the cache, measured here; without one, the whole cache is the most the command can free.
// False when the item is not to be offered: its tool is gone and the cache may still be linked into.
// A tool that runs is not started again, not even for its dry run: the rule is skipped anyway.
bool describeToolItem(const CleanerEnvironment& env, const CleanerSettings& settings, const OwnerCommand& owner,
                      const std::optional<RuleThreshold>& threshold, bool toolRuns, CleanItem& item) {
    const OwnerCall* call = owner::callFor(owner, item.url);
    const auto tool = owner::findTool(env, owner.tool);
    if (!tool.installed()) {
        item.note = words("Scanner", OSTREL_TRANSLATABLE("Scanner", "%1 is not installed: its leftover cache is removed as it is."),
                          {owner.tool});
        return owner.removeWhenUninstalled;
    }
    if (tool.path.empty()) return true;  // the rule is skipped with the reason
    if (!call->dryRunArgs.empty() && !toolRuns) {
        const auto variables = owner::toolEnvironment(env);
        const auto listing =
            platform::runBounded(tool.path.string(), call->dryRunArgs, owner::timeBound(settings), &variables, 64 * 1024,
                                 platform::ToolErrors::inOutput, scanStopFlag(env));
        if (listing.started && !listing.timedOut && listing.result.status == 0) {
            item.bytes = owner::listedBytes(listing.result.output, item.url);
            item.note = words("Scanner", OSTREL_TRANSLATABLE("Scanner", "What %1 lists; %2 removes it."),
                              {owner::commandText(owner.tool, call->dryRunArgs), owner::commandText(owner.tool, call->args)});
            return true;
        }
    }
    const auto days = threshold ? std::optional(settings.days(*threshold)) : std::nullopt;
    if (item.note.empty())
        item.note = words("Scanner", OSTREL_TRANSLATABLE("Scanner", "Up to this much: %1 decides what it removes."),
                          {owner::commandText(owner.tool, owner::argumentsOf(*call, days))});
    return true;
}

// A rule's scan; offered files with several links go to `linked` for bookLinksOnce, their bytes
// not yet settled.
RuleScan scanRule(const Cleaner& cleaner, const CleanRule& rule, std::vector<LinkedItem>& linked) {
    const auto& env = cleaner.env;
    const auto& settings = cleaner.settings;
    // Cancel stops a scan between rules and between items; the walks under way look at it too.
    const auto stopped = [&env] { return scanStopped(env); };
    if (stopped()) return RuleScan{rule, {}, std::nullopt};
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
        const bool toolRuns = rule.owner && env.processNamed && env.processNamed(rule.owner->processNames);
        for (auto& candidate : candidates) {
            if (stopped()) break;
            const auto where = guard::reach(trusted, candidate.url);
            // A cache that its own tool empties may lie shallower than removal goes (~/.npm/_cacache):
            // the engine only measures it there.
            const bool byTool = rule.owner && owner::callFor(*rule.owner, candidate.url);
            if (!where || (!byTool && guard::tooShallow(trusted.roots, *where)) ||
                excluded.coversPlace(where->path()) || !seen.insert(where->path()).second)
                continue;
            // What a clean would refuse is not offered: a place outside the roots, a mount, a link
            // or another user's folder on the way (rootStatus says why of roots and mounts).
            const auto* root = byTool ? guard::holdsAtDepth(trusted.roots, *where, owner::kCacheDepth)
                                      : guard::accepts(trusted.roots, *where);
            if (!root || guard::mountProblem(*root, *where, trusted.mounts, candidate.url.string())) continue;
            std::string problem;
            if (!guard::openParent(*root, *where, trusted.mounts, candidate.url.string(), problem)) continue;
            // A unit a budget weighs is measured in full, with when it was last used.
            const bool weighed = !candidate.unit.empty();
            const auto size =
                sizeOf(candidate.url, trusted.env.scanShare.get(), cleaner.measureItems || weighed, weighed);
            if (!size || (size->bytes <= 0 && size->shared <= 0)) continue;
            if (size->linked) linked.push_back({*size->linked, candidate.url.native()});
            auto modified = modifiedTime(candidate.url);
            CleanItem item{std::move(candidate.url), size->bytes, modified, std::nullopt,
                           std::move(candidate.note), candidate.optIn, size->measured};
            item.unit = std::move(candidate.unit);
            item.keptByRule = candidate.keptByRule;
            item.usedWith = std::move(candidate.usedWith);
            if (size->lastUse) item.lastUsed = TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(*size->lastUse)));
            if (weighed && candidate.ownerUsed && (!item.lastUsed || *candidate.ownerUsed > *item.lastUsed))
                item.lastUsed = candidate.ownerUsed;
            item.sharedBytes = size->shared;
            scan.items.push_back(std::move(item));
            if (byTool && !describeToolItem(env, settings, *rule.owner, rule.threshold, toolRuns, scan.items.back()))
                scan.items.pop_back();
        }
    }
    if (rule.owner && !scan.blockedReason) scan.blockedReason = owner::ruleBusy(env, *rule.owner, scan.items);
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
    std::vector<RuleScan> one{std::move(scan)};
    weighAndKeep(one, env, settings, false);
    return std::move(one.front());
}

std::future<std::vector<RuleScan>> Cleaner::scan(std::vector<CleanRule> rules, ScanProgress progress,
                                                 const std::atomic<bool>* stop) const {
    return std::async(std::launch::async, [self = *this, rules = std::move(rules), progress = std::move(progress), stop] {
        // One thread per rule, so a rule that waits on a tool never holds back another; the
        // measuring inside each rule is spread over the shared worker pool.
        std::vector<RuleScan> results(rules.size());
        std::vector<std::thread> tasks;
        tasks.reserve(rules.size());
        // The rules of this scan share one walk of the project folders, made by the first that asks.
        Cleaner scanning = self;
        scanning.env.scanShare = std::make_shared<ScanShare>(stop);
        const auto stopped = [&scanning] { return scanning.env.scanShare->stopped(); };
        // A file with several links may have them in several rules: booked once over all of them.
        std::vector<std::vector<LinkedItem>> linked(rules.size());
        for (std::size_t i = 0; i < rules.size(); ++i) {
            tasks.emplace_back([&, i] {
                results[i] = scanRule(scanning, rules[i], linked[i]);
                if (!progress || stopped()) return;
                RuleScan alone = results[i];
                bookLinksOnce({&alone}, linked[i], self.env.home);
                sortLargestFirst(alone);
                progress(alone);
            });
        }
        for (auto& t : tasks) t.join();
        // A stopped scan is incomplete and goes unused: the process table is not read for it.
        if (stopped()) return results;
        std::vector<LinkedItem> allLinked;
        for (auto& part : linked) allLinked.insert(allLinked.end(), part.begin(), part.end());
        std::vector<RuleScan*> all;
        for (auto& scan : results) all.push_back(&scan);
        bookLinksOnce(all, allLinked, self.env.home);
        for (auto& scan : results) sortLargestFirst(scan);
        weighAndKeep(results, self.env, self.settings, true);
        countNestedOnce(results);
        return results;
    });
}

}  // namespace ostrel
