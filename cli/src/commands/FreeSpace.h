#pragma once
// Free-space thresholds of `clean --if-free-below` and `--until-free` as a user types and reads
// them: a size ("20GB", "1.5 TiB", "500000000") or a share of the volume ("15%"). The session
// judges them against the volume that holds the home folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "output/Output.h"
#include "ostrel/Volumes.h"
#include "quillmere/FreeSpaceThreshold.h"

namespace quillmere {

using store::FreeSpaceThreshold;

/// "20 GB", or "15% of 500 GB (75 GB)" for a share.
std::string describe(const FreeSpaceThreshold& threshold, const ostrel::VolumeSpace& volume, const TextStyle& style);

/// Units are B, KB, MB, GB, TB (powers of 1000, as the figures shown use), KiB, MiB, GiB, TiB
/// (powers of 1024), any letter case, with or without a space; a bare number is bytes; a share is
/// more than 0 and at most 100 followed by %. Sizes are more than 0 and fit in 64 bits. Nothing,
/// with `*why` explaining the form, for anything else.
std::optional<FreeSpaceThreshold> parseFreeSpaceThreshold(std::string_view text, std::string* why);

/// "RULE=SIZE" of --budget: the id of a rule that takes a budget and a size as above (no share:
/// a budget is the same on every volume). Nothing, with `*why` saying what is wrong, otherwise.
std::optional<std::pair<std::string, std::int64_t>> parseBudget(std::string_view text, std::string* why);

}  // namespace quillmere
