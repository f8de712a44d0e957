#pragma once
// The one pair of functions for "~": every front end and every stored list (excluded places,
// project folders) writes and reads the home folder through these two.

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel {

/// `path` as the user reads it and the store keeps it: "~" for `home` itself, "~/rest" below it,
/// anything else byte for byte as given. Lexical only: no link is resolved, and `home`'s trailing
/// slashes are ignored. An empty `home` or "/" shortens nothing.
std::string shortenHome(const std::filesystem::path& path, const std::filesystem::path& home);

/// `entry` as a path to use: "~" is `home`, "~/rest" is `rest` inside `home`, anything else is
/// the entry byte for byte. A "~" entry with an empty `home` gives an empty path (it names no place).
std::filesystem::path expandHome(std::string_view entry, const std::filesystem::path& home);

}  // namespace ostrel
