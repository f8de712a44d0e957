#pragma once
// Strings in the JSON this system stores. JSON text is UTF-8 and file names are bytes: a string
// that is not UTF-8 is stored as {"escaped": "..."} (see percentEscaped); every other string is
// stored as it is, so files written before keep reading the same.

#include <optional>
#include <string>

#include "ostrel/Utf8.h"

namespace ostrel {

inline constexpr const char* kEscapedKey = "escaped";

/// `text` as a JSON value of type `Json` (nlohmann's json or ordered_json).
template <typename Json>
Json storedString(const std::string& text) {
    if (isUtf8(text)) return Json(text);
    Json escaped = Json::object();
    escaped[kEscapedKey] = percentEscaped(text);
    return escaped;
}

/// The bytes a stored string holds; nothing when `value` is neither a string nor a well-formed
/// {"escaped": "..."} object.
template <typename Json>
std::optional<std::string> readStoredString(const Json& value) {
    if (value.is_string()) return value.template get<std::string>();
    if (!value.is_object() || value.size() != 1) return std::nullopt;
    const auto escaped = value.find(kEscapedKey);
    if (escaped == value.end() || !escaped->is_string()) return std::nullopt;
    return percentUnescaped(escaped->template get<std::string>());
}

}  // namespace ostrel
