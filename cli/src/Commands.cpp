#include "Commands.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <optional>

#include "DemoTree.h"
#include "Output.h"
#include "PreferencesStore.h"
#include "Terminal.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"

namespace quillmere {
namespace {

// The settings, environment and store of one run: the app's stored settings unless --defaults,
// and the live machine unless --demo.
struct Session {
    explicit Session(const Options& options)
        : settings(options.defaults ? ostrel::CleanerSettings{} : store.loadSettings()),
          style(TextStyle::fromLocale()) {
        if (options.dryRun) settings.dryRun = true;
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

    tarnwick::PreferencesStore store;
    ostrel::CleanerSettings settings;
    TextStyle style;
    std::optional<ostrel::CleanerEnvironment> live;
    std::optional<DemoTree> demo;
};

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

}  // namespace

int runScan(const Options& options) {
    Session session(options);
    const auto scans = session.scan(options);
    const auto scannedAt = std::chrono::system_clock::now();
    if (options.json)
        std::cout << dumpJson(scanJson(scans, session.settings, scannedAt));
    else
        std::cout << scanText(scans, session.settings, session.style);
    return success;
}

int runClean(const Options& options) {
    Session session(options);
    const bool dryRun = session.settings.dryRun;
    // A dry run changes nothing, so it needs no consent. Refuse before any work, so a script
    // learns of the missing --yes at once and a demo tree is never built for nothing.
    if (!dryRun && !options.yes && !stdinIsTerminal()) {
        std::cerr << "quillmere: refusing to clean without --yes when standard input is not a terminal; "
                     "nothing was removed.\n";
        return usageOrRefusal;
    }

    const auto scans = session.scan(options);
    // The rules this clean takes: the named ones, or else the enabled ones. Blocked scans go
    // along so that the report lists them as skipped.
    std::vector<ostrel::RuleScan> taken;
    for (const auto& scan : scans) {
        const bool wanted = options.only.empty()
                                ? session.settings.isEnabled(scan.rule)
                                : std::find(options.only.begin(), options.only.end(), scan.id()) != options.only.end();
        if (wanted && !scan.items.empty()) taken.push_back(scan);
    }

    const bool anythingToRemove = std::any_of(taken.begin(), taken.end(), [](const ostrel::RuleScan& s) {
        return !s.blockedReason && !s.items.empty();
    });
    if (!dryRun && !options.yes && anythingToRemove) {
        std::cerr << cleanPreviewText(taken, session.style);
        if (!confirm("Remove these items? [y/N] ")) {
            std::cerr << "Nothing was removed.\n";
            return usageOrRefusal;
        }
    }

    const ostrel::Cleaner cleaner{session.environment(options), session.settings};
    const auto report = cleaner.clean(taken);

    // Read the total afresh: the app may have added to it while this run was scanning.
    session.store.raw().sync();
    std::int64_t lifetime = session.store.loadLifetimeSaved();
    if (!report.wasDryRun && report.freedBytes > 0) {
        lifetime = saturatingAdd(lifetime, report.freedBytes);
        session.store.saveLifetimeSaved(lifetime);
    }

    if (options.json)
        std::cout << dumpJson(cleanJson(report, lifetime));
    else
        std::cout << cleanText(report, lifetime, session.style);
    return report.failures.empty() ? success : itemsFailed;
}

int runRules(const Options& options) {
    const ostrel::CleanerSettings settings = options.defaults ? ostrel::CleanerSettings{}
                                                              : tarnwick::PreferencesStore().loadSettings();
    const auto& rules = ostrel::Rules::all();
    if (options.json)
        std::cout << dumpJson(rulesJson(rules, settings));
    else
        std::cout << rulesText(rules, settings);
    return success;
}

}  // namespace quillmere
