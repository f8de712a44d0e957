#include "commands/Commands.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>

#include "commands/DemoTree.h"
#include "commands/Exclude.h"
#include "commands/FreeSpace.h"
#include "output/Output.h"
#include "terminal/Interrupts.h"
#include "terminal/Terminal.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"
#include "ostrel/Saturating.h"
#include "ostrel/Volumes.h"
#include "quillmere/CleanLock.h"
#include "quillmere/History.h"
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
    int status = exitStatus(ExitCode::success);
};

Lock takeCleanLock(const Session& session, const Options& options) {
    const auto file = session.store.cleanLockFile();
    std::string error;
    auto lock = store::CleanLock::tryAcquire(file, &error);
    if (!lock && error.empty()) {
        if (options.noWait) {
            warn("another clean is running; stopped without waiting (--no-wait). Nothing was removed.");
            return {std::nullopt, exitStatus(ExitCode::usageOrRefusal)};
        }
        warn("another clean is running; waiting for it to finish (use --no-wait to stop instead)");
        lock = store::CleanLock::acquire(file, &error);
    }
    if (!lock) {
        warn(error + ". Nothing was removed.");
        return {std::nullopt, exitStatus(ExitCode::itemsFailed)};
    }
    return {std::move(lock), exitStatus(ExitCode::success)};
}

// Why a clean with these thresholds is not needed now, or nothing when it is.
std::optional<std::string> needlessBecause(const std::optional<FreeSpaceThreshold>& ifFreeBelow,
                                           const std::optional<FreeSpaceThreshold>& untilFree,
                                           const std::optional<ostrel::VolumeSpace>& volume, const TextStyle& style) {
    if (!volume) return std::nullopt;
    const std::int64_t free = volume->availableBytes;
    if (ifFreeBelow && free >= ifFreeBelow->on(*volume))
        return "free space " + style.bytes(free) + " is " + (free > ifFreeBelow->on(*volume) ? "above " : "not below ") +
               ifFreeBelow->describe(*volume, style);
    if (untilFree && free >= untilFree->on(*volume))
        return "free space " + style.bytes(free) + " already reaches " + untilFree->describe(*volume, style);
    return std::nullopt;
}

// The steps of a clean until some space is free: every item on its own, largest first, so that
// free space can be looked at between them. Blocked scans come first and whole: they only report.
std::vector<ostrel::RuleScan> largestFirst(const std::vector<ostrel::RuleScan>& taken) {
    std::vector<ostrel::RuleScan> steps;
    for (const auto& scan : taken) {
        if (scan.blockedReason) {
            steps.push_back(scan);
            continue;
        }
        for (const auto& item : scan.items) steps.push_back(ostrel::RuleScan{scan.rule, {item}, std::nullopt});
    }
    std::stable_sort(steps.begin(), steps.end(), [](const ostrel::RuleScan& a, const ostrel::RuleScan& b) {
        if (a.blockedReason || b.blockedReason) return a.blockedReason && !b.blockedReason;
        return a.items.front().bytes > b.items.front().bytes;
    });
    return steps;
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
    return exitStatus(written ? ExitCode::success : ExitCode::itemsFailed);
}

