#pragma once
// A folder tree in a fresh temporary folder, described as one readable table of rows and
// removed again (permissions restored first) when the value goes away.

#include <chrono>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/Records.h"

namespace ostrel::test {

enum class Kind { file, dir, symlink };

struct Node {
    Kind kind;
    std::string path;                 ///< relative to the tree's root
    std::int64_t bytes = 0;           ///< file content length (written, so it is allocated)
    std::optional<double> ageDays;    ///< modification time = tree.now - ageDays (set after all rows exist)
    std::string target = {};          ///< symbolic-link target, as written
};

inline Node file(std::string path, std::int64_t bytes = 1, std::optional<double> ageDays = std::nullopt) {
    return {Kind::file, std::move(path), bytes, ageDays};
}
inline Node dir(std::string path, std::optional<double> ageDays = std::nullopt) {
    return {Kind::dir, std::move(path), 0, ageDays};
}
inline Node softlink(std::string path, std::string target) {
    return {Kind::symlink, std::move(path), 0, std::nullopt, std::move(target)};
}

class TempTree {
public:
    explicit TempTree(std::initializer_list<Node> rows = {});
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    /// Creates the rows in order (parents made as needed), then applies their ages.
    void add(std::initializer_list<Node> rows);
    void add(const std::vector<Node>& rows);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(const std::string& rel) const { return root_ / rel; }

    /// Sets the modification time of `rel` (a link itself is not followed) to now - ageDays.
    void setAge(const std::string& rel, double ageDays) const;
    void setTime(const std::string& rel, TimePoint time) const;

    /// The reference time the ages are measured from (fixed when the tree is made).
    TimePoint now;

    /// A CleanerEnvironment whose three roots are home/, tmp/ and scratch/ inside this tree,
    /// `now` as above, nothing running and a tool that always fails.
    CleanerEnvironment environment() const;

private:
    std::filesystem::path root_;
};

/// Runs `body` in a forked child that the file permission bits bind even when the tests run as
/// root (the child drops the capabilities that override them), and returns what it returned.
/// Throws when the child could not run or died.
std::string runBoundByPermissions(const std::function<std::string()>& body);

/// Makes a chain of `levels` folders named `name` below `under` with descriptor-relative calls, so
/// the chain may be longer than PATH_MAX, and puts a file of `fileBytes` at its bottom.
void makeDeepChain(const std::filesystem::path& under, int levels, const std::string& name, std::int64_t fileBytes);

/// Allocated bytes of a path as `du -s -l -B1` counts them: the sum of st_blocks*512 of the path
/// and everything below it, hard links counted each time.
std::int64_t duBytes(const std::filesystem::path& path);

/// Runs `body(child)` in `children` forked processes at once and waits for them all; true when
/// every one returned true.
bool allSucceedInChildren(int children, const std::function<bool(int child)>& body);

/// The bytes of the file at `path`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
/// Replaces the file at `path` with `text`.
void writeFile(const std::filesystem::path& path, const std::string& text);

/// Whether anything is at `path`, a dangling link included.
bool present(const std::filesystem::path& path);

/// A rule with the id "r" whose finder names exactly `paths`.
CleanRule findRule(std::vector<std::filesystem::path> paths);

/// A rule with this id (and title) whose items are the entries of home/Library/<folder>, sorted;
/// deep enough for the guard.
CleanRule folderRule(const std::string& id, const std::string& folder);

}  // namespace ostrel::test
