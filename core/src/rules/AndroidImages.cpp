// Android emulator system images that no virtual device's config.ini names.

#include <cstddef>
#include <optional>
#include <string>

#include "rules/Catalogue.h"
#include "rules/RuleSupport.h"
#include "fs/FS.h"
#include "ostrel/Rules.h"
#include "ostrel/Utf8.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

// The whole file as UTF-8 text; empty when it cannot be read (see FS::readFile) or is not UTF-8.
std::optional<std::string> readUtf8(const fs::path& path) {
    auto text = FS::readFile(path);
    if (!text || !isUtf8(*text)) return std::nullopt;
    return text;
}

// The result is a view into the text passed in, which must outlive it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::set<std::string> Rules::androidReferencedImages(const CleanerEnvironment& env) {
    std::set<std::string> referenced;
    for (const auto& device : FS::list(rules::locate(env, platform::Place::androidVirtualDevices))) {
        if (rules::extensionOf(rules::nameOf(device)) != "avd") continue;
        const auto text = readUtf8(rules::join(device, "config.ini"));
        if (!text) continue;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            // The key is matched from the first character: an indented line is not an image line.
            if (!line.starts_with("image.sysdir")) continue;
            const auto eq = line.find('=');
            if (eq == std::string_view::npos) continue;
            std::string_view value = trimmed(line.substr(eq + 1));
            while (value.ends_with('/')) value.remove_suffix(1);
            referenced.emplace(value);
        }
    }
    return referenced;
}

namespace rules {

Paths unreferencedImages(const CleanerEnvironment& env, const CleanerSettings&, const RuleRow& row) {
    const auto referenced = Rules::androidReferencedImages(env);
    Paths found;
    // system-images/<api level>/<tag>/<abi>: the image is the third level.
    for (const auto place : row.places) {
        const auto images = join(locate(env, place), "system-images");
        for (const auto& api : FS::list(images)) {
            for (const auto& tag : FS::list(api)) {
                for (auto& abi : FS::list(tag)) {
                    if (!FS::isDirectory(abi)) continue;
                    const std::string key = "system-images/" + nameOf(api) + "/" + nameOf(tag) + "/" + nameOf(abi);
                    if (!referenced.contains(key)) found.push_back(std::move(abi));
                }
            }
        }
    }
    return found;
}

}  // namespace rules
}  // namespace ostrel
