#pragma once
// Small file-system questions that the rule finders share. None of them throws or writes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/Records.h"

namespace ostrel::FS {

/// Content-modification time of the entry itself (a link at the path is followed); empty when unreadable.
std::optional<TimePoint> modified(const std::filesystem::path& path);

/// True when the entry's time is strictly earlier than now - days * 86400 s; false when unreadable.
bool isOlder(const std::filesystem::path& path, std::int64_t days, TimePoint now);

/// True when any entry at any depth below `folder` is strictly newer than the cutoff; stops at the first.
bool hasRecentFile(const std::filesystem::path& folder, std::int64_t days, TimePoint now);

/// Exists and, following links, is a folder.
bool isDirectory(const std::filesystem::path& path);

/// Exists, following links (a dangling link does not exist).
bool exists(const std::filesystem::path& path);

/// The immediate children as full paths, in the order the system lists them, hidden entries
/// included; empty when the folder is missing, not a folder or unreadable.
std::vector<std::filesystem::path> list(const std::filesystem::path& folder);

/// The whole content of a regular file at the path (a link at the path is followed), or empty when
/// it is missing, unreadable, not a regular file (a pipe there would hold the scan forever) or
/// larger than `limit` bytes. A file whose content lies only in the cloud is not read (that would
/// download it): it gives empty too.
std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t limit = 1 << 20);

/// The rest of what the open descriptor `fd` reads, or empty when a read fails or the content
/// passes `limit` bytes. The descriptor stays open.
std::optional<std::string> readAll(int fd, std::size_t limit);

}  // namespace ostrel::FS
