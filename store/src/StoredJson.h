#pragma once
// Numbers and paths in the store's JSON files: nlohmann keeps signed, unsigned and floating numbers
// apart and converts between them silently, so every kind is checked here; paths are bytes, kept
// as stored strings (ostrel/StoredString.h).

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "ostrel/BoundedJson.h"
#include "ostrel/StoredString.h"

namespace quillmere::store::detail {

/// The bounds of every document the store reads (a plan, a line of the history or the timeline):
/// far larger and deeper than any this program writes.
inline constexpr ostrel::JsonBounds kDocumentBounds{64u << 20, 32};

/// A whole number within the signed 64-bit range; nothing for any other value.
inline std::optional<std::int64_t> wholeNumber(const nlohmann::ordered_json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    return std::nullopt;
}

/// A whole number from 0 to 2^64 - 1; nothing for any other value.
inline std::optional<std::uint64_t> unsignedNumber(const nlohmann::ordered_json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

/// A path as the store keeps it, every byte of its name included.
inline nlohmann::ordered_json storedPath(const std::filesystem::path& path) {
    return ostrel::storedString<nlohmann::ordered_json>(path.native());
}

/// A stored absolute path; nothing for anything else (a relative path, a NUL, a damaged value).
inline std::optional<std::filesystem::path> readPath(const nlohmann::ordered_json& value) {
    auto text = ostrel::readStoredString(value);
    if (!text || text->empty() || (*text)[0] != '/' || text->find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(std::move(*text));
}

}  // namespace quillmere::store::detail
