#pragma once
// Finding Unity projects on disk and telling whether one is in use.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "ostrel/Records.h"

namespace ostrel::UnityProjects {

/// Project folders (those holding ProjectSettings/ProjectVersion.txt) up to maxDepth levels below
/// each root, sorted within each root, never entering a project, a hidden folder or a skipped name
/// and never following a link.
std::vector<std::filesystem::path> find(const std::vector<std::filesystem::path>& roots, std::int64_t maxDepth);

/// Open in an editor, or touched (top folders or anything below Assets) within the last `days`.
bool isActive(const std::filesystem::path& project, std::int64_t days, TimePoint now);

}  // namespace ostrel::UnityProjects
