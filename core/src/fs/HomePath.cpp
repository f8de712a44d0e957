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

}  // namespace ostrel
