/*
 * Runs the scan, clean, ensure, history and rules commands: each collects its data, writes one
 * result to standard output, sends warnings to standard error and returns an exit status. Apart
 * from history, each goes through a Run, which creates the machine or demo environment and the
 * matching stores on first use and shares them for the rest of the command. Scans either come
 * straight from Run or arrive inside the report of a clean session, which takes its behaviour from
 * callbacks filled in here. During a clean, a signal is remembered and turned into the exit status
 * once the session has returned.
 */
#include "commands/Commands.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "commands/FreeSpace.h"
#include "commands/Notify.h"
#include "commands/Plan.h"
#include "output/Output.h"
#include "terminal/Interrupts.h"
#include "terminal/Terminal.h"
#include "ostrel/Cleaner.h"
#include "ostrel/DemoFixture.h"
#include "ostrel/DemoTree.h"
#include "ostrel/HomePath.h"
#include "ostrel/Rules.h"
#include "ostrel/Saturating.h"
#include "ostrel/Volumes.h"
#include "quillmere/CleanSession.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Timeline.h"

namespace fs = std::filesystem;

namespace quillmere {
namespace {

void warn(const std::string& text) { std::cerr << "quillmere: " << text << "\n"; }

// The environment and the stores of one run: the live machine and the user's own store, or with
// --demo a demo tree that keeps its own store and history inside it and never writes the user's.
class Run {
public:
    // Holds the caller's options by reference and copies the switches into the overrides. No
    // environment or store is opened yet, so a command can still refuse cheaply after building a
    // Run.
    explicit Run(const Options& options) : style(TextStyle::fromLocale()), options_(options) {
        overrides.useDefaults = options.defaults;
        overrides.dryRun = options.dryRun;
        overrides.useTrash = options.trash;
        // "~" of a place excluded for this run means the home of the run (the demo tree's too).
        for (const auto& path : options.exclude) overrides.exclude.push_back(ostrel::pathEntry(path, {}));
        // Text that does not parse is skipped. When a rule is given twice, the later budget
        // replaces the earlier one.
        for (const auto& text : options.budgets)
            if (const auto budget = parseBudget(text, nullptr)) overrides.budgets[budget->first] = budget->second;
    }
    // The body of a destructor runs before the members are destroyed, so the guard is lifted while
    // the demo folder is still there. The stores and then the tree go after it.
    ~Run() {
        // The tree goes with this value; a signal from here on ends the run without it.
        interrupts::unguard();
    }
    // The demo stores are given the address of userStore_, a member of this object, so a Run has
    // to stay where it was built. Deleting the copy operations also keeps the compiler from
    // supplying moves.
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Built on the first call and reused afterwards. The returned reference is valid as long as
    // this Run lives.
    const ostrel::CleanerEnvironment& environment() {
        if (!options_.demo) {
            if (!live_) live_ = ostrel::CleanerEnvironment::live(options_.layout);
            return *live_;
        }
        if (!demo_) {
            const bool show = stderrIsTerminal() && !options_.json;
            if (show) std::cerr << "Building the demo tree..." << std::flush;
            try {
                // The callback registers the folder's removal with the signal guard when DemoTree
                // hands the folder over, so an interrupted run does not have to reach the
                // destructor to clear it.
                demo_ = std::make_unique<ostrel::DemoTree>(
                    ostrel::DemoFixture::defaultRoot().parent_path(), options_.scale, [](const ostrel::DemoFolder& folder) {
                        interrupts::guardWith([folder] { folder.remove(); });
                    });
            } catch (const std::exception& error) {
                // The guard still holds the removal of a folder whose build has failed, so it is
                // lifted before the error leaves. The commands here do not catch that error.
                interrupts::unguard();
                throw std::runtime_error(std::string("could not build the demo tree: ") + error.what());
            }
            // The message above was written without a newline: return to the start of the line and
            // erase it, so that the next output takes its place.
            if (show) std::cerr << "\r\033[K" << std::flush;
            // The demo honours the rules the user switched off; the user's store is only read.
            if (!userStore_) userStore_.emplace();
            demoStores_ = std::make_unique<store::DemoStores>(demo_->root(), &*userStore_);
        }
        return demo_->environment();
    }

