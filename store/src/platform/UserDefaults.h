#pragma once
// The per-user key-value store of systems that have one (on macOS the user defaults, which the app
// bundle reads under its identifier). The one seam through which the store reaches it; on other
// systems it is never available and the store keeps a file of its own.

#include <optional>
#include <string>

#include "StoredValue.h"

namespace quillmere::store::detail::userDefaults {

/// Whether this system has such a store.
bool available();

/// The value of `key` in `domain` as stored now (what other processes wrote is read afresh).
/// Nothing, with `why` set, when the store cannot be read.
std::optional<StoredValue> read(const std::string& domain, const std::string& key, std::string& why);

/// Stores `value` (bytes or an integer) under `key` in `domain` and writes the domain to disk.
/// The reason when it could not be written; this process then holds `previous` again, the value
/// read before, so that no later write of the domain carries the failed one along.
std::optional<std::string> write(const std::string& domain, const std::string& key, const StoredValue& value,
                                 const StoredValue& previous);

}  // namespace quillmere::store::detail::userDefaults
