// Version strings as the simulator tool prints them ("17.10", "18.0.1") compare like numbers
// where they hold digits, so the newest runtime is found without parsing a version format.

#include <cstddef>
#include <string>
#include <string_view>

#include "ostrel/Rules.h"

namespace ostrel::Rules {
namespace {

// UTF-8 to UTF-16 code units; every byte that does not start a well-formed sequence becomes
// U+FFFD, so any input compares deterministically.
std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        std::size_t need = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1, cp = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2, cp = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3, cp = b0 & 0x07, min = 0x10000;
        }
        if (need > 0) {
            bool ok = i + need < s.size();
            for (std::size_t k = 1; ok && k <= need; ++k) {
                const auto b = static_cast<unsigned char>(s[i + k]);
                if ((b & 0xC0) != 0x80) ok = false;
                else cp = (cp << 6) | (b & 0x3F);
            }
            if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
            if (ok) len = need + 1;
            else cp = 0xFFFD;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
    const std::u16string x = toUtf16(a);
    const std::u16string y = toUtf16(b);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < x.size() && j < y.size()) {
        if (isDigit(x[i]) && isDigit(y[j])) {
            // Digit runs compare by value: skip leading zeros, then the longer run is the larger
            // number, and runs of equal length compare digit by digit. No run is ever converted
            // to an integer, so any length works.
            while (i < x.size() && x[i] == u'0') ++i;
            while (j < y.size() && y[j] == u'0') ++j;
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < x.size() && isDigit(x[ei])) ++ei;
            while (ej < y.size() && isDigit(y[ej])) ++ej;
            if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
            for (; i < ei; ++i, ++j)
                if (x[i] != y[j]) return x[i] < y[j] ? -1 : 1;
            continue;
        }
        if (x[i] != y[j]) return x[i] < y[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One is a prefix of the other: the one with something left is greater.
    return static_cast<int>(i < x.size()) - static_cast<int>(j < y.size());
}

}  // namespace ostrel::Rules