    /// The user's store and history, or the demo's once its tree is built.
    store::SessionStores stores() {
        if (options_.demo) {
            // Called for its effect: demoStores_ stays null until the demo tree has been built.
            environment();
            return demoStores_->stores();
        }
        if (!userStore_) userStore_.emplace();
        // Both pointers lead to members of this Run, so the result must not outlive it.
        return {&*userStore_, &userHistory_};
    }

    /// The settings in force for scan and rules; unreadable stored ones are the defaults, said once.
    ostrel::CleanerSettings settings() {
        // Reads the stored settings afresh on each call and lays the overrides of this run over
        // them. A second call would repeat the warning, so commands call this once and keep the
        // result.
        auto load = store::runSettings(stores().preferences, overrides);
        if (load.problem) warn(store::usingDefaults(*load.problem));
        return std::move(load.settings);
    }

    std::vector<ostrel::RuleScan> scan(const ostrel::CleanerSettings& settings) {
        const ostrel::Cleaner cleaner{environment(), settings};
        const auto& rules = ostrel::Rules::all();
        // Progress is drawn only for a person at a terminal. With --json, or with standard error
        // redirected, the line is created switched off, and the calls on it can stay
        // unconditional.
        ProgressLine progress(stderrIsTerminal() && !options_.json, rules.size(), style);
        auto scans = cleaner.scan(rules, progress.callback()).get();
        // Ends the progress line before the notices below go to the same stream.
        progress.finish();
        // A root the engine will not search shows as empty rules: say so, once per scan.
        roots = ostrel::rootStatus(environment());
        for (const auto& line : ostrel::rootNotices(roots)) warn(line);
        // Every scan adds to the timeline that `trend` reads; one that cannot is said, not fatal.
        if (const auto problem = store::recordScan(*stores().history, scans, environment())) warn(*problem);
        return scans;
    }

