#pragma once
// One value of the per-user preferences as the place that keeps them holds it, before the store
// judges whether it is what it should be (JSON bytes for the settings, a whole number for the total).

#include <cstdint>
#include <string>

namespace quillmere::store::detail {

struct StoredValue {
    enum class Kind {
        absent,   ///< nothing stored under the key
        bytes,    ///< a byte string (`text` holds the bytes)
        text,     ///< a string of characters (`text` holds it as UTF-8)
        integer,  ///< a number without fraction (`integer`)
        real,     ///< a floating-point number (`real`)
        boolean,  ///< true or false (`flag`)
        other,    ///< anything else; `text` names what it is ("a list of values")
    };
    Kind kind = Kind::absent;
    std::string text;
    std::int64_t integer = 0;
    double real = 0;
    bool flag = false;

    static StoredValue ofBytes(std::string bytes) { return {Kind::bytes, std::move(bytes)}; }
    static StoredValue ofInteger(std::int64_t n) { return {Kind::integer, {}, n}; }
    bool operator==(const StoredValue&) const = default;
};

}  // namespace quillmere::store::detail
