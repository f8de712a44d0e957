#include "ostrel/Records.h"

#include <algorithm>
#include <iterator>
#include <numeric>

#include "ostrel/Saturating.h"
#include "ostrel/Translatable.h"

namespace ostrel {

std::int64_t RuleScan::bytes() const {
    return std::accumulate(items.begin(), items.end(), std::int64_t{0},
                           [](std::int64_t sum, const CleanItem& item) { return saturatingAdd(sum, item.bytes); });
}

std::int64_t RuleScan::sharedBytes() const {
    return std::accumulate(items.begin(), items.end(), std::int64_t{0},
                           [](std::int64_t sum, const CleanItem& item) { return saturatingAdd(sum, item.sharedBytes); });
}

RuleScan RuleScan::withoutOptIn() const {
    RuleScan part = *this;
    std::erase_if(part.items, [](const CleanItem& item) { return item.optIn; });
    return part;
}

void appendReport(CleanReport& report, CleanReport part) {
    const auto move = [](auto& into, auto& from) { std::move(from.begin(), from.end(), std::back_inserter(into)); };
    report.freedBytes = saturatingAdd(report.freedBytes, part.freedBytes);
    report.trashedBytes = saturatingAdd(report.trashedBytes, part.trashedBytes);
    report.freedByTool = saturatingAdd(report.freedByTool, part.freedByTool);
    report.freedUnmeasured = saturatingAdd(report.freedUnmeasured, part.freedUnmeasured);
    report.sharedBytes = saturatingAdd(report.sharedBytes, part.sharedBytes);
    move(report.removed, part.removed);
    move(report.failures, part.failures);
    // A clean done in parts meets the same blocked rule once per part; it is listed once.
    for (auto& skip : part.skipped)
        if (std::none_of(report.skipped.begin(), report.skipped.end(),
                         [&](const SkippedScan& s) { return s.ruleID == skip.ruleID; }))
            report.skipped.push_back(std::move(skip));
    move(report.trashed, part.trashed);
    move(report.excluded, part.excluded);
    move(report.inUse, part.inUse);
    move(report.commands, part.commands);
    for (auto& volume : part.volumes) {
        const auto same = std::find_if(report.volumes.begin(), report.volumes.end(),
                                       [&](const VolumeChange& v) { return v.mount == volume.mount; });
        if (same == report.volumes.end())
            report.volumes.push_back(std::move(volume));
        else {
            same->freeAfter = volume.freeAfter;
            same->sharedBytes = saturatingAdd(same->sharedBytes, volume.sharedBytes);
            same->snapshots = std::move(volume.snapshots);
            same->snapshotRemoval = std::move(volume.snapshotRemoval);
            same->snapshotsUnknown = volume.snapshotsUnknown;
        }
    }
    report.interrupted = report.interrupted || part.interrupted;
}

std::string inUseReason(const RunningProcess& process) {
    return words("Records", OSTREL_TRANSLATABLE("Records", "in use by %1 (pid %2)"), {process.name, std::to_string(process.pid)});
}

CleanerError::CleanerError(Kind kind, const std::string& text, std::filesystem::path url, std::string command)
    : std::runtime_error(text), kind_(kind), url_(std::move(url)), command_(std::move(command)) {}

CleanerError CleanerError::unsafePath(const std::filesystem::path& url) {
    return CleanerError(Kind::unsafePath, "Refused to delete unsafe path: " + url.string(), url, {});
}

CleanerError CleanerError::commandFailed(const std::string& command) {
    return CleanerError(Kind::commandFailed, "Command failed: " + command, {}, command);
}

const std::unordered_map<std::string, std::string>& BundleID::names() {
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> t{
            {std::string(xcode), "Xcode"},
            {std::string(unityEditor), "Unity"},
            {std::string(androidStudio), "Android Studio"},
            {std::string(unityHub), "Unity Hub"},
            {std::string(simulator), "Simulator"},
            {std::string(gradleDaemon), "A Gradle daemon"},
            {std::string(gradleClient), "A Gradle build"},
        };
        for (auto id : jetBrains) t.emplace(std::string(id), "A JetBrains IDE");
        return t;
    }();
    return table;
}

}  // namespace ostrel

namespace {
void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }
}  // namespace

std::size_t std::hash<ostrel::CleanItem>::operator()(const ostrel::CleanItem& item) const noexcept {
    std::size_t seed = 0;
    mix(seed, std::filesystem::hash_value(item.url));
    mix(seed, std::hash<std::int64_t>{}(item.bytes));
    mix(seed, item.modified.has_value());
    if (item.modified) mix(seed, std::hash<std::int64_t>{}(item.modified->time_since_epoch().count()));
    mix(seed, item.runtimeID.has_value());
    if (item.runtimeID) mix(seed, std::hash<std::string>{}(*item.runtimeID));
    mix(seed, item.deviceID.has_value());
    if (item.deviceID) mix(seed, std::hash<std::string>{}(*item.deviceID));
    return seed;
}