    store::RunOverrides overrides;
    /// How the last scan judged the roots.
    std::vector<ostrel::RootStatus> roots;
    TextStyle style;

private:
    // A reference, so the options passed to the constructor must outlive the Run.
    const Options& options_;
    // Optional so that it is filled on the first call of environment(); a demo run leaves it
    // empty.
    std::optional<ostrel::CleanerEnvironment> live_;
    std::optional<store::PreferencesStore> userStore_;
    const store::History userHistory_;
    // Declared before its stores, so that they close before the tree that holds them goes.
    std::unique_ptr<ostrel::DemoTree> demo_;
    std::unique_ptr<store::DemoStores> demoStores_;
};

// Explains why a goal left nothing to do. Without a lower limit or a forecast, the free space had
// already reached the target. Otherwise the text gives the limit, the forecast, or both joined by
// ", and ".
std::string goalText(const store::GoalMet& met, const ostrel::VolumeSpace& volume, const TextStyle& style) {
    const std::string free = "free space " + style.bytes(met.freeBytes);
    const std::string threshold = describe(met.threshold, volume, style);
    if (!met.ifFreeBelow && !met.forecast) return free + " already reaches " + threshold;
    std::string out;
    // Equality needs its own wording: with a limit of 50 GB, 60 GB free is "above" it, while
    // exactly 50 GB is "not below" it.
    if (met.ifFreeBelow) out = free + " is " + (met.freeBytes > met.threshold.on(volume) ? "above " : "not below ") + threshold;
    if (met.forecast) {
        const std::string within = std::to_string(met.fullWithinDays) + (met.fullWithinDays == 1 ? " day" : " days");
        std::string forecast;
        // A distrusted forecast is worded as unknown whatever state it carries, and its reason is
        // added in brackets after the switch.
        switch (met.forecastDistrusted ? store::Filling::unknown : met.forecast->state) {
        case store::Filling::unknown: forecast = "there is too little history to tell when the disk fills"; break;
        case store::Filling::notFilling: forecast = "the disk is not filling"; break;
        case store::Filling::filling:
            forecast = "the disk is " + store::fullAtThisRate(met.forecast->daysUntilFull) + ", not within " + within;
            break;
        }
        if (met.forecastDistrusted) forecast += " (" + *met.forecastDistrusted + ")";
        out += (out.empty() ? "" : ", and ") + forecast;
    }
    return out;
}

// The status of a session that refused to clean, after saying why; nothing when it ran.
std::optional<int> refusalStatus(const store::SessionReport& session, const Options& options,
                                 const ostrel::CleanerEnvironment& env, const std::string& goal = "--until-free") {
    // A lock that failed counts as a failure of the work (itemsFailed); the other refusals share
    // usageOrRefusal. Callers return the status at once, so the message has to be complete here.
    switch (session.refusal) {
    case store::Refusal::none: return std::nullopt;
    case store::Refusal::settingsUnreadable:
        warn(store::cleanRefused(session.refusal, session.reason) +
             " Fix or remove the stored settings, or pass --defaults to clean with the defaults.");
        return exitStatus(ExitCode::usageOrRefusal);
    case store::Refusal::busy:
        warn(store::cleanRefused(session.refusal, session.reason) + " Stopped without waiting (--no-wait).");
        return exitStatus(ExitCode::usageOrRefusal);
    case store::Refusal::lockFailed:
        warn(store::cleanRefused(session.refusal, session.reason));
        return exitStatus(ExitCode::itemsFailed);
    case store::Refusal::trashWithGoal:
        // The caller names the option at fault: runClean relies on the default "--until-free",
        // while runEnsure passes "ensure --clean".
        warn(goal + " cannot be used while items go to the Trash (" +
             (options.trash ? "--trash" : "the stored setting") +
             "): they free no space until it is emptied. Nothing was removed.");
        return exitStatus(ExitCode::usageOrRefusal);
    case store::Refusal::freeSpaceUnreadable:
        warn("the free space of the volume that holds " + env.home.string() +
             " could not be read; refusing a clean that depends on it. Nothing was removed.");
        return exitStatus(ExitCode::usageOrRefusal);
    case store::Refusal::declined:
        std::cerr << store::startOfLine(store::cleanRefused(session.refusal, session.reason)) << "\n";
        return exitStatus(ExitCode::usageOrRefusal);
    case store::Refusal::scanOutdated:
        warn(store::cleanRefused(session.refusal, session.reason) + " Scan again.");
        return exitStatus(ExitCode::usageOrRefusal);
    }
    // Reached only with a value outside the cases above, which then counts as not refused.
    return std::nullopt;
}

}  // namespace

int runScan(const Options& options) {
    // Checked before the Run exists, so a combination that cannot work costs neither a scan nor a
    // demo tree.
    if (options.plan == "-" && options.json) {
        warn("--plan - writes the plan to standard output, so it cannot go with --json");
        return exitStatus(ExitCode::usageOrRefusal);
    }
    Run run(options);
    const auto settings = run.settings();
    const auto scans = run.scan(settings);
    // Taken once, right after the scan, so that the plan and the JSON output carry the same time.
    const auto scannedAt = std::chrono::system_clock::now();
    const auto& env = run.environment();
    if (!options.plan.empty()) {
        // With a file name, the plan is written and the normal output still follows. If the plan
        // cannot be written, the command ends here without a table.
        if (!writeScanPlan(options.plan, scans, settings, env, scannedAt, run.style)) return exitStatus(ExitCode::itemsFailed);
        // The plan is the output; the table would spoil it.
        if (options.plan == "-") return exitStatus(ExitCode::success);
    }
    const bool written = options.json ? writeOut(dumpJson(withRoots(scanJson(scans, settings, env, scannedAt), run.roots)))
                                      : writeOut(scanText(scans, settings, env, run.style));
    return exitStatus(written ? ExitCode::success : ExitCode::itemsFailed);
}

// Prepares one request for the clean session and reports what came of it. The session does the
// scanning, asking and removing and calls back into the lambdas set here. They capture locals by
// reference, so those must live until runCleanSession returns.
int runClean(const Options& options) {
    std::optional<store::Plan> plan;
    // The plan is loaded only when one was named. One that cannot be loaded ends the command
    // before any store is opened, rather than turning into an ordinary clean.
    if (!options.applyPlan.empty() && !(plan = loadPlan(options))) return exitStatus(ExitCode::usageOrRefusal);
    Run run(options);
    // A dry run changes nothing, so it needs no consent. Refuse before any work, so a script
    // learns of the missing --yes at once and a demo tree is never built for nothing (a demo's
    // store is new: it holds the defaults).
    if (!options.yes && !stdinIsTerminal()) {
        // A demo passes no preferences at all, because asking the Run for its stores would build
        // the tree.
        const auto planned = store::runSettings(options.demo ? nullptr : run.stores().preferences, run.overrides);
        // Unreadable settings cannot show that this is a dry run, so they need --yes just as a
        // real clean does.
        if (planned.problem || !planned.settings.dryRun) {
            std::cerr << "quillmere: refusing to clean without --yes when standard input is not a terminal; "
                         "nothing was removed.\n";
            return exitStatus(ExitCode::usageOrRefusal);
        }
    }
    const auto stores = run.stores();
    const auto& env = run.environment();
    // A root the engine will not search shows as empty rules: say so before anything else.
    const auto roots = ostrel::rootStatus(env);
    for (const auto& line : ostrel::rootNotices(roots)) warn(line);

    store::CleanRequest request;
    request.env = env;
    // A scheduled clean that runs only because the disk is filling up is a threshold clean: the
    // history and the notification it sends say so.
    const bool byThreshold = !options.ifFreeBelow.empty() || options.ifFullWithin > 0;
    request.origin = options.origin == "schedule" && byThreshold ? "threshold" : options.origin;
    request.waitForLock = !options.noWait;
    request.waiting = [] { warn("another clean is running; waiting for it to finish (use --no-wait to stop instead)"); };
    request.overrides = run.overrides;
    request.only = options.only;
    request.plan = std::move(plan);
    // Empty text means that the option was not given, which leaves the goal without that
    // condition.
    const auto threshold = [](const std::string& text) {
        return text.empty() ? std::nullopt : parseFreeSpaceThreshold(text, nullptr);
    };
    request.goal.ifFreeBelow = threshold(options.ifFreeBelow);
    request.goal.untilFree = threshold(options.untilFree);
    if (options.ifFullWithin > 0) request.goal.ifFullWithinDays = options.ifFullWithin;
    ProgressLine progress(stderrIsTerminal() && !options.json, ostrel::Rules::all().size(), run.style);
    request.scanProgress = progress.callback();
    if (!options.yes)
        request.confirm = [&](const store::SessionReport& planned) {
            // The preview and the question go to standard error too, so the progress line has to
            // end first.
            progress.finish();
            std::cerr << cleanPreviewText(planned.taken, run.style, planned.settings.useTrash);
            // The measured volume is read only when there is a free space goal; a clean without
            // one may reach this point with no measurement.
            if (request.goal.untilFree)
                std::cerr << "(largest first, stopping once " + describe(*request.goal.untilFree, *planned.measured, run.style) +
                                 " are free)\n";
            return confirm("Remove these items? [y/N] ");
        };
    if (!options.json)
        request.onStep = [&](const ostrel::RuleScan& step, const ostrel::CleanReport& part) {
            // Rules that removed, trashed and failed nothing print no line. The others are written
            // above the progress line, which stays at the bottom.
            if (!part.removed.empty() || !part.trashed.empty() || !part.failures.empty())
                progress.above(cleanProgressLine(step, part, run.style));
        };
    request.onItem = progress.itemCallback();
    // Once the clean begins, a signal only stops it after the item at hand: whatever was removed is
    // booked and reported before the process ends. Before (scanning, asking) it ends the run.
    std::optional<interrupts::StopOnSignal> stopper;
    // The stop handler is created when the session reports that cleaning begins, not earlier. It
    // lives in the optional outside the lambda, so it is still in place when the result has been
    // written and the signal is looked up.
    request.cleaning = [&stopper, &progress](const store::SessionReport& planned) {
        stopper.emplace();
        // Counts only what can be cleaned. With 10 items in one rule and 5 in a blocked one, the
        // progress runs to 10; counting 15 would leave it short of its end.
        std::size_t items = 0;
        for (const auto& scan : planned.taken)
            if (!scan.blockedReason) items += scan.items.size();
        progress.startClean(items);
    };
    request.stop = interrupts::stopFlag();

    const auto session = store::runCleanSession(stores, request);
    progress.finish();
    // A demo's run is nobody's disk: it tells the desktop nothing.
    if (!options.demo && stores.history) notifyDesktop(session, request.origin, env, *stores.history);
    // Said before the refusal check, so that a refused clean also tells which of its rules do not
    // apply to this platform.
    for (const auto& title : session.unavailable) warn(title + ": " + store::unavailableText(env.platform) + "; nothing to clean");
    if (const auto status = refusalStatus(session, options, env)) return *status;

    if (session.totalProblem) {
        warn(*session.totalProblem);
        // Zero means that there is no amount to mention; the problem itself has already been said.
        if (session.unbooked != 0)
            warn("the " + run.style.bytes(session.unbooked) + " freed now were not added to the lifetime total");
    }
    if (session.historyProblem) warn(*session.historyProblem);
    if (session.timelineProblem) warn(*session.timelineProblem);

    CleanOutcome outcome{session.lifetimeSaved, std::nullopt, std::nullopt, session.otherVolume, session.cleanID};
    // A skipped session is not a refusal: the command goes on, writes its report with this reason
    // and can still end in success.
    if (session.skipped) outcome.skippedBecause = goalText(*session.skipped, *session.measured, run.style);
    if (session.reached)
        outcome.stoppedBecause = "free space " + run.style.bytes(session.reached->freeBytes) + " reached " +
                                 describe(session.reached->threshold, *session.measured, run.style);
    // Set last on purpose: losing the free space reading replaces the text about a goal that was
    // reached.
    if (session.freeSpaceLost)
        outcome.stoppedBecause = "the free space of the volume that holds " + env.home.string() + " could not be read";
    const auto& refused = session.changedSinceReview;
    const bool written =
        options.json ? writeOut(dumpJson(withRoots(
                           request.plan ? withRefusals(cleanJson(session.report, outcome), refused) : cleanJson(session.report, outcome), roots)))
                     : writeOut(refusalsText(refused) + cleanText(session.report, outcome, run.style));
    // Looked at after the report is written, so the output is complete and the exit status still
    // tells of the signal. Without a stopper, cleaning never began.
    if (const int sig = stopper ? stopper->taken() : 0) return interruptedBy(sig);
    // Items may be gone while the total or the history was not saved, and that counts as a
    // failure. A timeline problem is only warned about.
    const bool stored = !session.totalProblem && !session.historyProblem;
    const bool complete = session.report.failures.empty() && refused.empty();
    return exitStatus(written && stored && complete ? ExitCode::success : ExitCode::itemsFailed);
}

namespace {

// What the rules could still free, beside what a clean took: the rules the run selects, and the
// others (switched off, or not named with --only), each available and not blocked.
struct StillFree {
    std::int64_t selected = 0;
    std::int64_t others = 0;
    std::vector<std::pair<std::string, std::int64_t>> otherRules;  ///< largest first
};

// Sorts what is left into two groups. With 5 GB under a selected rule and 2 GB and 3 GB under two
// others, selected is 5 GB, others is 5 GB, and the list names the 3 GB rule first.
StillFree stillFree(const std::vector<ostrel::RuleScan>& scans, const ostrel::CleanerSettings& settings,
                    const Options& options, const ostrel::CleanerEnvironment& env) {
    StillFree out;
    for (const auto& scan : scans) {
        if (scan.blockedReason || !ostrel::Rules::available(scan.rule, env)) continue;
        // Only what remains after withoutOptIn() counts, so the totals do not promise space from
        // items that need a separate choice.
        const std::int64_t bytes = scan.withoutOptIn().bytes();
        if (bytes <= 0) continue;
        // With --only, the names alone decide: a named rule counts as selected even when it is
        // switched off, and an enabled rule that was not named lands among the others.
        const bool selected = options.only.empty()
                                  ? settings.isEnabled(scan.rule)
                                  : std::find(options.only.begin(), options.only.end(), scan.id()) != options.only.end();
        if (selected) {
            // Added with saturation, because signed overflow would be undefined behaviour.
            out.selected = ostrel::saturatingAdd(out.selected, bytes);
        } else {
            out.others = ostrel::saturatingAdd(out.others, bytes);
            out.otherRules.emplace_back(scan.id(), bytes);
        }
    }
    // Stable, so rules of equal size keep the order of the scan and the message does not change
    // between equal runs.
    std::stable_sort(out.otherRules.begin(), out.otherRules.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

}  // namespace

// Measures the home volume, returns at once if it has enough, and otherwise cleans or only scans
// before measuring again. The exit status answers whether the space is there, so items that could
// not be removed are warned about without changing it.
int runEnsure(const Options& options) {
    Run run(options);
    const auto& env = run.environment();
    const auto threshold = parseFreeSpaceThreshold(options.ensureFree, nullptr);
    const auto before = ostrel::volumeSpace(env.home);
    if (!threshold || !before) {
        warn("the free space of the volume that holds " + env.home.string() + " could not be read");
        return exitStatus(ExitCode::usageOrRefusal);
    }
    // Fixed from the first measurement, so the check after the clean compares against the same
    // number of bytes.
    const std::int64_t needed = threshold->on(*before);
    const auto& style = run.style;
    // The answer is one line (or one JSON document) on standard output, enough space or not.
    const auto answer = [&](const ostrel::VolumeSpace& volume, const std::string& line, bool enough,
                            const store::SessionReport* session, const StillFree* still) {
        // The missing bytes stop at zero: with 50 needed, 30 free gives 20 and 60 free gives 0.
        // "cleaned" is null unless a session ran, and the figures for the rules appear only when
        // the caller passes them.
        if (options.json) {
            nlohmann::ordered_json out{{"mount", volume.mount.string()},
                               {"freeBytes", volume.availableBytes},
                               {"neededBytes", needed},
                               {"missingBytes", std::max<std::int64_t>(needed - volume.availableBytes, 0)},
                               {"enough", enough},
                               {"cleaned", session ? cleanJson(session->report, CleanOutcome{session->lifetimeSaved, std::nullopt, std::nullopt, session->otherVolume, session->cleanID})
                                                   : nlohmann::ordered_json(nullptr)},
                               {"message", line}};
            if (still) {
                nlohmann::ordered_json others = nlohmann::ordered_json::array();
                for (const auto& [id, bytes] : still->otherRules) others.push_back({{"id", id}, {"bytes", bytes}});
                out["selectedBytes"] = still->selected;
                out["otherBytes"] = still->others;
                out["otherRules"] = std::move(others);
            }
            return writeOut(dumpJson(out));
        }
        return writeOut(line + "\n");
    };
    const std::string need = describe(*threshold, *before, style);
    // Exactly the needed amount is enough. This path returns before settings are read or rules are
    // scanned, which keeps the common check cheap.
    if (before->availableBytes >= needed) {
        const std::string line = style.bytes(before->availableBytes) + " free on " + before->mount.string() +
                                 "; at least " + need + " needed.";
        return exitStatus(answer(*before, line, true, nullptr, nullptr) ? ExitCode::success : ExitCode::itemsFailed);
    }

    std::vector<ostrel::RuleScan> scans;
    ostrel::CleanerSettings settings;
    std::optional<store::SessionReport> session;
    std::optional<interrupts::StopOnSignal> stopper;
    if (options.ensureClean) {
        for (const auto& line : ostrel::rootNotices(ostrel::rootStatus(env))) warn(line);
        store::CleanRequest request;
        request.env = env;
        request.origin = options.origin;
        request.waitForLock = !options.noWait;
        request.waiting = [] { warn("another clean is running; waiting for it to finish (use --no-wait to stop instead)"); };
        request.overrides = run.overrides;
        request.only = options.only;
        // The threshold being checked is also the goal of the clean, so it stops once that much is
        // free instead of taking everything it could.
        request.goal.untilFree = threshold;
        request.cleaning = [&stopper](const store::SessionReport&) { stopper.emplace(); };
        request.stop = interrupts::stopFlag();
        session = store::runCleanSession(run.stores(), request);
        if (const auto status = refusalStatus(*session, options, env, "ensure --clean")) return *status;
        for (const auto& failure : session->report.failures)
            warn("could not remove " + failure.url.string() + ": " + failure.message);
        if (session->totalProblem) warn(*session->totalProblem);
        if (session->historyProblem) warn(*session->historyProblem);
        settings = session->settings;
        // A copy, since items are erased from it below while the session's report is still needed
        // for the answer.
        scans = session->scans;
        // What the clean took is gone (or, in a dry run, counted): only the rest could still go.
        const std::set<fs::path> gone(session->report.removed.begin(), session->report.removed.end());
        for (auto& scan : scans) std::erase_if(scan.items, [&](const ostrel::CleanItem& i) { return gone.contains(i.url); });
    } else {
        // Without --clean nothing is removed: the scan only supplies the figures for what could be
        // freed.
        settings = run.settings();
        scans = run.scan(settings);
    }
    // Measured again rather than worked out from the freed bytes, as other programs use the volume
    // too.
    const auto after = ostrel::volumeSpace(env.home);
    if (!after) {
        warn("the free space of the volume that holds " + env.home.string() + " could not be read after the clean");
        return exitStatus(ExitCode::itemsFailed);
    }
    const bool dryRun = session && session->settings.dryRun;
    // The line grows step by step: "X free on M", then "after freeing Y" for a real clean. If
    // space is still short, the whole of it goes in brackets behind "Not enough free space".
    std::string line = style.bytes(after->availableBytes) + " free on " + after->mount.string();
    if (session && !dryRun) line += " after freeing " + style.bytes(session->report.freedBytes);
    const bool enough = after->availableBytes >= needed;
    if (enough) {
        line += "; at least " + need + " needed.";
        if (const int sig = stopper ? stopper->taken() : 0) return interruptedBy(sig);
        return exitStatus(answer(*after, line, true, session ? &*session : nullptr, nullptr) ? ExitCode::success : ExitCode::itemsFailed);
    }
    const StillFree still = stillFree(scans, settings, options, env);
    line = "Not enough free space: " + style.bytes(needed - after->availableBytes) + " missing (" + line + ", " + need +
           " needed)";
    if (dryRun) line += "; a dry run removed nothing";
    const std::string chosen = options.only.empty() ? "the rules turned on" : "the rules named";
    // The same figure means two things: before a clean it is what --clean could free, after one it
    // is what was left behind.
    if (!options.ensureClean && still.selected > 0)
        line += "; --clean could free " + style.bytes(still.selected) + " with " + chosen;
    else if (options.ensureClean && still.selected > 0)
        line += "; " + style.bytes(still.selected) + " more of " + chosen + " was left (in use, failed or kept)";
    if (still.otherRules.empty()) {
        line += "; no other rule could free more.";
    } else {
        line += "; with other rules turned on " + style.bytes(still.others) + " more: ";
        for (std::size_t i = 0; i < still.otherRules.size(); ++i)
            line += (i ? ", " : "") + still.otherRules[i].first + " " + style.bytes(still.otherRules[i].second);
        line += " (--only or `quillmere rules`).";
    }
    answer(*after, line, false, session ? &*session : nullptr, &still);
    // The answer has been written by now; a signal taken during the clean decides the exit status
    // ahead of notEnoughSpace.
    if (const int sig = stopper ? stopper->taken() : 0) return interruptedBy(sig);
    return exitStatus(ExitCode::notEnoughSpace);
}

std::optional<std::chrono::system_clock::time_point> parseSince(const std::string& text) {
    // The text is first placed in a minimal history line, so the history's own parser decides on
    // the UTC form and both accept the same times. If that fails, the local forms are tried.
    std::string why;
    if (const auto entry = store::parseHistoryLine(
            R"({"time":")" + text + R"(","origin":"","dryRun":false,"freedBytes":0,"items":0,"failures":0})", &why))
        return entry->time;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, used = 0;
    // %n stores how many characters were read and is not counted in the result, so a full match
    // gives 3. For "2026-12-16", used is 10, the whole length, and the time stays at midnight.
    const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used);
    if (fields != 3) return std::nullopt;
    if (static_cast<std::size_t>(used) != text.size()) {
        int more = 0;
        // Reads on from where the date ended. In "2026-12-16T15:04" the date takes 10 characters
        // and the time 6, together the 16 of the text; anything left over fails the comparison.
        if (std::sscanf(text.c_str() + used, "T%2d:%2d%n", &hour, &minute, &more) != 2 ||
            static_cast<std::size_t>(used + more) != text.size())
            return std::nullopt;
    }
    // The clock counts nanoseconds in 64 bits: it reaches from 1677 to 2262.
    if (year < 1970 || year > 2200) return std::nullopt;
    // Checked before mktime, which would not refuse such values but carry them over: 30 February
    // 2026 would become 2 March.
    if (!store::validDate(year, month, day) || hour > 23 || minute > 59) return std::nullopt;
    std::tm local{};
    // std::tm counts years from 1900 and months from zero, so December 2026 is stored as 126 and
    // 11.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    // A negative value lets mktime find out whether summer time applies on that date. Zero would
    // shift times in summer by the clock change.
    local.tm_isdst = -1;
    const std::time_t whole = std::mktime(&local);
    if (whole == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(whole);
}

int runHistory(const Options& options) {
    // Opened directly rather than through a Run, so no preferences are read and no environment is
    // built.
    const store::History history;
    auto read = history.read();
    for (const auto& warning : read.warnings) warn(warning);
    if (read.problem) {
        warn(*read.problem);
        return exitStatus(ExitCode::itemsFailed);
    }
    if (!options.since.empty()) {
        const auto since = parseSince(options.since);
        // An entry made exactly at the given time is kept.
        std::erase_if(read.entries, [&](const store::HistoryEntry& entry) { return entry.time < *since; });
    }
    if (options.json) return exitStatus(writeOut(dumpJson(historyJson(read.entries))) ? ExitCode::success : ExitCode::itemsFailed);
    // An empty result still prints a sentence with the file that was read, so that it can be told
    // apart from a failure. JSON output takes the entries as they are, even when there are none.
    const std::string text = read.entries.empty()
                                 ? "No cleans recorded" + std::string(options.since.empty() ? "" : " since " + options.since) +
                                       " (" + history.file().string() + ").\n"
                                 : historyText(read.entries, TextStyle::fromLocale());
    return exitStatus(writeOut(text) ? ExitCode::success : ExitCode::itemsFailed);
}

// Lists the rules with the settings in force, without searching for items. With --demo, the
// settings come from the demo's store, so the tree is built for this command as well.
int runRules(const Options& options) {
    Run run(options);
    const auto settings = run.settings();
    const auto& rules = ostrel::Rules::all();
    const auto& env = run.environment();
    const bool written = options.json ? writeOut(dumpJson(rulesJson(rules, settings, env)))
                                      : writeOut(rulesText(rules, settings, env));
    return exitStatus(written ? ExitCode::success : ExitCode::itemsFailed);
}

}  // namespace quillmere
