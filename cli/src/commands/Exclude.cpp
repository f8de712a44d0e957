// `quillmere exclude add|remove|list`: the places a user never wants cleaned, stored with the
// settings. Entries are written and compared as the engine and the app write and compare them
// (ostrel/HomePath.h), so that an entry added here is the one the app shows and removes.

#include <algorithm>
#include <iostream>
#include <unordered_set>

#include "commands/Commands.h"
#include "output/Output.h"
#include "ostrel/HomePath.h"
#include "quillmere/PreferencesStore.h"

namespace fs = std::filesystem;

namespace quillmere {
namespace {

nlohmann::ordered_json listJson(const std::vector<std::string>& paths) { return nlohmann::ordered_json(paths); }

std::string listText(const std::vector<std::string>& paths) {
    if (paths.empty()) return "No paths are excluded.\n";
    std::string out;
    for (const auto& path : paths) out += path + "\n";
    return out;
}

}  // namespace

int runExclude(ExcludeVerb verb, const std::vector<std::string>& paths, const Options& options) {
    store::PreferencesStore store;
    const auto warn = [](const std::string& text) { std::cerr << "quillmere: " << text << "\n"; };
    const auto show = [&](const std::vector<std::string>& list) {
        return options.json ? writeOut(dumpJson(listJson(list))) : writeOut(listText(list));
    };

    auto load = store.loadSettings();
    if (verb == ExcludeVerb::list) {
        if (load.problem) {
            warn(*load.problem);
            return exitStatus(ExitCode::itemsFailed);
        }
        return exitStatus(show(load.settings.excludedPaths) ? ExitCode::success : ExitCode::itemsFailed);
    }
    // An empty path names no place: stored, it would protect nothing while looking as if it did.
    if (std::any_of(paths.begin(), paths.end(), [](const std::string& path) { return path.empty(); })) {
        warn("an empty path names no place. Nothing was changed.");
        return exitStatus(ExitCode::usageOrRefusal);
    }
    // As a clean does: never change settings that cannot be read, nor write the defaults over them.
    if (load.problem) {
        warn(*load.problem + "; refusing to change them. Nothing was changed. Fix or remove the stored settings.");
        return exitStatus(ExitCode::usageOrRefusal);
    }

    const fs::path home = ostrel::CleanerEnvironment::live().home;
    std::vector<std::string> entries;
    entries.reserve(paths.size());
    for (const auto& path : paths) entries.push_back(ostrel::pathEntry(path, home));
    std::vector<std::string> notes;
    const auto changed = store.updateSettings([&](ostrel::CleanerSettings& settings) {
        notes.clear();
        auto& list = settings.excludedPaths;
        // Each entry's place once, so that thousands of paths take one pass, not one per path.
        std::unordered_set<std::string> held;
        for (const auto& entry : list) held.insert(ostrel::entryPlace(entry, home));
        std::unordered_set<std::string> removed;
        for (const auto& entry : entries) {
            const std::string place = ostrel::entryPlace(entry, home);
            const bool was = held.contains(place) && !removed.contains(place);
            if (verb == ExcludeVerb::add) {
                if (!was) list.push_back(entry);
                held.insert(place);
                notes.push_back((was ? "Already excluded: " : "Excluded: ") + entry);
            } else {
                removed.insert(place);
                notes.push_back((was ? "No longer excluded: " : "Was not excluded: ") + entry);
            }
        }
        if (!removed.empty())
            std::erase_if(list, [&](const std::string& entry) { return removed.contains(ostrel::entryPlace(entry, home)); });
    });
    if (changed.problem) {
        warn(*changed.problem + ". Nothing was changed.");
        return exitStatus(ExitCode::itemsFailed);
    }
    if (options.json) return exitStatus(show(changed.settings.excludedPaths) ? ExitCode::success : ExitCode::itemsFailed);
    std::string text;
    for (const auto& note : notes) text += note + "\n";
    return exitStatus(writeOut(text) ? ExitCode::success : ExitCode::itemsFailed);
}

}  // namespace quillmere
