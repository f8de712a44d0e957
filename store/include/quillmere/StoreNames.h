#pragma once
// The names of the per-user store, apart from the store itself for code that only needs the
// names (the scheduler's files).

namespace quillmere::store {

/// The organisation domain and application name that name the store; on macOS the domain,
/// reversed, followed by the name is the bundle identifier in Info.plist.
inline constexpr const char* kOrganizationDomain = "quillmere.app";
inline constexpr const char* kApplicationName = "Quillmere";

}  // namespace quillmere::store
