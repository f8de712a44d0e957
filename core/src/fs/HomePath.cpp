#include "ostrel/HomePath.h"

namespace fs = std::filesystem;

namespace ostrel {

std::string shortenHome(const fs::path& path, const fs::path& home) {
    const std::string& text = path.native();
    std::string_view base = home.native();
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    if (base.empty() || base == "/") return text;
    if (text == base) return "~";
    if (text.size() > base.size() && text.starts_with(base) && text[base.size()] == '/')
        return "~" + text.substr(base.size());
    return text;
}

fs::path expandHome(std::string_view entry, const fs::path& home) {
    if (entry == "~") return home;
    if (entry.starts_with("~/")) return home.empty() ? fs::path() : home / entry.substr(2);
    return fs::path(entry);
}

namespace {

fs::path normalized(const fs::path& path) {
    fs::path out = path.lexically_normal();
    if (out.has_relative_path() && !out.has_filename()) out = out.parent_path();
    // "//" names the root as "/" does on the systems this runs on; lexically_normal keeps it.
    const std::string text = out.native();
    if (text.starts_with("//")) {
        const auto first = text.find_first_not_of('/');
        out = first == std::string::npos ? std::string("/") : text.substr(first - 1);
    }
    return out;
}

bool isHomeForm(std::string_view entry) { return entry == "~" || entry.starts_with("~/"); }

}  // namespace

std::string pathEntry(const fs::path& path, const fs::path& home) {
    const std::string& text = path.native();
    if (isHomeForm(text)) {
        const std::string rest = normalized(fs::path("/") / text.substr(1)).native();
        return rest == "/" ? "~" : "~" + rest;
    }
    std::error_code error;
    const fs::path absolute = normalized(fs::absolute(path, error));
    if (error) return normalized(path).native();
    return shortenHome(absolute, normalized(home));
}

std::string entryPlace(std::string_view entry, const fs::path& home) {
    const fs::path expanded = expandHome(entry, home);
    return normalized(expanded.empty() ? fs::path(entry) : expanded).native();
}

bool samePlace(std::string_view a, std::string_view b, const fs::path& home) {
    return entryPlace(a, home) == entryPlace(b, home);
}

}  // namespace ostrel
