#include "StateFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "quillmere/History.h"
#include "ostrel/SystemCalls.h"

namespace fs = std::filesystem;

namespace quillmere::store::detail {
namespace {

// Repeats `step(done)`, a read or write of what is left after `done` bytes, until `size` bytes are
// done; false with errno set when one fails or ends early.
template <typename Step>
bool whole(std::size_t size, Step step) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Close::~Close() {
    if (fd >= 0) ::close(fd);
}


// A whole number within 64 bits; nlohmann keeps signed and unsigned apart and converts silently.
std::optional<TimedLine> parseTimedLine(std::string_view line, std::string& why) {
    auto document = ostrel::parseBoundedJson<nlohmann::ordered_json>(line, kDocumentBounds, &why);
    if (!document) return std::nullopt;
    auto value = std::move(*document);
    if (!value.is_object()) {
        why = "it is not a JSON object";
        return std::nullopt;
    }
    const auto time = value.find("time");
    if (time == value.end() || !time->is_string()) {
        why = "\"time\" is missing";
        return std::nullopt;
    }
    const auto parsed = parseUtcTime(time->get<std::string>());
    if (!parsed) {
        why = "\"time\" is not a UTC time";
        return std::nullopt;
    }
    return TimedLine{std::move(value), *parsed};
}

bool writeAll(int fd, const std::string& text) {
    return whole(text.size(), [&](std::size_t done) { return ostrel::sys::write(fd, text.data() + done, text.size() - done); });
}

// O_NONBLOCK so that a FIFO cannot hold the open, O_NOFOLLOW so that a link is not followed, then
// fstat to refuse anything that is not a regular file.
int openRegular(const fs::path& file, int flags, struct stat& st, std::string& why) {
    int fd = -1;
    do fd = ostrel::sys::open(file.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = S_ISREG(st.st_mode) ? std::strerror(errno) : "it is not a regular file";
        ::close(fd);
        return -1;
    }
    // Reads and writes of a regular file never wait anyway; blocking mode keeps EAGAIN out of them.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool readAt(int fd, char* buffer, std::size_t size, off_t offset) {
    return whole(size, [&](std::size_t done) {
        return ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    });
}

// Moves `text` into place as `file` through a temporary file beside it: the old timeline stays
// whole until the rename, which replaces it in one step.
std::optional<std::string> replaceWith(const fs::path& file, const std::string& text) {
    const fs::path temporary = file.string() + ".new";
    // Only a writer holding the lock uses this name; one left by a writer that died goes.
    ostrel::sys::unlink(temporary.c_str());
    int fd = -1;
    do fd = ostrel::sys::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::string(std::strerror(errno));
    const bool written = detail::writeAll(fd, text) && ostrel::sys::fsync(fd) == 0;
    const int cause = errno;
    if (::close(fd) != 0 || !written) {
        ostrel::sys::unlink(temporary.c_str());
        return std::string(std::strerror(written ? errno : cause));
    }
    if (ostrel::sys::rename(temporary.c_str(), file.c_str()) != 0) {
        const int failed = errno;
        ostrel::sys::unlink(temporary.c_str());
        return std::string(std::strerror(failed));
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

}  // namespace quillmere::store::detail

namespace quillmere::store {

std::optional<std::chrono::system_clock::time_point> parseUtcTime(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0, used = 0;
    if (text.size() != 24 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &year, &month, &day, &hour, &minute, &second,
                    &millis, &used) != 7 ||
        used != 24)
        return std::nullopt;
    // The clock counts nanoseconds in 64 bits: it reaches from 1677 to 2262.
    if (year < 1970 || year > 2200) return std::nullopt;
    if (!validDate(year, month, day) || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    const std::time_t whole = ::timegm(&utc);
    return std::chrono::system_clock::from_time_t(whole) + std::chrono::milliseconds(millis);
}

}  // namespace quillmere::store
