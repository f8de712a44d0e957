#include "engine/Guard.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fs = std::filesystem;

namespace ostrel::guard {
namespace {

std::string joinAbsolute(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "/" + parts[i];
    return out.empty() ? "/" : out;
}

// Every symbolic link resolved, like realpath, but also for a path whose tail does not exist:
// the longest existing head is resolved and the rest appended as written.
std::string resolve(const std::vector<std::string>& parts) {
    for (std::size_t head = parts.size() + 1; head-- > 0;) {
        char buffer[PATH_MAX];
        if (!::realpath(joinAbsolute(parts, head).c_str(), buffer)) continue;
        std::string out = buffer;
        for (std::size_t i = head; i < parts.size(); ++i) out += (out == "/" ? "" : "/") + parts[i];
        return out;
    }
    return joinAbsolute(parts, parts.size());
}

std::size_t componentCount(const std::string& resolved) {
    return resolved == "/" ? 0 : static_cast<std::size_t>(std::count(resolved.begin(), resolved.end(), '/'));
}

bool ownedBySystemOrUser(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

bool writableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Folders above a root: nobody but this user and the system may rename anything in them, except
// in sticky folders, where only an entry's owner may.
bool safeAncestors(const std::string& resolvedParent) {
    std::string path;
    const auto check = [](const std::string& folder) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        return ownedBySystemOrUser(st) && (!writableByOthers(st) || (st.st_mode & S_ISVTX));
    };
    if (!check("/")) return false;
    for (const auto& part : standardize(resolvedParent)) {
        path += "/" + part;
        if (!check(path)) return false;
    }
    return true;
}

// The resolved path of a root that may be trusted, or nothing.
std::optional<std::string> trusted(const fs::path& root, bool temporary) {
    if (root.empty()) return std::nullopt;
    const auto parts = standardize(root);
    if (parts.empty()) return std::nullopt;  // "/" contains everything, so it may hold nothing
    char buffer[PATH_MAX];
    if (!::realpath(joinAbsolute(parts, parts.size() - 1).c_str(), buffer)) return std::nullopt;
    const std::string parent = buffer;
    const std::string path = (parent == "/" ? "" : parent) + "/" + parts.back();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    const bool own = st.st_uid == ::geteuid() && !writableByOthers(st);
    const bool systemTemporary = temporary && st.st_uid == 0 && (st.st_mode & S_ISVTX);
    if (!own && !systemTemporary) return std::nullopt;
    if (!safeAncestors(parent)) return std::nullopt;
    return path;
}

}  // namespace

std::vector<std::string> standardize(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
    std::vector<std::string> parts;
    const std::string& text = absolute.native();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view part(text.data() + start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

Trusted trust(CleanerEnvironment env) {
    Trusted out;
    const std::tuple<fs::path*, std::size_t, bool> table[] = {
        {&env.home, 3, false}, {&env.tempDir, 1, true}, {&env.scratchRoot, 1, false}};
    for (const auto& [root, minimumDepth, temporary] : table) {
        if (auto path = trusted(*root, temporary))
            out.roots.push_back({std::move(*path), minimumDepth, temporary});
        else
            root->clear();
    }
    out.env = std::move(env);
    return out;
}

std::vector<Root> trustedRoots(const CleanerEnvironment& env) { return trust(env).roots; }

std::optional<Location> locate(const fs::path& url) {
    auto target = standardize(url);
    if (target.empty()) return std::nullopt;
    Location where;
    where.name = std::move(target.back());
    target.pop_back();
    where.parent = resolve(target);
    return where;
}

std::string resolved(const fs::path& path) { return resolve(standardize(path)); }

bool within(const std::string& folder, const std::string& path) {
    if (folder == "/") return true;
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

const Root* accepts(const std::vector<Root>& roots, const Location& where) {
    const std::string path = where.path();
    const std::size_t depth = componentCount(where.parent) + 1;
    for (const auto& root : roots) {
        if (!within(root.path, where.parent) || depth < componentCount(root.path) + root.minimumDepth) continue;
        if (!root.ownEntriesOnly) return &root;
        const auto slash = path.find('/', root.path.size() + 1);
        const std::string entry = path.substr(0, slash);
        struct stat st {};
        if (::lstat(entry.c_str(), &st) == 0 ? st.st_uid == ::geteuid() : errno == ENOENT) return &root;
    }
    return nullptr;
}

bool tooShallow(const std::vector<Root>& roots, const Location& where) {
    const std::string path = where.path();
    const std::size_t depth = componentCount(where.parent) + 1;
    for (const auto& root : roots) {
        if (within(path, root.path)) return true;  // the root itself, or a folder above it
        if (within(root.path, path) && depth < componentCount(root.path) + root.minimumDepth) return true;
    }
    return false;
}

}  // namespace ostrel::guard
