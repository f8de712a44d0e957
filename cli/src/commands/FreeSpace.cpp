#include "commands/FreeSpace.h"

#include <array>
#include <cctype>
#include <algorithm>
#include <cstdint>

#include "ostrel/Rules.h"

namespace quillmere {
namespace {

constexpr const char* kEmptyBudgetSize = "give a size such as 20GB or 1.5TiB";

struct Unit {
    std::string_view name;
    std::int64_t factor;
};

// Exact products of up to 18 digits and a unit; a GCC and Clang extension.
__extension__ typedef unsigned __int128 U128;

constexpr std::int64_t kKi = 1024;
constexpr std::array<Unit, 13> kUnits{{{"", 1},
                                       {"b", 1},
                                       {"k", 1000},
                                       {"kb", 1000},
                                       {"m", 1000'000},
                                       {"mb", 1000'000},
                                       {"g", 1000'000'000},
                                       {"gb", 1000'000'000},
                                       {"tb", 1000'000'000'000},
                                       {"kib", kKi},
                                       {"mib", kKi * kKi},
                                       {"gib", kKi * kKi * kKi},
                                       {"tib", kKi * kKi * kKi * kKi}}};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string describe(const FreeSpaceThreshold& threshold, const ostrel::VolumeSpace& volume, const TextStyle& style) {
    const int hundredthsOfPercent = threshold.hundredthsOfPercent;
    if (hundredthsOfPercent == 0) return style.bytes(threshold.bytes);
    std::string percent = std::to_string(hundredthsOfPercent / 100);
    if (const int rest = hundredthsOfPercent % 100) {
        percent += style.decimalPoint + (rest < 10 ? "0" : "") + std::to_string(rest);
        while (percent.back() == '0') percent.pop_back();
    }
    return percent + "% of " + style.bytes(volume.totalBytes) + " (" + style.bytes(threshold.on(volume)) + ")";
}

std::optional<FreeSpaceThreshold> parseFreeSpaceThreshold(std::string_view text, std::string* why) {
    const auto fail = [&](const std::string& reason) -> std::optional<FreeSpaceThreshold> {
        if (why) *why = "\"" + std::string(text) + "\" " + reason;
        return std::nullopt;
    };
    const std::string_view form =
        "is not a free-space size: use a number with B, KB, MB, GB, TB (powers of 1000), KiB, MiB, GiB, TiB "
        "(powers of 1024) or %, for example 20GB, 1.5TiB or 15%";
    const std::string_view value = trimmed(text);

    // The number: digits with at most one point and some digit; kept exact as digits and a scale.
    std::size_t i = 0;
    std::uint64_t digits = 0;
    int scale = 0;
    bool point = false, anyDigit = false;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '.' && !point) {
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            anyDigit = true;
            if (digits > 100'000'000'000'000'000ULL) return fail("is too large");
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            if (point) ++scale;
        } else {
            break;
        }
    }
    if (!anyDigit) return fail(std::string(form));
    if (scale > 9) return fail("has more decimals than it can use");
    const std::string unit = lower(trimmed(value.substr(i)));
    if (digits == 0) return fail("must be more than 0");
    U128 power = 1;
    for (int k = 0; k < scale; ++k) power *= 10;

    if (unit == "%") {
        // Hundredths of a percent, rounded half up.
        const U128 hundredths = (U128{digits} * 100 * 2 + power) / (power * 2);
        if (U128{digits} > U128{100} * power) return fail("is more than 100%");
        if (hundredths == 0) return fail("must be at least 0.01%");
        return FreeSpaceThreshold{0, static_cast<int>(hundredths)};
    }
    for (const Unit& known : kUnits) {
        if (unit != known.name) continue;
        const U128 bytes = U128{digits} * static_cast<std::uint64_t>(known.factor) / power;
        if (bytes > static_cast<U128>(INT64_MAX)) return fail("is too large");
        if (bytes == 0) return fail("must be at least 1 byte");
        return FreeSpaceThreshold{static_cast<std::int64_t>(bytes), 0};
    }
    return fail(std::string(form));
}

}  // namespace quillmere

namespace quillmere {

std::optional<std::pair<std::string, std::int64_t>> parseBudget(std::string_view text, std::string* why) {
    const auto fail = [&](const std::string& reason) -> std::optional<std::pair<std::string, std::int64_t>> {
        if (why) *why = reason;
        return std::nullopt;
    };
    std::string budgeted;
    for (const auto& rule : ostrel::Rules::all())
        if (rule.takesBudget) budgeted += (budgeted.empty() ? "" : ", ") + rule.id;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return fail("\"" + std::string(text) + "\" is not RULE=SIZE (for example xcode.derived=20GB)");
    const std::string id(text.substr(0, equals));
    const std::string_view size = text.substr(equals + 1);
    if (id.empty()) return fail("\"" + std::string(text) + "\" names no rule; rules that take a budget: " + budgeted);
    const auto* rule = ostrel::Rules::byID(id);
    if (!rule) return fail("unknown rule id \"" + id + "\"; rules that take a budget: " + budgeted);
    if (!rule->takesBudget) return fail("the rule \"" + id + "\" takes no budget; rules that take one: " + budgeted);
    if (size.empty()) return fail("\"" + std::string(text) + "\" gives no size; " + kEmptyBudgetSize);
    std::string reason;
    const auto parsed = parseFreeSpaceThreshold(size, &reason);
    if (!parsed) return fail(reason);
    if (parsed->hundredthsOfPercent != 0)
        return fail("\"" + std::string(size) + "\" is a share; a budget is a size such as 20GB or 1.5TiB");
    return std::pair{id, parsed->bytes};
}

}  // namespace quillmere
