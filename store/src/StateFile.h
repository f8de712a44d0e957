#pragma once
// How the store opens, reads and writes its state files (the history, the timeline): regular files
// only, whole reads and writes that survive EINTR and short counts, and numbers and times checked
// the way every state file checks them.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "StoredJson.h"

namespace quillmere::store::detail {

/// Opens `file` as a regular file only: a FIFO put in its place cannot hold the open, a symbolic
/// link is not followed, anything that is not a regular file is refused. Returns the descriptor
/// (blocking mode, close-on-exec) with `st` filled, or -1 with `why` saying what is wrong.
int openRegular(const std::filesystem::path& file, int flags, struct stat& st, std::string& why);

/// Writes all of `text`; false with errno set when a write fails.
bool writeAll(int fd, const std::string& text);
/// Reads exactly `size` bytes at `offset`; false with errno set (EIO for a file that ended early).
bool readAt(int fd, char* buffer, std::size_t size, off_t offset);

/// A line of a state file: a JSON object with a "time" as utcTimeText writes it. Nothing, with
/// `why` saying what is wrong, for anything else.
struct TimedLine {
    nlohmann::ordered_json value;
    std::chrono::system_clock::time_point time;
};
std::optional<TimedLine> parseTimedLine(std::string_view line, std::string& why);

/// Moves `text` into place as `file` through a temporary file beside it (`file` + ".new"), so that
/// the old file stays whole until the rename. For a writer that holds the file's lock. The error
/// text when it could not.
std::optional<std::string> replaceWith(const std::filesystem::path& file, const std::string& text);

/// Closes a descriptor at the end of the scope (-1 is ignored), which also releases a lock.
struct Close {
    int fd;
    ~Close();
};

}  // namespace quillmere::store::detail
