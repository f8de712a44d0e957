#include "fs/FS.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "fs/DirStream.h"
#include "platform/Platform.h"
#include "rules/Projects.h"
#include "rules/RuleSupport.h"
#include "ostrel/Walker.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace rules {

std::int64_t cutoffNanos(TimePoint now, std::int64_t days) {
    constexpr std::int64_t nanosPerDay = 86400LL * 1000000000LL;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    std::int64_t offset = 0;
    if (__builtin_mul_overflow(days, nanosPerDay, &offset)) return days > 0 ? lowest : highest;
    std::int64_t cutoff = 0;
    if (__builtin_sub_overflow(nanosOf(now), offset, &cutoff)) return offset > 0 ? lowest : highest;
    return cutoff;
}

bool unusedFor(const CleanerEnvironment& env, const fs::path& path, std::int64_t days) {
    if (!FS::isOlder(path, days, env.now)) return false;
    const std::int64_t cutoff = cutoffNanos(env.now, days);
    const auto survey = env.scanShare ? env.scanShare->survey(path, cutoff) : walk::surveyTree(path, cutoff);
    // A walk that Cancel cut short saw only part of the folder: nothing says it is unused.
    if (!survey && scanStopped(env)) return false;
    return !(survey && survey->recent);
}

}  // namespace rules

namespace FS {

std::optional<TimePoint> modified(const fs::path& path) {
    struct stat st {};
    // A dangling link still has a time of its own.
    if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return detail::modificationTime(st);
}

bool isOlder(const fs::path& path, std::int64_t days, TimePoint now) {
    const auto m = modified(path);
    return m && rules::nanosOf(*m) < rules::cutoffNanos(now, days);
}

bool hasRecentFile(const fs::path& folder, std::int64_t days, TimePoint now) {
    const auto survey = walk::surveyTree(folder, rules::cutoffNanos(now, days));
    return survey && survey->recent;
}

bool isDirectory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<fs::path> list(const fs::path& folder) {
    std::vector<fs::path> children;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return children;
    while (true) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            // A folder that fails part-way counts as unreadable, not as a shorter folder.
            if (errno != 0) children.clear();
            break;
        }
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        children.push_back(rules::join(folder, name));
    }
    ::closedir(dir);
    return children;
}

std::optional<std::string> readFile(const fs::path& path, std::size_t limit) {
    detail::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || platform::isDataless(st)) return std::nullopt;
    return readAll(fd.get(), limit);
}

std::optional<std::string> readAll(int fd, std::size_t limit) {
    std::string text;
    char buffer[16 * 1024];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (text.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace FS
}  // namespace ostrel
