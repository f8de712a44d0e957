#include "quillmere/CleanSession.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "ostrel/Rules.h"
#include "ostrel/Saturating.h"
#include "quillmere/CleanLock.h"
#include "quillmere/Timeline.h"
#include "quillmere/Trend.h"

namespace fs = std::filesystem;

namespace quillmere::store {
namespace {

using Clock = std::chrono::steady_clock;

// The store is written at most this often while a clean runs, and once at its end; an end that
// no signal announces loses at most this long's bytes from the total.
constexpr auto kBookingInterval = std::chrono::seconds(1);

bool named(const CleanRequest& request, const std::string& id) {
    return std::find(request.only.begin(), request.only.end(), id) != request.only.end();
}

}  // namespace

bool inSelection(const ostrel::RuleScan& scan, const ostrel::CleanerSettings& settings, const ostrel::CleanerEnvironment& env) {
    return ostrel::Rules::available(scan.rule, env) && settings.isEnabled(scan.rule) && !scan.blockedReason;
}

// Blocked scans go along, so that the report lists them as skipped.
std::vector<ostrel::RuleScan> selectedScans(const std::vector<ostrel::RuleScan>& scans, const CleanRequest& request,
                                            const ostrel::CleanerSettings& settings,
                                            std::vector<std::string>* unavailable) {
    std::vector<ostrel::RuleScan> taken;
    for (const auto& scan : scans) {
        const bool isNamed = named(request, scan.id());
        const bool wanted = request.only.empty() ? settings.isEnabled(scan.rule) : isNamed;
        if (!ostrel::Rules::available(scan.rule, request.env)) {
            if (isNamed && unavailable) unavailable->push_back(scan.rule.title);
            continue;
        }
        if (!wanted) continue;
        ostrel::RuleScan part{scan.rule, {}, scan.blockedReason};
        for (const auto& item : scan.items)
            if (takesItem(item, request.unchecked, request.chosen)) part.items.push_back(item);
        // Items in use go along too, so that the report lists them as left.
        part.inUse = scan.inUse;
        if (!part.items.empty() || !part.inUse.empty()) taken.push_back(std::move(part));
    }
    return taken;
}

namespace {

// The rules of `from` that a plan names, in that order; a name none of them has is refused by
// takePlanned.
std::vector<ostrel::CleanRule> rulesOf(const Plan& plan, const std::vector<ostrel::CleanRule>& from) {
    std::vector<ostrel::CleanRule> rules;
    for (const auto& rule : from)
        if (std::any_of(plan.items.begin(), plan.items.end(), [&](const PlannedItem& i) { return i.ruleID == rule.id; }))
            rules.push_back(rule);
    return rules;
}

// The planned items a clean took but left: their rule's application opened, an exclusion came to
// cover them, or a process came to use them, after the plan was checked.
void leftByClean(const std::vector<ostrel::RuleScan>& taken, const ostrel::CleanReport& report,
                 std::vector<PlanRefusal>& refused) {
    for (const auto& skipped : report.skipped)
        for (const auto& scan : taken)
            if (scan.id() == skipped.ruleID)
                for (const auto& item : scan.items)
                    refused.push_back({scan.id(), item.url, PlanRefusalReason::blocked, skipped.reason});
    for (const auto& path : report.excluded)
        for (const auto& scan : taken)
            for (const auto& item : scan.items)
                if (item.url == path) refused.push_back({scan.id(), path, PlanRefusalReason::excluded, {}});
    for (const auto& held : report.inUse)
        for (const auto& scan : taken)
            for (const auto& item : scan.items)
                if (item.url == held.url)
                    refused.push_back({scan.id(), held.url, PlanRefusalReason::inUse, ostrel::inUseReason(held.process)});
}

// The forecast of `history` into `forecast`, and why it may not call for a clean, if it may not: a
// clean on a guess from too little or damaged history is no clean the user asked for.
std::optional<std::string> forecastFor(const History* history, const ostrel::VolumeSpace& volume, DiskForecast& forecast) {
    if (!history) return "no history of free space is kept";
    const TrendRead read = readTrend(*history, volume);
    forecast = read.trend.disk;
    if (read.problem) return *read.problem;
    if (read.damagedTimelineLines > 0)
        return "the timeline in " + Timeline(*history).file().string() + " has " +
               std::to_string(read.damagedTimelineLines) +
               (read.damagedTimelineLines == 1 ? " damaged line" : " damaged lines") + "; the next scan leaves them out";
    if (forecast.state == Filling::filling && forecast.figures < kFiguresForAClean)
        return "the forecast rests on only " + std::to_string(forecast.figures) + " free-space figures";
    return std::nullopt;
}

// The goal met by the free space before the clean, when there is nothing to do. The conditions of
// a clean (if-free-below, if-full-within) are met when none of them calls for one.
std::optional<GoalMet> metBefore(const FreeSpaceGoal& goal, const ostrel::VolumeSpace& volume, const History* history) {
    const std::int64_t free = volume.availableBytes;
    if (goal.ifFreeBelow || goal.ifFullWithinDays) {
        GoalMet met{free, goal.ifFreeBelow.value_or(FreeSpaceThreshold{}), goal.ifFreeBelow.has_value(), {}, 0};
        bool wanted = goal.ifFreeBelow && free < goal.ifFreeBelow->on(volume);
        if (!wanted && goal.ifFullWithinDays) {
            met.fullWithinDays = *goal.ifFullWithinDays;
            met.forecastDistrusted = forecastFor(history, volume, met.forecast.emplace());
            wanted = !met.forecastDistrusted && met.forecast->state == Filling::filling &&
                     met.forecast->daysUntilFull < *goal.ifFullWithinDays;
        }
        if (!wanted) return met;
    }
    if (goal.untilFree && free >= goal.untilFree->on(volume)) return GoalMet{free, *goal.untilFree, false, {}, 0};
    return std::nullopt;
}

bool anyByBudget(const std::vector<ostrel::RuleScan>& taken) {
    return std::any_of(taken.begin(), taken.end(), [](const ostrel::RuleScan& scan) {
        return std::any_of(scan.items.begin(), scan.items.end(), [](const ostrel::CleanItem& i) { return i.byBudget; });
    });
}

bool anythingToRemove(const std::vector<ostrel::RuleScan>& taken) {
    return std::any_of(taken.begin(), taken.end(),
                       [](const ostrel::RuleScan& s) { return !s.blockedReason && !s.items.empty(); });
}

// The lifetime total, written in batches: what was freed is held until the interval since the last
// write has passed, and a total that could not be read is never written again in this session.
class Booking {
public:
    explicit Booking(PreferencesStore* store) : store_(store) {}

