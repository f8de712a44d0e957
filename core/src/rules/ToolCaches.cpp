// The caches of package managers and build tools, each cleaned by its own tool's command where the
// tool knows what is still referenced (a pnpm store that projects link into, uv's cache under a
// running uvx), and the caches cleaned by age: Cargo's registry and downloaded models. A cache
// whose tool is no longer installed is removed by the engine itself.

#include <memory>

#include "fs/FS.h"
#include "ostrel/Rules.h"
#include "rules/RuleSupport.h"

namespace fs = std::filesystem;

namespace ostrel::Rules {
namespace {

using platform::Place;

bool onMac(const CleanerEnvironment& env) { return env.platform == OperatingSystem::macOS; }

fs::path inHome(const CleanerEnvironment& env, std::string_view rel) { return rules::join(env.home, rel); }

fs::path inCaches(const CleanerEnvironment& env, std::string_view rel) {
    return rules::join(rules::locate(env, Place::cacheHome), rel);
}

// Only folders that are there: a missing cache is nothing to offer.
rules::Paths existing(std::initializer_list<fs::path> folders) {
    rules::Paths out;
    for (const auto& folder : folders)
        if (!folder.empty() && FS::isDirectory(folder)) out.push_back(folder);
    return out;
}

std::shared_ptr<const OwnerCommand> ownedBy(std::string tool, std::vector<std::string> processNames,
                                            std::vector<OwnerCall> calls, std::vector<std::string> lockFiles = {}) {
    return std::make_shared<const OwnerCommand>(
        OwnerCommand{std::move(tool), std::move(processNames), std::move(lockFiles), std::move(calls)});
}

CleanRule toolRule(std::string id, std::string title, std::string subtitle, std::string symbol, Finder find,
                   std::shared_ptr<const OwnerCommand> owner) {
    CleanRule rule = rules::makeRule(std::move(id), std::move(title), std::move(subtitle), std::move(symbol), {},
                                     std::move(find));
    rule.owner = std::move(owner);
    return rule;
}

}  // namespace

const CleanRule& npmCache() {
    static const CleanRule rule = toolRule(
        "npm.cache", "npm Cache", "Downloaded package tarballs and metadata", "shippingbox",
        [](const CleanerEnvironment& env, const CleanerSettings&) { return existing({inHome(env, ".npm/_cacache")}); },
        ownedBy("npm", {"npm", "npx"}, {{"", {"cache", "clean", "--force"}}}));
    return rule;
}

const CleanRule& pnpmStore() {
    static const CleanRule rule = toolRule(
        "pnpm.store", "pnpm Store", "Packages no project links to any more", "shippingbox",
        [](const CleanerEnvironment& env, const CleanerSettings&) {
            return existing({inHome(env, onMac(env) ? "Library/pnpm/store" : ".local/share/pnpm/store")});
        },
        // Projects link into the store: only pnpm knows what is still referenced, so the folder is
        // never removed whole while pnpm is there.
        ownedBy("pnpm", {"pnpm", "pnpx"}, {{"", {"store", "prune"}}}));
    return rule;
}

const CleanRule& yarnCache() {
    static const CleanRule rule = toolRule(
        "yarn.cache", "Yarn Cache", "Downloaded packages of Yarn", "shippingbox",
        [](const CleanerEnvironment& env, const CleanerSettings&) {
            return existing({onMac(env) ? inCaches(env, "Yarn") : inCaches(env, "yarn"), inHome(env, ".yarn/berry/cache")});
        },
        ownedBy("yarn", {"yarn", "yarnpkg"},
                {{"berry/cache", {"cache", "clean", "--mirror"}}, {"", {"cache", "clean"}}}));
    return rule;
}

const CleanRule& pipCache() {
    static const CleanRule rule = toolRule(
        "pip.cache", "pip Cache", "Downloaded and built Python wheels", "shippingbox",
        [](const CleanerEnvironment& env, const CleanerSettings&) { return existing({inCaches(env, "pip")}); },
        ownedBy("pip", {"pip", "pip3"}, {{"", {"cache", "purge"}}}));
    return rule;
}

const CleanRule& uvCache() {
    static const CleanRule rule = toolRule(
        "uv.cache", "uv Cache", "Python packages no environment uses", "shippingbox",
        [](const CleanerEnvironment& env, const CleanerSettings&) {
            // uv keeps ~/.cache/uv on both systems.
            return existing({onMac(env) ? inHome(env, ".cache/uv") : inCaches(env, "uv")});
        },
        // Never "--force": it would wait for the lock of a running uv instead of leaving it.
        ownedBy("uv", {"uv", "uvx"}, {{"", {"cache", "prune"}}}, {".lock"}));
    return rule;
}

const CleanRule& cargoRegistry() {
    static const CleanRule rule = toolRule(
        "cargo.registry", "Cargo Registry", "Crates and checkouts unused for a while", "shippingbox",
        [](const CleanerEnvironment& env, const CleanerSettings& settings) {
            // One entry per crate archive, unpacked crate and git checkout; Cargo fetches a missing
            // one again on the next build.
            rules::Paths found;
            for (const char* holder : {".cargo/registry/cache", ".cargo/registry/src", ".cargo/git/checkouts"})
                for (const auto& registry : FS::list(inHome(env, holder)))
                    for (auto& entry : FS::list(registry))
                        if (rules::unusedFor(env, entry, settings.cargoRegistryDays)) found.push_back(std::move(entry));
            for (auto& entry : FS::list(inHome(env, ".cargo/git/db")))
                if (rules::unusedFor(env, entry, settings.cargoRegistryDays)) found.push_back(std::move(entry));
            return found;
        },
        // No command: the entries go by age, and only while no cargo or rustc runs.
        ownedBy("cargo", {"cargo", "rustc"}, {}));
    return rule;
}

const CleanRule& goCaches() {
    static const CleanRule rule = toolRule(
        "go.caches", "Go Caches", "Module downloads and build cache", "shippingbox",
        [](const CleanerEnvironment& env, const CleanerSettings&) {
            return existing({inHome(env, "go/pkg/mod"), inCaches(env, "go-build")});
        },
        ownedBy("go", {"go", "gopls"}, {{"pkg/mod", {"clean", "-modcache"}}, {"go-build", {"clean", "-cache"}}}));
    return rule;
}

const CleanRule& homebrewCache() {
    static const CleanRule rule = toolRule(
        "homebrew.cache", "Homebrew Cache", "Downloads of old and removed formulae", "mug",
        [](const CleanerEnvironment& env, const CleanerSettings&) {
            return existing({inCaches(env, "Homebrew")});
        },
        // Plain "cleanup" keeps downloads of every installed version; "--prune=all" is what frees them.
        ownedBy("brew", {"brew"}, {{"", {"cleanup", "--prune=all"}, {"cleanup", "--prune=all", "-n"}}}));
    return rule;
}

const CleanRule& modelCaches() {
    static const CleanRule rule = rules::makeRule(
        "models.cache", "Model Caches", "Downloaded models unused for a while, slow to download again", "brain",
        {}, [](const CleanerEnvironment& env, const CleanerSettings& settings) {
            // A model is removed whole or not at all: its snapshots link into its blobs.
            rules::Paths found;
            // Both libraries keep ~/.cache on macOS too.
            const auto cache = [&](std::string_view rel) {
                return onMac(env) ? inHome(env, std::string(".cache/") + std::string(rel)) : inCaches(env, rel);
            };
            for (auto& model : FS::list(cache("huggingface/hub")))
                if (rules::nameOf(model).starts_with("models--") && rules::unusedFor(env, model, settings.modelCacheDays))
                    found.push_back(std::move(model));
            for (auto& checkpoint : FS::list(cache("torch/hub/checkpoints")))
                if (rules::unusedFor(env, checkpoint, settings.modelCacheDays)) found.push_back(std::move(checkpoint));
            return found;
        });
    return rule;
}

}  // namespace ostrel::Rules
