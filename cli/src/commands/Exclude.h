#pragma once
// The places a user never wants cleaned, as the command line takes them: stored by
// `quillmere exclude`, or given for one run with --exclude.

#include <filesystem>
#include <string>

namespace quillmere {

/// `arg` as an excluded path: "~" and "~/..." stay as written, anything else is made absolute
/// against the working folder; both are normalized (no ".", "..", double or trailing slashes). A
/// path inside `home` is written with "~" so that the stored list stays readable; an empty `home`
/// keeps every path absolute. Links are not resolved: the engine resolves them each time it uses
/// the list, so a link changed later still counts.
std::string excludedForm(const std::string& arg, const std::filesystem::path& home);

}  // namespace quillmere
