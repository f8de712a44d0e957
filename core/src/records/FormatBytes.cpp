#include "ostrel/FormatBytes.h"

#include <cstdint>
#include <string>
#include <utility>

#include "ostrel/Translatable.h"

namespace ostrel {

namespace {

// n / d rounded to the nearest integer, ties to the even neighbour; exact for every input.
std::uint64_t divideHalfEven(std::uint64_t n, std::uint64_t d) {
    const std::uint64_t q = n / d;
    const std::uint64_t r = n % d;
    const std::uint64_t half = d - r;  // 2r compared with d without overflow
    if (r > half) return q + 1;
    if (r == half) return q + (q & 1U);
    return q;
}

std::string grouped(std::uint64_t whole, std::string_view groupSeparator) {
    std::string digits = std::to_string(whole);
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += groupSeparator;
        out += digits[i];
    }
    return out;
}

// `scaled` is the value in units of 10^-fractionDigits of the unit.
std::string render(std::uint64_t scaled, int fractionDigits, std::string_view unit, std::string_view decimalPoint,
                   std::string_view groupSeparator) {
    std::uint64_t divisor = 1;
    for (int i = 0; i < fractionDigits; ++i) divisor *= 10;
    std::string text = grouped(scaled / divisor, groupSeparator);
    std::string fraction;
    if (fractionDigits > 0) {
        fraction = std::to_string(scaled % divisor);
        fraction.insert(0, static_cast<std::size_t>(fractionDigits) - fraction.size(), '0');
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) {
        text += decimalPoint;
        text += fraction;
    }
    text += ' ';
    text += unit;
    return text;
}

}  // namespace

std::string formatBytes(std::int64_t bytes, std::string_view decimalPoint, std::string_view groupSeparator) {
    if (bytes == 0) return "0 MB";
    // The magnitude as unsigned, so INT64_MIN has one too.
    const std::uint64_t magnitude =
        bytes < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    const std::string sign = bytes < 0 ? "-" : "";

    // Each unit is taken only when the rounded figure stays below 1000 of it, so 999,999 bytes
    // read "1 MB" rather than "1,000 KB".
    const std::uint64_t kilobytes = divideHalfEven(magnitude, 1000);
    if (kilobytes < 1000) return sign + render(kilobytes, 0, "KB", decimalPoint, groupSeparator);
    const std::uint64_t tenthsOfMegabytes = divideHalfEven(magnitude, 100'000);
    if (tenthsOfMegabytes < 10'000) return sign + render(tenthsOfMegabytes, 1, "MB", decimalPoint, groupSeparator);
    const std::uint64_t hundredthsOfGigabytes = divideHalfEven(magnitude, 10'000'000);
    return sign + render(hundredthsOfGigabytes, 2, "GB", decimalPoint, groupSeparator);
}

std::string sharedBlocksText(std::int64_t frees, std::int64_t shared, std::string_view decimalPoint,
                             std::string_view groupSeparator) {
    if (shared <= 0) return {};
    return words("FormatBytes", OSTREL_TRANSLATABLE("FormatBytes", "frees about %1; %2 is shared with files elsewhere"),
                 {formatBytes(frees, decimalPoint, groupSeparator), formatBytes(shared, decimalPoint, groupSeparator)});
}

namespace {

// Set once at start by a front end that writes numbers its user's way, before other threads run.
std::string displayDecimalPoint = ".";
std::string displayGroupSeparator = ",";

}  // namespace

void setDisplaySeparators(std::string decimalPoint, std::string groupSeparator) {
    displayDecimalPoint = std::move(decimalPoint);
    displayGroupSeparator = std::move(groupSeparator);
}

std::string formatDisplayBytes(std::int64_t bytes) { return formatBytes(bytes, displayDecimalPoint, displayGroupSeparator); }

}  // namespace ostrel
