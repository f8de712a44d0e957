#pragma once
// What `quillmere trend` prints: per rule its size and growth over a week and the span asked for,
// and when the home folder's volume fills at the rate its free space has been falling.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "output/Output.h"
#include "quillmere/Trend.h"

namespace quillmere {

/// {"spanDays", "timeline", "rules": [{"id", "title", "bytes", "week", "span"}], "disk": {...}};
/// a growth is {"bytes", "days"} (the days the scans cover) or null.
nlohmann::ordered_json trendJson(const store::Trend& trend, int days, const std::filesystem::path& timeline);
/// A table of the rules, then one line on the home volume.
std::string trendText(const store::Trend& trend, int days, const TextStyle& style);
/// The line on the home volume: "84.2 GB free; falling 1.2 GB a day over 30 days: full in about 70
/// days at this rate", or why there is no forecast.
std::string forecastText(const store::DiskForecast& disk, int days, const TextStyle& style);

}  // namespace quillmere
