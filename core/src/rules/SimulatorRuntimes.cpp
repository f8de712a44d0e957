// Simulator runtimes are not found on disk: the simulator tool lists them, and every runtime but
// the newest deletable one of each platform is offered, deleted later through the tool by id.

#include <cmath>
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
};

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
        runtimes.push_back(std::move(rt));
    }
    return runtimes;
}

}  // namespace

std::vector<CleanItem> oldRuntimes(std::string_view json) {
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
        for (const RT* rt : group) {
            if (rt->id == newest->id) continue;
            // The path is only a label for the runtime; nothing reads or removes it on disk.
            items.push_back(CleanItem{"/Simulator Runtimes/" + name + " " + rt->version, rt->bytes, std::nullopt, rt->id});
        }
    }
    return items;
}

}  // namespace ostrel::Rules

namespace ostrel::rules {

std::vector<CleanItem> oldSimulatorRuntimes(const CleanerEnvironment& env, const CleanerSettings&, const RuleRow&) {
    if (!env.simctl) return {};
    const CommandResult result = env.simctl({"runtime", "list", "-j"});
    if (result.status != 0) return {};
    return Rules::oldRuntimes(result.output);
}

}  // namespace ostrel::rules
