// Tool folders found through the platform's location table, and which rules a platform can offer.

#include <algorithm>

#include "platform/ProcessRunner.h"
#include "rules/Catalogue.h"
#include "rules/RuleSupport.h"
#include "ostrel/Rules.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace rules {
namespace {

// A variable counts only when it holds an absolute path, as the XDG base directories require and
// the tools themselves assume. Trailing slashes are dropped so paths built on it read normally.
std::optional<std::string> absoluteVariable(const CleanerEnvironment& env, std::string_view name) {
    const auto it = env.variables.find(name);
    if (it == env.variables.end() || !it->second.starts_with('/')) return std::nullopt;
    std::string value = it->second;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
}

fs::path resolve(const platform::LocationTable& table, const CleanerEnvironment& env, platform::Place place,
                 std::size_t depth) {
    if (place == platform::Place::home) return env.home;
    // Every row builds on an earlier place, so no chain is longer than the table; this only stops a
    // table that was written with a loop.
    if (depth > table.rows.size()) return {};
    for (const auto& row : table.rows) {
        if (row.place != place) continue;
        if (row.variable.empty()) return join(resolve(table, env, row.base, depth + 1), row.rel);
        if (const auto value = absoluteVariable(env, row.variable)) return join(fs::path(*value), row.rel);
    }
    return {};
}

}  // namespace

fs::path locate(const CleanerEnvironment& env, platform::Place place) {
    return resolve(platform::locations(env.platform), env, place, 0);
}

std::vector<fs::path> toolFolders(const CleanerEnvironment& env) {
    const auto& table = platform::locations(env.platform);
    std::vector<platform::Place> places;
    std::vector<fs::path> out;
    for (const auto& row : table.rows) {
        if (std::find(places.begin(), places.end(), row.place) != places.end()) continue;
        places.push_back(row.place);
        if (auto path = resolve(table, env, row.place, 0); !path.empty()) out.push_back(std::move(path));
    }
    return out;
}

std::optional<std::pair<std::string_view, fs::path>> variableFolder(const CleanerEnvironment& env, platform::Place place) {
    for (const auto& row : platform::locations(env.platform).rows) {
        if (row.place != place) continue;
        if (row.variable.empty()) return std::nullopt;
        if (const auto value = absoluteVariable(env, row.variable))
            return std::pair{row.variable, join(fs::path(*value), row.rel)};
    }
    return std::nullopt;
}

bool hasTools(OperatingSystem platform, std::string_view ruleID) {
    const RuleRow* row = rowOf(ruleID);
    return !row || std::find(row->systems.begin(), row->systems.end(), platform) != row->systems.end();
}

}  // namespace rules

bool Rules::available(const CleanRule& rule, const CleanerEnvironment& env) {
    if (!rules::hasTools(env.platform, rule.id)) return false;
    // What a tool lists is listed and removed only through that tool (today the simulator tool),
    // which a folder layout chosen for a copied home does not bring along.
    return rule.judgement != Judgement::toolCommand || (env.simctl && !env.simctl.target<platform::MissingTool>());
}

}  // namespace ostrel
