#pragma once
// Numbers read from the store's JSON files: nlohmann keeps signed, unsigned and floating numbers
// apart and converts between them silently, so every kind is checked here.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace quillmere::store::detail {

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

}  // namespace quillmere::store::detail
