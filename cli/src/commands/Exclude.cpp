#include "commands/Exclude.h"

#include <algorithm>
#include <iostream>

#include "commands/Commands.h"
#include "output/Output.h"
#include "ostrel/Exclusions.h"
#include "quillmere/PreferencesStore.h"

namespace fs = std::filesystem;

namespace quillmere {
namespace {

fs::path normalized(const fs::path& path) {
    fs::path out = path.lexically_normal();
    if (out.has_relative_path() && !out.has_filename()) out = out.parent_path();
    return out;
}

// Two entries name one place when they are equal once "~" is expanded and both are normalized.
bool samePlace(const std::string& a, const std::string& b, const fs::path& home) {
    return normalized(ostrel::expandHome(a, home)) == normalized(ostrel::expandHome(b, home));
}

nlohmann::ordered_json listJson(const std::vector<std::string>& paths) { return nlohmann::ordered_json(paths); }

std::string listText(const std::vector<std::string>& paths) {
    if (paths.empty()) return "No paths are excluded.\n";
    std::string out;
    for (const auto& path : paths) out += path + "\n";
    return out;
}

}  // namespace

std::string excludedForm(const std::string& arg, const fs::path& home) {
    if (arg == "~" || arg.starts_with("~/")) {
        const std::string rest = normalized(fs::path("/") / arg.substr(1)).string();
        return rest == "/" ? "~" : "~" + rest;
    }
    std::error_code error;
    const fs::path absolute = normalized(fs::absolute(arg, error));
    if (error) return normalized(arg).string();
    const fs::path ownHome = home.empty() ? fs::path() : normalized(home);
    if (!ownHome.empty() && ownHome != "/") {
        const fs::path rel = absolute.lexically_relative(ownHome);
        if (!rel.empty() && *rel.begin() != "..")
            return rel == "." ? "~" : "~/" + rel.string();
    }
    return absolute.string();
}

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
    // As a clean does: never change settings that cannot be read, nor write the defaults over them.
    if (load.problem) {
        warn(*load.problem + "; refusing to change them. Nothing was changed. Fix or remove the stored settings.");
        return exitStatus(ExitCode::usageOrRefusal);
    }

    const fs::path home = ostrel::CleanerEnvironment::live().home;
    std::vector<std::string> forms;
    for (const auto& path : paths) forms.push_back(excludedForm(path, home));
    std::vector<std::string> notes;
    const auto changed = store.updateSettings([&](ostrel::CleanerSettings& settings) {
        notes.clear();
        auto& list = settings.excludedPaths;
        for (const auto& form : forms) {
            const auto same = [&](const std::string& entry) { return samePlace(entry, form, home); };
            const bool held = std::any_of(list.begin(), list.end(), same);
            if (verb == ExcludeVerb::add) {
                if (!held) list.push_back(form);
                notes.push_back((held ? "Already excluded: " : "Excluded: ") + form);
            } else {
                std::erase_if(list, same);
                notes.push_back((held ? "No longer excluded: " : "Was not excluded: ") + form);
            }
        }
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
