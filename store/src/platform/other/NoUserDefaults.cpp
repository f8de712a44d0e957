// Systems without a user-defaults store: the store keeps its preferences file instead.

#include "platform/UserDefaults.h"

namespace quillmere::store::detail::userDefaults {

bool available() { return false; }

std::optional<StoredValue> read(const std::string&, const std::string&, std::string& why) {
    why = "this system has no user defaults";
    return std::nullopt;
}

std::optional<std::string> write(const std::string&, const std::string&, const StoredValue&, const StoredValue&) {
    return std::string("this system has no user defaults");
}

}  // namespace quillmere::store::detail::userDefaults
