/*
 * Checks whether text is UTF-8, and turns arbitrary bytes into valid UTF-8 and back. The check and
 * the escaping walk the text one character at a time through the same decoder, so they agree on
 * what is valid. Escaping also encodes '%' itself, so unescaping its result gives back exactly the
 * original bytes.
 */
#include "ostrel/Utf8.h"

#include <cstdint>

namespace ostrel {

// Needs at < text.size(), since the first byte is read before any check; 0 means that no valid
// character starts there.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t value = 0;
    if ((lead & 0xE0) == 0xC0) length = 2, value = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) length = 3, value = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) length = 4, value = lead & 0x07;
    else return 0;
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + k) & 0x3F);
    }
    // Indexed by length: the lowest value that needs that many bytes. C0 80 decodes to 0, below
    // 0x80, so this overlong form is refused, as is the surrogate ED A0 80 (0xD800).
    constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string escapeBytes(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0 || text[i] == '%') {
            const auto byte = static_cast<unsigned char>(text[i]);
            escaped += {'%', hex[byte >> 4], hex[byte & 0xF]};
            // Passes over one byte only, so a valid character right after a broken one is still
            // kept as it is.
            ++i;
        } else {
            escaped.append(text, i, length);
            i += length;
        }
    }
    return escaped;
}

std::optional<std::string> unescapeBytes(std::string_view escaped) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            out += escaped[i];
            continue;
        }
        // With "%41", i + 2 is 2, below the size 3, and the result is 'A'; "%4" is cut short and
        // fails the whole text.
        if (i + 2 >= escaped.size() || digit(escaped[i + 1]) < 0 || digit(escaped[i + 2]) < 0) return std::nullopt;
        out += static_cast<char>(digit(escaped[i + 1]) * 16 + digit(escaped[i + 2]));
        i += 2;
    }
    return out;
}

}  // namespace ostrel
