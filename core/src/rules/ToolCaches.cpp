// The caches of package managers and build tools, and downloaded models. Most are cleaned by their
// own tool's command, which knows what is still referenced (a pnpm store that projects link into,
// uv's cache under a running uvx); Cargo's registry and the model caches go by age, entry by entry.

#include <cstdlib>
#include <optional>

#include "engine/OwnerCommand.h"
#include "fs/FS.h"
#include "platform/ProcessRunner.h"
#include "rules/Catalogue.h"
#include "rules/RuleSupport.h"

namespace fs = std::filesystem;

namespace ostrel::rules {

Paths toolCaches(const CleanerEnvironment& env, const CleanerSettings&, const RuleRow& row) {
    Paths found;
    for (const auto place : row.places)
        if (auto path = locate(env, place); !path.empty() && FS::isDirectory(path)) found.push_back(std::move(path));
    return found;
}

Paths unusedCargoEntries(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    const auto days = thresholdDays(settings, row);
    Paths found;
    for (const auto place : row.places) {
        const fs::path cargo = locate(env, place);
        // One folder per registry, holding one entry per crate archive, unpacked crate or checkout;
        // Cargo fetches a missing one again on the next build.
        for (const char* holder : {"registry/cache", "registry/src", "git/checkouts"})
            for (const auto& registry : FS::list(join(cargo, holder)))
                for (auto& entry : FS::list(registry))
                    if (unusedFor(env, entry, days)) found.push_back(std::move(entry));
        for (auto& entry : FS::list(join(cargo, "git/db")))
            if (unusedFor(env, entry, days)) found.push_back(std::move(entry));
    }
    return found;
}

Paths unusedModels(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    const auto days = thresholdDays(settings, row);
    Paths found;
    for (const auto place : row.places)
        for (auto& entry : FS::list(locate(env, place))) {
            // A model of the hub is one folder whose snapshots link into its blobs: whole or not at all.
            if (place == platform::Place::huggingFaceHub && !nameOf(entry).starts_with("models--")) continue;
            if (unusedFor(env, entry, days)) found.push_back(std::move(entry));
        }
    return found;
}

}  // namespace ostrel::rules

namespace ostrel::rules {
namespace {

// A size as the daemon prints it: a decimal number and a unit of powers of 1000 ("1.5GB", "0B",
// "12.3kB"). Empty for anything else.
std::optional<std::int64_t> daemonSize(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.')) ++digits;
    if (digits == 0 || digits > 24) return std::nullopt;
    const std::string number(text.substr(0, digits));
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    if (!end || *end != '\0' || !(value >= 0)) return std::nullopt;
    const std::string_view unit = text.substr(digits);
    const std::pair<std::string_view, double> units[] = {{"B", 1}, {"kB", 1e3}, {"KB", 1e3}, {"MB", 1e6},
                                                         {"GB", 1e9}, {"TB", 1e12}, {"PB", 1e15}};
    for (const auto& [name, factor] : units)
        if (unit == name) {
            const double bytes = value * factor;
            if (bytes >= 9.2e18) return std::nullopt;
            return static_cast<std::int64_t>(bytes);
        }
    return std::nullopt;
}

// The one line of output that is the answer, without the line feed; empty when there is not one.
std::string onlyLine(const std::string& output) {
    std::string line = output;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line.find('\n') == std::string::npos ? line : std::string();
}

}  // namespace

std::vector<CleanItem> daemonBuildCache(const CleanerEnvironment& env, const CleanerSettings& settings,
                                        const RuleRow& row) {
    if (!row.owner || row.owner->calls.empty()) return {};
    const auto tool = owner::findTool(env, row.owner->tool);
    if (tool.path.empty()) return {};
    const auto variables = owner::toolEnvironment(env);
    const auto ask = [&](std::vector<std::string> args) {
        const auto run = platform::runBounded(tool.path.string(), args, owner::timeBound(settings), &variables);
        return run.started && !run.timedOut && run.result.status == 0 ? run.result.output : std::string();
    };
    // The daemon's own folder: what it holds is its to measure, not ours.
    std::string root = onlyLine(ask({"info", "--format", "{{.DockerRootDir}}"}));
    if (root.empty() || root.front() != '/') return {};
    std::optional<std::int64_t> size;
    const std::string listing = ask({"system", "df", "--format", "{{.Type}}\t{{.Size}}"});
    for (std::string_view rest = listing; !rest.empty();) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.starts_with("Build Cache\t")) size = daemonSize(line.substr(12));
    }
    if (!size || *size <= 0) return {};
    CleanItem item;
    item.url = root;
    item.bytes = *size;
    item.note = "Up to this much, as the daemon counts its build cache; " +
                owner::commandText(row.owner->tool, owner::argumentsOf(row.owner->calls.front(),
                                                                        thresholdDays(settings, row))) +
                " removes only what is older. On a Mac the daemon's virtual disk does not shrink, so the Mac "
                "gains no free space.";
    item.measured = false;
    return {std::move(item)};
}

}  // namespace ostrel::rules
