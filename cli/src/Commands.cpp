#include "Commands.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "DemoTree.h"
#include "Exclude.h"
#include "Output.h"
#include "Interrupts.h"
#include "Terminal.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"
#include "ostrel/Saturating.h"
#include "quillmere/CleanLock.h"
#include "quillmere/PreferencesStore.h"

namespace quillmere {
namespace {

void warn(const std::string& text) { std::cerr << "quillmere: " << text << "\n"; }

// The settings, environment and store of one run: the app's stored settings unless --defaults,
// and the live machine unless --demo.
struct Session {
    explicit Session(const Options& options) : style(TextStyle::fromLocale()) {
        if (!options.defaults) {
            auto load = store.loadSettings();
            settings = std::move(load.settings);
            settingsProblem = std::move(load.problem);
        }
        if (options.dryRun) settings.dryRun = true;
        // "~" of a place excluded for this run means the home of the run (the demo tree's too).
        for (const auto& path : options.exclude) settings.excludedPaths.push_back(excludedForm(path, {}));
        if (options.trash) settings.useTrash = true;
    }

    const ostrel::CleanerEnvironment& environment(const Options& options) {
        if (!options.demo) {
            if (!live) live = ostrel::CleanerEnvironment::live();
            return *live;
        }
        if (!demo) {
            if (stderrIsTerminal() && !options.json) std::cerr << "Building the demo tree..." << std::flush;
            demo.emplace(options.scale);
            if (stderrIsTerminal() && !options.json) std::cerr << "\r\033[K" << std::flush;
        }
        return demo->environment();
    }

    std::vector<ostrel::RuleScan> scan(const Options& options) {
        const ostrel::Cleaner cleaner{environment(options), settings};
        const auto& rules = ostrel::Rules::all();
        ProgressLine progress(stderrIsTerminal() && !options.json, rules.size(), style);
        auto scans = cleaner.scan(rules, progress.callback()).get();
        progress.finish();
        return scans;
    }

