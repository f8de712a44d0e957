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

/// `path` as an entry of a stored list of places (excluded places, project folders): "~" and
/// "~/..." keep their "~"; anything else is made absolute against the working folder; both are
/// made lexically normal (no ".", "..", double or trailing slashes), and a path inside `home` is
/// written with "~" (shortenHome). Links are not resolved: whoever uses the entry resolves it
/// then, so a link changed later still counts. The bytes of every name are kept as they are. An
/// empty `home` keeps paths absolute.
std::string pathEntry(const std::filesystem::path& path, const std::filesystem::path& home);

/// The place an entry names, for comparing entries: "~" expanded with `home` and the result made
/// lexically normal. Two entries name one place exactly when their places are equal; a "~" entry
/// with an empty `home` is compared as written.
std::string entryPlace(std::string_view entry, const std::filesystem::path& home);

/// Whether two entries name one place (see entryPlace): how the app and the command line find an
/// entry in a stored list.
bool samePlace(std::string_view a, std::string_view b, const std::filesystem::path& home);

}  // namespace ostrel
