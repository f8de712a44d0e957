// Placeholder until the byte text lands.
#include "ostrel/FormatBytes.h"

namespace ostrel {
std::string formatBytes(std::int64_t bytes, std::string_view, std::string_view) {
    return bytes == 0 ? "0 MB" : std::to_string(bytes) + " B";
}
}  // namespace ostrel
