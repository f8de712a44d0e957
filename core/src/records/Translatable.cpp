/*
 * Turns source texts into display texts through one process-wide translator, then fills in their
 * marks. Both words and counted ask translated first and fall back to the built-in text when it
 * returns nothing. The release store pairs with the acquire load, so a thread that sees the
 * translator also sees what was prepared before it was set.
 */
#include "ostrel/Translatable.h"

#include <atomic>

namespace ostrel {

namespace {

std::atomic<Translator> installed{nullptr};

}  // namespace

void setTranslator(Translator translator) { installed.store(translator, std::memory_order_release); }

std::optional<std::string> translated(const char* context, const char* source, std::int64_t count) {
    const Translator translator = installed.load(std::memory_order_acquire);
    if (!translator) return std::nullopt;
    return translator(context, source, count);
}

// Works in one pass and never rescans inserted text, so an argument containing "%2" stays literal.
// A mark without a matching argument is copied unchanged: "%3" with two arguments remains "%3".
std::string fillIn(std::string_view text, std::initializer_list<std::string_view> args, std::int64_t count) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next >= '1' && next <= '9' && static_cast<std::size_t>(next - '1') < args.size()) {
                out += *(args.begin() + (next - '1'));
                ++i;
                continue;
            }
            if (next == 'n' && count >= 0) {
                out += std::to_string(count);
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string words(const char* context, const char* source, std::initializer_list<std::string_view> args) {
    const auto translation = translated(context, source);
    return fillIn(translation ? std::string_view(*translation) : std::string_view(source), args);
}

std::string counted(const char* context, const char* source, std::int64_t count, std::string_view one,
                    std::string_view other, std::initializer_list<std::string_view> args) {
    const auto translation = translated(context, source, count);
    return fillIn(translation ? std::string_view(*translation) : (count == 1 ? one : other), args, count);
}

}  // namespace ostrel