    store::PreferencesStore store;
    ostrel::CleanerSettings settings;
    /// Set when stored settings could not be read; `settings` then holds the defaults.
    std::optional<std::string> settingsProblem;
    TextStyle style;
    std::optional<ostrel::CleanerEnvironment> live;
    std::optional<DemoTree> demo;
};

// Scan and rules show what the defaults would do and say that they do.
void warnOfDefaults(const Session& session) {
    if (session.settingsProblem) warn(*session.settingsProblem + "; using the defaults");
}

// The clean lock, or the exit status of a run that does not get it.
struct Lock {
    std::optional<store::CleanLock> lock;
    int status = success;
};

Lock takeCleanLock(const Session& session, const Options& options) {
    const auto file = session.store.cleanLockFile();
    std::string error;
    auto lock = store::CleanLock::tryAcquire(file, &error);
    if (!lock && error.empty()) {
        if (options.noWait) {
            warn("another clean is running; stopped without waiting (--no-wait). Nothing was removed.");
            return {std::nullopt, usageOrRefusal};
        }
        warn("another clean is running; waiting for it to finish (use --no-wait to stop instead)");
        lock = store::CleanLock::acquire(file, &error);
    }
    if (!lock) {
        warn(error + ". Nothing was removed.");
        return {std::nullopt, itemsFailed};
    }
    return {std::move(lock), success};
}

}  // namespace

int runScan(const Options& options) {
    Session session(options);
    warnOfDefaults(session);
    const auto scans = session.scan(options);
    const auto scannedAt = std::chrono::system_clock::now();
    const auto& env = session.environment(options);
    const bool written = options.json ? writeOut(dumpJson(scanJson(scans, session.settings, env, scannedAt)))
                                      : writeOut(scanText(scans, session.settings, env, session.style));
    return written ? success : itemsFailed;
}

int runClean(const Options& options) {
    Session session(options);
    // A clean never runs with settings other than the user's: a stored dry run or a switched-off
    // rule that could not be read would otherwise be ignored without a word.
    if (session.settingsProblem) {
        warn(*session.settingsProblem +
             "; refusing to clean without them. Nothing was removed. Fix or remove the stored settings, or "
             "pass --defaults to clean with the defaults.");
        return usageOrRefusal;
    }
    const bool dryRun = session.settings.dryRun;
    // A dry run changes nothing, so it needs no consent. Refuse before any work, so a script
    // learns of the missing --yes at once and a demo tree is never built for nothing.
    if (!dryRun && !options.yes && !stdinIsTerminal()) {
        std::cerr << "quillmere: refusing to clean without --yes when standard input is not a terminal; "
                     "nothing was removed.\n";
        return usageOrRefusal;
    }
    // Held from the scan to the booking: two cleans of one account would race for the same items.
    const Lock lock = takeCleanLock(session, options);
    if (!lock.lock) return lock.status;

    const auto scans = session.scan(options);
    const auto& env = session.environment(options);
    // The rules this clean takes: the named ones, or else the enabled ones, never one whose tools
    // this platform lacks. Blocked scans go along so that the report lists them as skipped.
    std::vector<ostrel::RuleScan> taken;
    for (const auto& scan : scans) {
        const bool named = std::find(options.only.begin(), options.only.end(), scan.id()) != options.only.end();
        const bool wanted = options.only.empty() ? session.settings.isEnabled(scan.rule) : named;
        if (!ostrel::Rules::available(scan.rule, env)) {
            if (named) warn(scan.rule.title + ": " + unavailableText(env) + "; nothing to clean");
            continue;
        }
        if (wanted && !scan.items.empty()) taken.push_back(scan);
    }

    const bool anythingToRemove = std::any_of(taken.begin(), taken.end(), [](const ostrel::RuleScan& s) {
        return !s.blockedReason && !s.items.empty();
    });
    if (!dryRun && !options.yes && anythingToRemove) {
        std::cerr << cleanPreviewText(taken, session.style, session.settings.useTrash);
        if (!confirm("Remove these items? [y/N] ")) {
            std::cerr << "Nothing was removed.\n";
            return usageOrRefusal;
        }
    }

    // From here on a signal only stops the clean after the item at hand: whatever was removed is
    // booked and reported before the process ends.
    const interrupts::StopOnSignal stopper;
    const ostrel::Cleaner cleaner{session.environment(options), session.settings};
    ostrel::CleanReport report;
    report.wasDryRun = dryRun;
    std::optional<store::TotalResult> booked;
    std::int64_t unbooked = 0;
    // Rule by rule, each booked as soon as it is done, so that an end no signal announces loses
    // at most one rule's bytes from the total.
    for (const auto& scan : taken) {
        ostrel::CleanReport part = cleaner.clean({scan}, stopper.stop());
        if (!options.json && (!part.removed.empty() || !part.trashed.empty() || !part.failures.empty()))
            std::cerr << cleanProgressLine(scan, part, session.style);
        if (!dryRun && part.freedBytes != 0) {
            if (!booked || !booked->problem)
                booked = session.store.addToLifetimeSaved(part.freedBytes);
            if (booked->problem) unbooked = ostrel::saturatingAdd(unbooked, part.freedBytes);
        }
        const bool interrupted = part.interrupted;
        ostrel::appendReport(report, std::move(part));
        if (interrupted) break;
    }
    if (!booked) booked = session.store.readLifetimeSaved();
    if (booked->problem) {
        warn(*booked->problem);
        if (unbooked != 0)
            warn("the " + session.style.bytes(unbooked) + " freed now were not added to the lifetime total");
    }

    const bool written = options.json ? writeOut(dumpJson(cleanJson(report, booked->total)))
                                      : writeOut(cleanText(report, booked->total, session.style));
    if (const int sig = stopper.taken()) return interruptedBase + sig;
    return written && !booked->problem && report.failures.empty() ? success : itemsFailed;
}

int runRules(const Options& options) {
    Session session(options);
    warnOfDefaults(session);
    const auto& rules = ostrel::Rules::all();
    const auto& env = session.environment(options);
    const bool written = options.json ? writeOut(dumpJson(rulesJson(rules, session.settings, env)))
                                      : writeOut(rulesText(rules, session.settings, env));
    return written ? success : itemsFailed;
}

}  // namespace quillmere