    void add(std::int64_t bytes) {
        pending_ = ostrel::saturatingAdd(pending_, bytes);
        if (!last_ || Clock::now() - *last_ >= kBookingInterval) flush();
    }

    void flush() {
        if (!store_ || pending_ == 0) return;
        last_ = Clock::now();
        if (!result_ || !result_->problem) result_ = store_->addToLifetimeSaved(pending_);
        if (result_->problem) unbooked_ = ostrel::saturatingAdd(unbooked_, pending_);
        pending_ = 0;
    }

    void finish(SessionReport& out) {
        flush();
        if (!store_) return;
        if (!result_) result_ = store_->readLifetimeSaved();
        out.lifetimeSaved = result_->total;
        out.totalProblem = result_->problem;
        out.unbooked = unbooked_;
    }

private:
    PreferencesStore* store_;
    std::int64_t pending_ = 0;
    std::int64_t unbooked_ = 0;
    std::optional<Clock::time_point> last_;
    std::optional<TotalResult> result_;
};

// The mount of each item's volume, read once per folder that holds items.
class VolumeOfItems {
public:
    std::optional<fs::path> of(const ostrel::CleanItem& item) {
        const fs::path folder = item.url.parent_path();
        if (const auto it = byFolder_.find(folder); it != byFolder_.end()) return it->second;
        const auto space = ostrel::volumeSpace(folder);
        return byFolder_[folder] = space ? std::optional<fs::path>(space->mount) : std::nullopt;
    }

private:
    std::map<fs::path, std::optional<fs::path>> byFolder_;
};

}  // namespace

DemoStores::DemoStores(const fs::path& demoRoot, const PreferencesStore* user)
    : preferences(demoRoot / "store/Quillmere.conf"),
      history(demoRoot / "store/history.jsonl") {
    // Only a store file that exists is read: reading takes a lock file beside it, and a demo
    // leaves nothing behind in the user's folders.
    if (!user || !user->isStored()) return;
    const auto stored = user->loadSettings();
    if (stored.problem) return;
    preferences.updateSettings([&](ostrel::CleanerSettings& demo) { demo.disabledRules = stored.settings.disabledRules; });
}

SettingsLoad runSettings(const PreferencesStore* store, const RunOverrides& overrides,
                         const ostrel::CleanerSettings& withoutStore) {
    SettingsLoad load;
    if (!store && !overrides.useDefaults) load.settings = withoutStore;
    if (store && !overrides.useDefaults) load = store->loadSettings();
    if (overrides.dryRun) load.settings.dryRun = true;
    if (overrides.useTrash) load.settings.useTrash = true;
    for (const auto& place : overrides.exclude) load.settings.excludedPaths.push_back(place);
    for (const auto& [id, bytes] : overrides.budgets) load.settings.budgets[id] = bytes;
    return load;
}

HistoryEntry historyEntryOf(const ostrel::CleanReport& report, const std::string& origin,
                            const std::optional<ostrel::VolumeSpace>& before,
                            const std::optional<ostrel::VolumeSpace>& after) {
    HistoryEntry entry;
    entry.time = std::chrono::system_clock::now();
    entry.id = newCleanID(entry.time);
    entry.origin = origin;
    entry.dryRun = report.wasDryRun;
    entry.freedBytes = report.freedBytes;
    entry.items = static_cast<std::int64_t>(report.removed.size());
    entry.failures = static_cast<std::int64_t>(report.failures.size());
    entry.trashedItems = static_cast<std::int64_t>(report.trashed.size());
    entry.trashedBytes = report.trashedBytes;
    // What a put-back needs: the items that lie in the Trash on their own (an item that went
    // inside another one comes back with it).
    for (const auto& item : report.trashed)
        if (!item.trashedAs.empty()) entry.trashed.push_back(item);
    for (const auto& run : report.commands) {
        // The end of the output, where a tool says what went wrong; cut at a character boundary.
        std::string tail = run.output;
        if (tail.size() > 2048) {
            std::size_t from = tail.size() - 2048;
            while (from < tail.size() && (static_cast<unsigned char>(tail[from]) & 0xC0) == 0x80) ++from;
            tail.erase(0, from);
        }
        entry.commands.push_back({run.ruleID, run.command, run.status, run.timedOut, run.freedBytes, std::move(tail)});
    }
    if (before) entry.freeBefore = before->availableBytes;
    if (after) entry.freeAfter = after->availableBytes;
    if (before && after && before->id == after->id) entry.volumeID = before->id;
    return entry;
}

bool takesItem(const ostrel::CleanItem& item, const std::set<fs::path>& unchecked, const std::set<fs::path>& chosen) {
    return item.optIn ? chosen.contains(item.url) : !unchecked.contains(item.url);
}

SessionReport runCleanSession(const SessionStores& stores, const CleanRequest& request) {
    SessionReport out;
    const auto refuse = [&out](Refusal why, std::string reason = {}) {
        out.refusal = why;
        out.reason = std::move(reason);
        return out;
    };

    // Held from the scan to the booking: two cleans of one account would race for the same items.
    std::optional<CleanLock> lock;
    if (stores.preferences) {
        const auto file = stores.preferences->cleanLockFile();
        std::string error;
        lock = CleanLock::obtain(file, request.waitForLock, request.waiting, &error);
        if (!lock) return error.empty() ? refuse(Refusal::busy) : refuse(Refusal::lockFailed, error);
    }

    // A clean never runs with settings other than the user's: a stored dry run or a switched-off
    // rule that could not be read would otherwise be ignored without a word.
    auto load = runSettings(stores.preferences, request.overrides, request.settingsWithoutStore);
    if (load.problem) return refuse(Refusal::settingsUnreadable, *load.problem);
    out.settings = std::move(load.settings);
    // Items moved to the Trash free nothing until it is emptied: a clean until some space is free
    // would move every item there and still not reach it.
    if (request.goal.untilFree && out.settings.useTrash) return refuse(Refusal::trashWithGoal);

    // Free space is judged on the volume of the home folder the rules clean, after the lock, so
    // that a clean that waited sees what the one before it freed.
    const bool hasGoal = request.goal.ifFreeBelow || request.goal.untilFree || request.goal.ifFullWithinDays;
    out.measured = ostrel::volumeSpace(request.env.home);
    if (hasGoal && !out.measured) return refuse(Refusal::freeSpaceUnreadable);
    if (hasGoal) out.skipped = metBefore(request.goal, *out.measured, stores.history);
    // Free space that already reaches --until-free leaves the budgets to do: the clean runs and
    // takes only what they ask for. A condition of a clean at all (--if-free-below, the forecast)
    // that is not met still means no clean.
    const bool reachedBefore =
        out.skipped && !out.skipped->ifFreeBelow && !out.skipped->forecast && !out.settings.budgets.empty();
    if (reachedBefore) out.reached = std::exchange(out.skipped, std::nullopt);
    if (out.skipped) {
        // A skipped clean scanned nothing: it is not a clean, and nothing is recorded.
        Booking(stores.preferences).finish(out);
        return out;
    }

    // A plan is never less careful than it was reviewed: items it would have moved to the Trash go there.
    if (request.plan && request.plan->settings.useTrash) out.settings.useTrash = true;
    if (request.goal.untilFree && out.settings.useTrash) return refuse(Refusal::trashWithGoal);

    std::vector<ostrel::RuleScan> scans;
    // Sizes are shown before a clean that asks, counted by a dry run, booked for what goes to the
    // Trash, weighed by a goal and compared with a plan; a plain removal counts what it unlinks, so
    // for it the scan only finds and judges the items.
    const auto scanRules = [&](std::vector<ostrel::CleanRule> rules) {
        ostrel::Cleaner scanner{request.env, out.settings};
        scanner.measureItems =
            request.plan || request.confirm || hasGoal || out.settings.dryRun || out.settings.useTrash;
        return scanner.scan(std::move(rules), request.scanProgress).get();
    };
    const auto& rules = request.rules.empty() ? ostrel::Rules::all() : request.rules;
    if (request.plan) {
        scans = scanRules(rulesOf(*request.plan, rules));
        out.taken = takePlanned(*request.plan, scans, request.env, out.settings, &out.changedSinceReview);
    } else {
        if (request.scans) {
            // Items found under settings that would not offer them now are never taken.
            if (request.scannedWith && !request.scannedWith->findsTheSameAs(out.settings)) return refuse(Refusal::scanOutdated);
            scans = *request.scans;
        } else {
            scans = scanRules(rules);
            if (stores.history) out.timelineProblem = recordScan(*stores.history, scans, request.env);
        }
        out.taken = selectedScans(scans, request, out.settings, &out.unavailable);
    }
    out.scans = scans;

    // A goal met before the clean whose budgets ask for nothing leaves nothing to do: skipped, as
    // without budgets, and not recorded.
    if (out.reached && reachedBefore && !anyByBudget(out.taken)) {
        out.skipped = std::exchange(out.reached, std::nullopt);
        Booking(stores.preferences).finish(out);
        return out;
    }

    if (request.confirm && !out.settings.dryRun && anythingToRemove(out.taken)) {
        if (!request.confirm(out)) return refuse(Refusal::declined);
        // The answer may have taken a while: what the user changed meanwhile (an exclusion added, a
        // rule switched off, a dry run asked for) holds, and nothing the user agreed to grows.
        auto again = runSettings(stores.preferences, request.overrides, request.settingsWithoutStore);
        if (again.problem) return refuse(Refusal::settingsUnreadable, *again.problem);
        again.settings.useTrash = again.settings.useTrash || out.settings.useTrash;
        out.settings = std::move(again.settings);
        if (request.goal.untilFree && out.settings.useTrash) return refuse(Refusal::trashWithGoal);
        if (request.scans && !request.plan && request.scannedWith && !request.scannedWith->findsTheSameAs(out.settings))
            return refuse(Refusal::scanOutdated);
        std::erase_if(out.taken, [&](const ostrel::RuleScan& scan) {
            const bool off = request.only.empty() || request.plan ? !out.settings.isEnabled(scan.rule) : !named(request, scan.id());
            if (off && request.plan)
                for (const auto& item : scan.items)
                    out.changedSinceReview.push_back({scan.id(), item.url, PlanRefusalReason::ruleOff, {}});
            return off;
        });
    }

    const bool dryRun = out.settings.dryRun;
    Booking booking(stores.preferences);
    ostrel::CleanSteps steps;
    steps.after = [&](const ostrel::RuleScan& scan, const ostrel::CleanReport& part) {
        if (request.onStep) request.onStep(scan, part);
        if (!dryRun && part.freedBytes != 0) booking.add(part.freedBytes);
    };
    steps.itemDone = request.onItem;
    VolumeOfItems volumes;
    if (request.goal.untilFree) {
        // Largest first on the volume it measures, looking at its free space before each item;
        // items elsewhere cannot bring it closer and are left.
        const ostrel::VolumeSpace before = *out.measured;
        const std::int64_t target = request.goal.untilFree->on(before);
        // A budget is a promise of its own: once the goal is met, or on another volume, the items a
        // budget takes still go, and only those.
        const bool budgets = anyByBudget(out.taken);
        steps.largestFirst = true;
        steps.before = [&, before, target, budgets](const ostrel::RuleScan&, const ostrel::CleanItem& item,
                                                    const ostrel::CleanReport& soFar) {
            if (out.reached) return item.byBudget ? ostrel::CleanSteps::Choice::clean : ostrel::CleanSteps::Choice::leave;
            if (volumes.of(item) != before.mount) {
                if (item.byBudget) return ostrel::CleanSteps::Choice::clean;
                out.otherVolume.push_back(item.url);
                return ostrel::CleanSteps::Choice::leave;
            }
            // A dry run frees nothing, so it counts what it would have freed instead.
            std::int64_t free = ostrel::saturatingAdd(before.availableBytes, soFar.freedBytes);
            if (!dryRun) {
                const auto now = ostrel::volumeSpace(request.env.home);
                if (!now) {
                    out.freeSpaceLost = true;
                    return ostrel::CleanSteps::Choice::stop;
                }
                free = now->availableBytes;
            }
            if (free >= target) {
                out.reached = GoalMet{free, *request.goal.untilFree, false, {}, 0};
                if (!budgets) return ostrel::CleanSteps::Choice::stop;
                return item.byBudget ? ostrel::CleanSteps::Choice::clean : ostrel::CleanSteps::Choice::leave;
            }
            return ostrel::CleanSteps::Choice::clean;
        };
    }
    if (request.cleaning) request.cleaning(out);
    const ostrel::Cleaner cleaner{request.env, out.settings};
    out.report = cleaner.clean(out.taken, steps, request.stop);
    if (request.plan) leftByClean(out.taken, out.report, out.changedSinceReview);
    booking.finish(out);

    // Every clean that ran, dry or real, is recorded.
    out.recorded = true;
    if (stores.history) {
        const auto entry = historyEntryOf(out.report, request.origin, out.measured, ostrel::volumeSpace(request.env.home));
        out.historyProblem = stores.history->append(entry);
        if (!out.historyProblem) out.cleanID = entry.id;
    }
    return out;
}

}  // namespace quillmere::store
