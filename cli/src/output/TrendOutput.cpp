/*
 * Turns a store::Trend into the two forms the trend command prints: a JSON document and a
 * plain-text table with a closing sentence on the home volume. Both read the same trend and do no
 * forecasting; they only round, bound and word its figures. Missing values become null in the
 * JSON, and "-" or a phrase in the text. The text form builds its rows first, since column widths
 * depend on all of them.
 */
#include "output/TrendOutput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quillmere {
namespace {

using json = nlohmann::ordered_json;

// Days are rounded to two decimals, so 6.9583 is written as 6.96; bytes stay exact.
json changeJson(const std::optional<store::Change>& change) {
    if (!change) return nullptr;
    return {{"bytes", change->bytes}, {"days", std::round(change->days * 100) / 100}};
}

const char* stateName(store::Filling state) {
    switch (state) {
    case store::Filling::filling: return "filling";
    case store::Filling::notFilling: return "notFilling";
    // Leaves the switch for the return below, which also gives a value outside the enumerators a
    // name.
    case store::Filling::unknown: break;
    }
    return "unknown";
}

// A rate as whole bytes; the forecast bounds it, and this keeps any double within the type.
std::int64_t wholeBytes(double value) {
    // Just under the int64 maximum of about 9.223e18, because llround has no defined result for a
    // value that does not fit.
    constexpr double kMost = 9.2e18;
    return std::llround(std::clamp(value, -kMost, kMost));
}

// "+6.1 GB", with the days the scans cover when they cover less of the span.
std::string growthText(const std::optional<store::Change>& change, int spanDays, const TextStyle& style) {
    if (!change) return "-";
    std::string text = style.signedBytes(change->bytes);
    // Half a day of slack: for a 7-day span, 6.6 days gets no note while 6.4 gives "(6 d)". The
    // floor of 1 keeps 0.3 days from reading "(0 d)".
    if (change->days < spanDays - 0.5) text += " (" + std::to_string(std::max(1L, std::lround(change->days))) + " d)";
    return text;
}

}  // namespace

json trendJson(const store::Trend& trend, int days, const std::filesystem::path& timeline) {
    json rules = json::array();
    for (const auto& rule : trend.rules)
        rules.push_back({{"id", rule.rule},
                         {"title", titleOf(rule.rule)},
                         {"bytes", rule.bytes},
                         {"week", changeJson(rule.week)},
                         {"span", changeJson(rule.span)}});
    const auto& disk = trend.disk;
    // The days until full are written only in the filling state, and null otherwise; the daily
    // rate is written in every state.
    json forecast = {{"state", stateName(disk.state)},
                     {"freeBytes", disk.freeBytes ? json(*disk.freeBytes) : json(nullptr)},
                     {"measuredAt", disk.freeTime ? json(isoTime(*disk.freeTime)) : json(nullptr)},
                     {"bytesPerDay", wholeBytes(disk.bytesPerDay)},
                     {"coveredDays", std::round(disk.coveredDays * 100) / 100},
                     {"daysUntilFull", disk.state == store::Filling::filling
                                           ? json(std::round(disk.daysUntilFull * 10) / 10)
                                           : json(nullptr)}};
    return {{"spanDays", days}, {"timeline", timeline.string()}, {"rules", std::move(rules)}, {"disk", std::move(forecast)}};
}

// Returns no closing full stop or line feed; trendText adds both.
std::string forecastText(const store::DiskForecast& disk, int days, const TextStyle& style) {
    std::string out = disk.freeBytes ? style.bytes(*disk.freeBytes) + " free" : std::string("free space unknown");
    const std::string over = " over the last " + std::to_string(days) + (days == 1 ? " day" : " days");
    switch (disk.state) {
    case store::Filling::unknown:
        return out + "; too little history to tell whether it is filling (scans a day or more apart tell)";
    case store::Filling::notFilling:
        return out + "; not filling: its free space held or grew" + over + ", cleans left out";
    // Only this state goes on, so daysUntilFull is not read for the other two.
    case store::Filling::filling: break;
    }
    out += "; falling " + style.bytes(wholeBytes(disk.bytesPerDay)) + " a day" + over +
           ", cleans left out: ";
    return out + store::fullAtThisRate(disk.daysUntilFull);
}

std::string trendText(const store::Trend& trend, int days, const TextStyle& style) {
    const std::string spanHeader = std::to_string(days) + (days == 1 ? " day" : " days");
    // The header is an ordinary first row, so its labels count towards the column widths.
    std::vector<std::array<std::string, 4>> rows{{"Rule", "Size", "7 days", spanHeader}};
    for (const auto& rule : trend.rules)
        rows.push_back({titleOf(rule.rule), style.bytes(rule.bytes), growthText(rule.week, 7, style),
                        growthText(rule.span, days, style)});
    // Widths are in bytes, the unit padRight and padLeft pad to.
    std::array<std::size_t, 4> width{};
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    std::string out;
    for (const auto& row : rows)
        out += padRight(row[0], width[0]) + "  " + padLeft(row[1], width[1]) + "  " + padLeft(row[2], width[2]) + "  " +
               padLeft(row[3], width[3]) + "\n";
    out += "Growth leaves out what cleans removed; \"(N d)\": the scans cover only N days of the span.\n";
    return out + "Home volume: " + forecastText(trend.disk, days, style) + ".\n";
}

}  // namespace quillmere
