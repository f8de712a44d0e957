#pragma once
// The one way this system parses JSON it reads (plans, history and timeline lines, settings, a
// tool's output): within a size and a nesting bound, checked before the parser runs, so that a
// damaged or hostile document is refused with a reason instead of exhausting memory or the stack
// of whatever walks the parsed value afterwards.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

struct JsonBounds {
    std::size_t bytes = 0;  ///< the longest document accepted
    int depth = 32;         ///< the deepest nesting of arrays and objects accepted
};

/// Why `text` lies outside `bounds` ("it is larger than 64 MiB", "it is nested deeper than 32
/// levels"); nothing when it lies within them. Strings are skipped, so brackets in them count not.
std::optional<std::string> jsonOutOfBounds(std::string_view text, const JsonBounds& bounds);

/// `text` parsed as a `Json` (nlohmann's json or ordered_json) when it lies within `bounds` and is
/// JSON; nothing otherwise, with `*why` saying which ("it is not JSON" among the reasons).
template <typename Json>
std::optional<Json> parseBoundedJson(std::string_view text, const JsonBounds& bounds, std::string* why) {
    if (auto problem = jsonOutOfBounds(text, bounds)) {
        if (why) *why = std::move(*problem);
        return std::nullopt;
    }
    Json value;
    try {
        value = Json::parse(text.begin(), text.end(), nullptr, false);
    } catch (const typename Json::exception&) {
        value = Json(Json::value_t::discarded);
    }
    if (value.is_discarded()) {
        if (why) *why = "it is not JSON";
        return std::nullopt;
    }
    return value;
}

}  // namespace ostrel
