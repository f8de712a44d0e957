#pragma once
// Byte strings that may or may not be UTF-8: file names are bytes, JSON and screens want text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

/// The length (1 to 4) of the well-formed UTF-8 sequence that starts at `at`, or 0 when the bytes
/// there are not one: a stray continuation byte, an overlong form, a surrogate, a value above
/// U+10FFFF or a sequence cut off by the end.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

/// Whether every byte of `text` belongs to a well-formed UTF-8 sequence.
bool isUtf8(std::string_view text);

/// Stored JSON keeps a string that is not UTF-8 as the one-member object {"escaped": "..."}, whose
/// value is `escapeBytes` of it; a UTF-8 string is kept as it is, so that it reads the same.
inline constexpr const char* kEscapedKey = "escaped";

/// `text` with each byte outside a well-formed UTF-8 sequence, and each "%", written as "%HH".
std::string escapeBytes(std::string_view text);

/// The bytes that `escapeBytes` made `escaped` from; nothing when a "%" is not followed by two
/// hexadecimal digits.
std::optional<std::string> unescapeBytes(std::string_view escaped);

}  // namespace ostrel
