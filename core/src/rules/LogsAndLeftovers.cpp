// IDE caches, Unity Hub downloads, old logs, and what video rendering leaves behind.

#include <algorithm>
#include <iterator>
#include <limits>

#include "rules/Catalogue.h"
#include "rules/Projects.h"
#include "rules/RuleSupport.h"
#include "fs/FS.h"
#include "ostrel/Walker.h"

namespace fs = std::filesystem;

namespace ostrel::rules {

using platform::Place;

Paths foldersIn(const CleanerEnvironment& env, const CleanerSettings&, const RuleRow& row) {
    Paths found;
    // One folder per IDE version.
    for (const auto place : row.places)
        for (auto& child : FS::list(locate(env, place)))
            if (FS::isDirectory(child)) found.push_back(std::move(child));
    return found;
}

Paths unityHubDownloads(const CleanerEnvironment& env, const CleanerSettings&, const RuleRow&) {
    Paths found;
    for (const auto place : {Place::unityHubUpdater, Place::unityHubCache, Place::unityHubShipIt}) {
        auto path = locate(env, place);
        if (FS::exists(path)) found.push_back(std::move(path));
    }
    for (auto& download : FS::list(locate(env, Place::unityHubDownloads))) found.push_back(std::move(download));
    return found;
}

namespace {

// Where logs are looked for, and which files there are logs. A folder of logs holds nothing else;
// Unity on Linux writes its logs among its settings and its older package cache.
struct LogFolder {
    Place place;
    std::string_view suffix;  ///< only files whose name ends with this; empty: every file
    std::string_view skipped;  ///< folders of this name are never entered, at any depth
};

constexpr LogFolder kLogFolders[] = {
    // Crash reports belong to the system's own reporting and are left alone.
    {Place::appLogs, {}, "DiagnosticReports"},
    {Place::unityLogFolder, ".log", "cache"},
};

}  // namespace

Paths oldLogFiles(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    Paths found;
    const std::int64_t cutoff = cutoffNanos(env.now, thresholdDays(settings, row));
    for (const auto place : row.places) {
        const auto folder = std::find_if(std::begin(kLogFolders), std::end(kLogFolders),
                                         [&](const LogFolder& f) { return f.place == place; });
        if (folder == std::end(kLogFolders)) continue;
        walk::visit(locate(env, folder->place), [&](const walk::Entry& entry) {
            if (scanStopped(env)) return walk::Action::stop;
            if (entry.name == folder->skipped) return walk::Action::prune;
            if (entry.kind == walk::EntryKind::file && entry.name.ends_with(folder->suffix) && entry.modified &&
                nanosOf(*entry.modified) < cutoff)
                found.push_back(entry.path());
            return walk::Action::proceed;
        });
    }
    return found;
}

namespace {

// Temporary folders that a render tool left behind: "tmp.*" folders holding its segment files.
void findRenderTempFolders(const CleanerEnvironment& env, std::int64_t days, Paths& found) {
    for (auto& child : FS::list(env.tempDir)) {
        if (!nameOf(child).starts_with("tmp.") || !FS::isDirectory(child)) continue;
        if (!FS::isOlder(child, days, env.now)) continue;
        if (FS::exists(join(child, "m.ts")) || FS::exists(join(child, "Intro.ts"))) found.push_back(std::move(child));
    }
}

// Called for every entry of the scratch walk, so it allocates nothing. ASCII lowering is exact
// here: no other character lowers to a letter of these three extensions.
bool isRenderExtension(std::string_view name) {
    const std::string_view ext = extensionOf(name);
    if (ext.size() < 2 || ext.size() > 3) return false;
    char lower[3]{};
    for (std::size_t i = 0; i < ext.size(); ++i)
        lower[i] = ext[i] >= 'A' && ext[i] <= 'Z' ? static_cast<char>(ext[i] - 'A' + 'a') : ext[i];
    const std::string_view e(lower, ext.size());
    return e == "ts" || e == "mp4" || e == "mov";
}

// Large render files in the scratch folder at least two days old, whatever montageDays says.
void findLargeRenderFiles(const CleanerEnvironment& env, const CleanerSettings& settings, Paths& found) {
    constexpr std::int64_t bytesPerMB = 1048576;
    std::int64_t threshold = 0;
    if (__builtin_mul_overflow(settings.largeFileMB, bytesPerMB, &threshold)) {
        // Only stored settings can hold such a value. Above the range no file can be that large,
        // so nothing is offered; below it every file is large enough.
        if (settings.largeFileMB > 0) return;
        threshold = std::numeric_limits<std::int64_t>::min();
    }
    const std::int64_t cutoff = cutoffNanos(env.now, 2);  // 172800 s, fixed
    walk::visit(env.scratchRoot, [&](const walk::Entry& entry) {
        if (scanStopped(env)) return walk::Action::stop;
        if (!isRenderExtension(entry.name) || entry.allocatedBytes < threshold) return walk::Action::proceed;
        auto path = entry.path();
        const auto m = FS::modified(path);
        if (m && nanosOf(*m) < cutoff) found.push_back(std::move(path));
        return walk::Action::proceed;
    });
}

}  // namespace

Paths montageFiles(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    Paths found;
    findRenderTempFolders(env, thresholdDays(settings, row), found);
    findLargeRenderFiles(env, settings, found);
    return found;
}

}  // namespace ostrel::rules
