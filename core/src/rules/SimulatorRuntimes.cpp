// Simulator runtimes are not found on disk: the simulator tool lists them, and every runtime but
// the newest deletable one of each platform is offered, deleted later through the tool by id.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rules/Catalogue.h"
#include "rules/RuleSupport.h"
#include "ostrel/BoundedJson.h"
#include "ostrel/Rules.h"

namespace ostrel::Rules {
namespace {

using Json = nlohmann::ordered_json;  // members in document order, so the result is deterministic

struct RT {
    std::string id;
    std::string platform;
    std::string version;
    std::int64_t bytes = 0;
    std::optional<TimePoint> lastUsed;
};

// "2026-11-02T09:15:00Z" (seconds, a fraction and an offset other than Z are left out: a day's
// precision is all that ordering runtimes by use needs). Nothing for any other text.
std::optional<TimePoint> utcTime(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6)
        return std::nullopt;
    if (year < 1970 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    const std::chrono::sys_days date = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                                       std::chrono::day{static_cast<unsigned>(day)};
    return TimePoint(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
}

// Any JSON number as a byte count: the fraction dropped, values beyond 64 bits clamped to the range.
std::int64_t byteCount(const Json& value) {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(highest) ? highest : static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (!(d < 9223372036854775808.0)) return highest;
        if (d < -9223372036854775808.0) return lowest;
        return static_cast<std::int64_t>(d);
    }
    return 0;
}

std::string displayName(const std::string& platform) {
    static const std::map<std::string, std::string, std::less<>> names{{"iphonesimulator", "iOS"},
                                                                        {"watchsimulator", "watchOS"},
                                                                        {"appletvsimulator", "tvOS"},
                                                                        {"xrsimulator", "visionOS"}};
    // The last non-empty part between dots names the platform.
    std::string_view rest = platform;
    while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
    const auto dot = rest.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
    const auto it = names.find(last);
    return it != names.end() ? it->second : platform;
}

std::vector<RT> readRuntimes(std::string_view json) {
    // The tool lists a few dozen runtimes at most.
    const auto parsed = parseBoundedJson<Json>(json, {16u << 20, 16}, nullptr);
    if (!parsed || !parsed->is_object()) return {};
    const Json& doc = *parsed;
    for (const auto& [key, value] : doc.items())
        if (!value.is_object()) return {};  // one malformed member makes the whole listing suspect

    std::vector<RT> runtimes;
    for (const auto& [key, o] : doc.items()) {
        const auto deletable = o.find("deletable");
        if (deletable != o.end() && deletable->is_boolean() && !deletable->get<bool>()) continue;
        const auto platform = o.find("platformIdentifier");
        const auto version = o.find("version");
        if (platform == o.end() || !platform->is_string() || version == o.end() || !version->is_string()) continue;
        RT rt;
        const auto identifier = o.find("identifier");
        rt.id = identifier != o.end() && identifier->is_string() ? identifier->get<std::string>() : key;
        rt.platform = platform->get<std::string>();
        rt.version = version->get<std::string>();
        if (const auto size = o.find("sizeBytes"); size != o.end()) rt.bytes = byteCount(*size);
        if (const auto used = o.find("lastUsedAt"); used != o.end()) rt.lastUsed = utcTime(*used);
        runtimes.push_back(std::move(rt));
    }
    return runtimes;
}

}  // namespace

namespace {

// The runtimes offered: every one but the newest of each platform; with `weighed` (a budget)
// the newest too, kept by the rule, each runtime its own unit, oldest version first.
std::vector<CleanItem> runtimeItems(std::string_view json, bool weighed) {
    const std::vector<RT> runtimes = readRuntimes(json);

    // Groups by exact platform string, in order of first appearance.
    std::vector<std::vector<const RT*>> groups;
    std::map<std::string_view, std::size_t> groupOf;
    for (const auto& rt : runtimes) {
        const auto [it, added] = groupOf.try_emplace(rt.platform, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(&rt);
    }

    std::vector<CleanItem> items;
    for (const auto& group : groups) {
        const RT* newest = group.front();
        for (const RT* rt : group)
            if (compareVersions(newest->version, rt->version) < 0) newest = rt;  // ties keep the first met
        const std::string name = displayName(newest->platform);
        std::vector<const RT*> ordered = group;
        if (weighed)
            std::stable_sort(ordered.begin(), ordered.end(),
                             [](const RT* a, const RT* b) { return compareVersions(a->version, b->version) < 0; });
        for (const RT* rt : ordered) {
            const bool isNewest = rt->id == newest->id;
            if (isNewest && !weighed) continue;
            // The path is only a label for the runtime; nothing reads or removes it on disk.
            CleanItem item{"/Simulator Runtimes/" + name + " " + rt->version, rt->bytes, std::nullopt, rt->id};
            if (weighed) {
                item.unit = rt->id;
                item.keptByRule = isNewest;
                item.lastUsed = rt->lastUsed;
            }
            items.push_back(std::move(item));
        }
    }
    return items;
}

}  // namespace

std::vector<CleanItem> oldRuntimes(std::string_view json) { return runtimeItems(json, false); }

}  // namespace ostrel::Rules

namespace ostrel::rules {

// Each runtime is a unit; the tool's "lastUsedAt" tells when it was last used.
std::vector<CleanItem> oldSimulatorRuntimes(const CleanerEnvironment& env, const CleanerSettings&, const RuleRow&,
                                            const Units& units) {
    if (!env.simctl) return {};
    const CommandResult result = env.simctl({"runtime", "list", "-j"});
    if (result.status != 0) return {};
    return Rules::runtimeItems(result.output, units.weighed());
}

}  // namespace ostrel::rules
