#include "ostrel/BoundedJson.h"

namespace ostrel {

std::optional<std::string> jsonOutOfBounds(std::string_view text, const JsonBounds& bounds) {
    if (text.size() > bounds.bytes) {
        const bool mebibytes = bounds.bytes >= (1u << 20) && bounds.bytes % (1u << 20) == 0;
        return "it is larger than " + (mebibytes ? std::to_string(bounds.bytes >> 20) + " MiB"
                                                 : std::to_string(bounds.bytes) + " bytes");
    }
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > bounds.depth) return "it is nested deeper than " + std::to_string(bounds.depth) + " levels";
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;  // an unmatched one is the parser's to refuse
            break;
        default: break;
        }
    }
    return std::nullopt;
}

}  // namespace ostrel
