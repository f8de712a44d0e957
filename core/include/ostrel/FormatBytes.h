#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

/// Decimal file-style byte text with KB, MB or GB only: "0 MB" for 0, "1 MB" for 999,999,
/// "1,234.57 GB" for 1,234,567,890,123. Separators are the caller's locale's.
std::string formatBytes(std::int64_t bytes, std::string_view decimalPoint = ".", std::string_view groupSeparator = ",");

/// What an item or rule that shares blocks with files elsewhere frees: "frees about 3.1 GB; 1.2 GB
/// is shared with files elsewhere". Empty when nothing is shared.
std::string sharedBlocksText(std::int64_t frees, std::int64_t shared, std::string_view decimalPoint = ".",
                             std::string_view groupSeparator = ",");

/// Sets the separators of formatDisplayBytes, for the texts the libraries word themselves (a note
/// after a clean). English ones until a front end sets its user's; set once at start.
void setDisplaySeparators(std::string decimalPoint, std::string groupSeparator);
/// formatBytes with the separators set by setDisplaySeparators.
std::string formatDisplayBytes(std::int64_t bytes);

}  // namespace ostrel