int runClean(const Options& options) {
    Session session(options);
    // A clean never runs with settings other than the user's: a stored dry run or a switched-off
    // rule that could not be read would otherwise be ignored without a word.
    if (session.settingsProblem) {
        warn(*session.settingsProblem +
             "; refusing to clean without them. Nothing was removed. Fix or remove the stored settings, or "
             "pass --defaults to clean with the defaults.");
        return exitStatus(ExitCode::usageOrRefusal);
    }
    const bool dryRun = session.settings.dryRun;
    // A dry run changes nothing, so it needs no consent. Refuse before any work, so a script
    // learns of the missing --yes at once and a demo tree is never built for nothing.
    if (!dryRun && !options.yes && !stdinIsTerminal()) {
        std::cerr << "quillmere: refusing to clean without --yes when standard input is not a terminal; "
                     "nothing was removed.\n";
        return exitStatus(ExitCode::usageOrRefusal);
    }
    // Items moved to the Trash free nothing until it is emptied, so a clean until some space is free
    // would move every item there and still not reach it.
    if (!options.untilFree.empty() && session.settings.useTrash) {
        warn(std::string("--until-free cannot be used while items go to the Trash (") +
             (options.trash ? "--trash" : "the stored setting") +
             "): they free no space until it is emptied. Nothing was removed.");
        return exitStatus(ExitCode::usageOrRefusal);
    }
    // Held from the scan to the booking: two cleans of one account would race for the same items.
    const Lock lock = takeCleanLock(session, options);
    if (!lock.lock) return lock.status;

    // Free space is judged on the volume of the home folder the rules clean, after the lock, so
    // that a clean that waited sees what the one before it freed.
    const std::filesystem::path home = session.environment(options).home;
    const auto before = ostrel::volumeSpace(home);
    const auto threshold = [](const std::string& text) {
        return text.empty() ? std::nullopt : parseFreeSpaceThreshold(text, nullptr);
    };
    const auto ifFreeBelow = threshold(options.ifFreeBelow);
    const auto untilFree = threshold(options.untilFree);
    if ((ifFreeBelow || untilFree) && !before) {
        warn("the free space of the volume that holds " + home.string() +
             " could not be read; refusing a clean that depends on it. Nothing was removed.");
        return exitStatus(ExitCode::usageOrRefusal);
    }
    const auto skippedBecause = needlessBecause(ifFreeBelow, untilFree, before, session.style);

    std::vector<ostrel::RuleScan> taken;
    if (!skippedBecause) {
        const auto scans = session.scan(options);
        const auto& env = session.environment(options);
        // The rules this clean takes: the named ones, or else the enabled ones, never one whose
        // tools this platform lacks. Blocked scans go along so that the report lists them as skipped.
        for (const auto& scan : scans) {
            const bool named = std::find(options.only.begin(), options.only.end(), scan.id()) != options.only.end();
            const bool wanted = options.only.empty() ? session.settings.isEnabled(scan.rule) : named;
            if (!ostrel::Rules::available(scan.rule, env)) {
                if (named) warn(scan.rule.title + ": " + unavailableText(env) + "; nothing to clean");
                continue;
            }
            // Opt-in items go only when chosen, and the command line chooses no single items.
            if (wanted && !scan.withoutOptIn().items.empty()) taken.push_back(scan.withoutOptIn());
        }
    }

    const bool anythingToRemove = std::any_of(taken.begin(), taken.end(), [](const ostrel::RuleScan& s) {
        return !s.blockedReason && !s.items.empty();
    });
    if (!dryRun && !options.yes && anythingToRemove) {
        std::cerr << cleanPreviewText(taken, session.style, session.settings.useTrash);
        if (untilFree)
            std::cerr << "(largest first, stopping once " + untilFree->describe(*before, session.style) + " are free)\n";
        if (!confirm("Remove these items? [y/N] ")) {
            std::cerr << "Nothing was removed.\n";
            return exitStatus(ExitCode::usageOrRefusal);
        }
    }

    const std::vector<ostrel::RuleScan> steps = untilFree ? largestFirst(taken) : taken;

    // From here on a signal only stops the clean after the item at hand: whatever was removed is
    // booked and reported before the process ends.
    const interrupts::StopOnSignal stopper;
    const ostrel::Cleaner cleaner{session.environment(options), session.settings};
    ostrel::CleanReport report;
    report.wasDryRun = dryRun;
    std::optional<store::TotalResult> booked;
    std::int64_t unbooked = 0;
    std::optional<std::string> stoppedBecause;
    // Step by step, each booked as soon as it is done, so that an end no signal announces loses
    // at most one step's bytes from the total.
    for (const auto& step : steps) {
        if (untilFree && !step.blockedReason) {
            // A dry run frees nothing, so it counts what it would have freed instead.
            const auto now = dryRun ? before : ostrel::volumeSpace(home);
            if (!now) {
                stoppedBecause = "the free space of the volume that holds " + home.string() + " could not be read";
                break;
            }
            const std::int64_t free =
                dryRun ? ostrel::saturatingAdd(before->availableBytes, report.freedBytes) : now->availableBytes;
            if (free >= untilFree->on(*before)) {
                stoppedBecause = "free space " + session.style.bytes(free) + " reached " +
                                 untilFree->describe(*before, session.style);
                break;
            }
        }
        ostrel::CleanReport part = cleaner.clean({step}, stopper.stop());
        if (!options.json && (!part.removed.empty() || !part.trashed.empty() || !part.failures.empty()))
            std::cerr << cleanProgressLine(step, part, session.style);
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

    // Every clean that ran, dry or real, is recorded; a skipped one scanned nothing and is not.
    std::optional<std::string> historyProblem;
    if (!skippedBecause) {
        const auto after = ostrel::volumeSpace(home);
        store::HistoryEntry entry;
        entry.time = std::chrono::system_clock::now();
        entry.origin = options.origin;
        entry.dryRun = dryRun;
        entry.freedBytes = report.freedBytes;
        entry.items = static_cast<std::int64_t>(report.removed.size());
        entry.failures = static_cast<std::int64_t>(report.failures.size());
        if (before) entry.freeBefore = before->availableBytes;
        if (after) entry.freeAfter = after->availableBytes;
        historyProblem = store::History().append(entry);
        if (historyProblem) warn(*historyProblem);
    }

    const CleanOutcome outcome{booked->total, skippedBecause, stoppedBecause};
    const bool written = options.json ? writeOut(dumpJson(cleanJson(report, outcome)))
                                      : writeOut(cleanText(report, outcome, session.style));
    if (const int sig = stopper.taken()) return interruptedBy(sig);
    return exitStatus(written && !booked->problem && !historyProblem && report.failures.empty() ? ExitCode::success : ExitCode::itemsFailed);
}

std::optional<std::chrono::system_clock::time_point> parseSince(const std::string& text) {
    std::string why;
    if (const auto entry = store::parseHistoryLine(
            R"({"time":")" + text + R"(","origin":"","dryRun":false,"freedBytes":0,"items":0,"failures":0})", &why))
        return entry->time;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, used = 0;
    const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used);
    if (fields != 3) return std::nullopt;
    if (static_cast<std::size_t>(used) != text.size()) {
        int more = 0;
        if (std::sscanf(text.c_str() + used, "T%2d:%2d%n", &hour, &minute, &more) != 2 ||
            static_cast<std::size_t>(used + more) != text.size())
            return std::nullopt;
    }
    // The clock counts nanoseconds in 64 bits: it reaches from 1677 to 2262.
    if (year < 1970 || year > 2200) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return std::nullopt;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    const std::time_t whole = std::mktime(&local);
    if (whole == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(whole);
}

int runHistory(const Options& options) {
    const store::History history;
    auto read = history.read();
    for (const auto& warning : read.warnings) warn(warning);
    if (read.problem) {
        warn(*read.problem);
        return exitStatus(ExitCode::itemsFailed);
    }
    if (!options.since.empty()) {
        const auto since = parseSince(options.since);
        std::erase_if(read.entries, [&](const store::HistoryEntry& entry) { return entry.time < *since; });
    }
    if (options.json) return exitStatus(writeOut(dumpJson(historyJson(read.entries))) ? ExitCode::success : ExitCode::itemsFailed);
    const std::string text = read.entries.empty()
                                 ? "No cleans recorded" + std::string(options.since.empty() ? "" : " since " + options.since) +
                                       " (" + history.file().string() + ").\n"
                                 : historyText(read.entries, TextStyle::fromLocale());
    return exitStatus(writeOut(text) ? ExitCode::success : ExitCode::itemsFailed);
}

int runRules(const Options& options) {
    Session session(options);
    warnOfDefaults(session);
    const auto& rules = ostrel::Rules::all();
    const auto& env = session.environment(options);
    const bool written = options.json ? writeOut(dumpJson(rulesJson(rules, session.settings, env)))
                                      : writeOut(rulesText(rules, session.settings, env));
    return exitStatus(written ? ExitCode::success : ExitCode::itemsFailed);
}

}  // namespace quillmere
