// Scans the tool-cache rules of a home folder once, as a scan does, and prints what each offers;
// bench/tool_caches.sh times it against du -s over the same folders. No tool is run: the home's
// tools are looked for only in the home itself.
#include <cstdio>
#include <filesystem>
#include <string>

#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tool_caches_scan HOME [RULE...]\n");
        return 2;
    }
    ostrel::CleanerEnvironment env = ostrel::CleanerEnvironment::live(ostrel::OperatingSystem::Linux);
    env.home = std::filesystem::absolute(argv[1]);
    env.variables.clear();
    env.variables["PATH"] = (env.home / "bin").string();
    std::vector<ostrel::CleanRule> rules;
    std::vector<std::string> ids{"npm.cache", "pip.cache", "go.caches", "cargo.registry"};
    if (argc > 2) ids.assign(argv + 2, argv + argc);
    for (const auto& id : ids)
        if (const auto* rule = ostrel::Rules::byID(id)) rules.push_back(*rule);
    ostrel::CleanerSettings settings;
    const auto scans = ostrel::Cleaner{env, settings}.scan(rules).get();
    long long total = 0;
    for (const auto& scan : scans) {
        long long bytes = 0;
        for (const auto& item : scan.items) bytes += item.bytes;
        std::printf("%-16s %zu items %lld bytes\n", scan.rule.id.c_str(), scan.items.size(), bytes);
        total += bytes;
    }
    std::printf("total %lld bytes\n", total);
    return 0;
}
