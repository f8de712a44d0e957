// The caches of package managers and build tools, and downloaded models. Most are cleaned by their
// own tool's command, which knows what is still referenced (a pnpm store that projects link into,
// uv's cache under a running uvx); Cargo's registry and the model caches go by age, entry by entry.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "engine/Guard.h"
#include "engine/OwnerCommand.h"
#include "fs/FS.h"
#include "ostrel/HomePath.h"
#include "platform/ProcessRunner.h"
#include "rules/Catalogue.h"
#include "rules/Projects.h"
#include "rules/RuleSupport.h"
#include "ostrel/Translatable.h"

namespace fs = std::filesystem;

namespace ostrel::rules {

Paths toolCaches(const CleanerEnvironment& env, const CleanerSettings&, const RuleRow& row) {
    Paths found;
    for (const auto place : row.places)
        if (auto path = locate(env, place); !path.empty() && FS::isDirectory(path)) found.push_back(std::move(path));
    return found;
}

namespace {

// What brew may answer when asked where its cache is: one folder's name, well within a path's
// length, given within a short bound (the question reads a setting, it cleans nothing).
constexpr std::size_t kCacheAnswerLimit = 1024;
constexpr std::chrono::milliseconds kCacheQuestionBound = std::chrono::seconds(10);

// Why `answer` is not to be taken as Homebrew's cache folder; empty when it may be. The folder must
// pass the trust check of every root and lie inside one of the environment's trusted roots as deep
// as any cache that its tool empties, so that the scan and the clean reach it as they reach the
// usual folder. `folder` is then the answer resolved.
std::optional<std::string> refusedCacheAnswer(const CleanerEnvironment& env, const std::string& answer,
                                              fs::path& folder) {
    if (answer.empty()) return "it is empty";
    if (answer.size() > kCacheAnswerLimit) return "it is too long";
    if (answer.find('\0') != std::string::npos || answer.find('\n') != std::string::npos ||
        answer.find('\r') != std::string::npos)
        return "it is not one line";
    if (answer.front() != '/') return "it is not an absolute path";
    const std::string shown = shortenHome(answer, env.home);
    struct stat st {};
    if (::lstat(answer.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return shown + " is a link";
    const auto judged = guard::judgeRoot(answer, false);
    if (!judged.path) return shown + ": " + judged.reason;
    const auto where = guard::locate(*judged.path);
    if (!where || !guard::holdsAtDepth(guard::trustedRoots(env), *where, owner::kCacheDepth))
        return shown + " lies outside the folders cleaned here";
    folder = *judged.path;
    return std::nullopt;
}

// Asks the found brew where its cache is, with the environment a clean runs it with; the usual
// folder when it cannot be asked (absent, passed over, running) or its answer is refused.
AskedFolder askHomebrewCache(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    const fs::path usual = locate(env, platform::Place::homebrewCache);
    if (!row.owner) return {usual, {}};
    // A brew that runs is never started again: the rule is skipped with that reason anyway.
    if (env.processNamed && env.processNamed(row.owner->processNames)) return {usual, {}};
    const auto tool = owner::findTool(env, row.owner->tool);
    if (tool.path.empty()) return {usual, {}};
    const auto fallBack = [&](const std::string& why) {
        return AskedFolder{usual, "brew --cache " + why + ": Homebrew's cache is looked for in " +
                                      (usual.empty() ? std::string("no folder") : shortenHome(usual, env.home)) + "."};
    };
    const auto bound = std::min(kCacheQuestionBound, owner::timeBound(settings));
    const auto variables = owner::toolEnvironment(env);
    const auto run = platform::runBounded(tool.path.string(), {"--cache"}, bound, &variables, kCacheAnswerLimit + 2,
                                          platform::ToolErrors::discarded, scanStopFlag(env));
    if (!run.started) return fallBack("could not be started");
    if (run.timedOut)
        return fallBack("gave no answer within " + std::to_string(bound.count() / 1000) + " s and was ended");
    if (run.result.status != 0) return fallBack("failed (exit status " + std::to_string(run.result.status) + ")");
    std::string answer = run.result.output;
    if (answer.ends_with('\n')) answer.pop_back();
    if (run.outputCut) answer.assign(kCacheAnswerLimit + 1, 'x');  // refused as too long
    fs::path folder;
    if (const auto why = refusedCacheAnswer(env, answer, folder)) return fallBack("answered a folder not used (" + *why + ")");
    if (!usual.empty() && guard::resolved(usual) == folder.native()) return {usual, {}};
    return {folder, "Homebrew's cache is " + shortenHome(folder, env.home) + ", as brew --cache answers."};
}

}  // namespace

Findings homebrewCaches(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    const auto ask = [&] { return askHomebrewCache(env, settings, row); };
    const AskedFolder asked = env.scanShare ? env.scanShare->askedFolder("brew --cache", ask) : ask();
    Findings found;
    if (!asked.line.empty()) found.kept.push_back(asked.line);
    if (!asked.folder.empty() && FS::isDirectory(asked.folder)) found.candidates.push_back({asked.folder, {}, false});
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
        const auto run = platform::runBounded(tool.path.string(), args, owner::timeBound(settings), &variables, 64 * 1024,
                                              platform::ToolErrors::inOutput, scanStopFlag(env));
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
    item.note = words("ToolCaches",
                      OSTREL_TRANSLATABLE("ToolCaches", "Up to this much, as the daemon counts its build cache; %1 removes only "
                                                        "what is older. On a Mac the daemon's virtual disk does not shrink, so "
                                                        "the Mac gains no free space."),
                      {owner::commandText(row.owner->tool,
                                          owner::argumentsOf(row.owner->calls.front(), thresholdDays(settings, row)))});
    item.measured = false;
    return {std::move(item)};
}

}  // namespace ostrel::rules
