#pragma once
// What both scheduler back ends share: the small text files a scheduler reads, and its tool's
// answers as lines for the user.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/Records.h"

namespace ostrel::platform {

/// The whole text of `file`; empty when it cannot be read.
std::optional<std::string> readUnitFile(const std::filesystem::path& file);

/// Replaces `file` with `text` in one rename, so that a scheduler never reads half a file; makes
/// the folders above it. The reason when it could not, naming the file.
std::optional<std::string> writeUnitFile(const std::filesystem::path& file, const std::string& text);

/// The words joined by single spaces, as a command line is shown to the user.
std::string joinedWords(const std::vector<std::string>& words);

/// Runs a scheduler's tool with standard error in the output, which is trimmed of the line ends
/// that close it. A failure with nothing said gets "it could not be started" or its exit status.
CommandResult runSchedulerTool(const std::string& executable, const std::vector<std::string>& args);

}  // namespace ostrel::platform
