#include "quillmere/Trend.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quillmere::store {
namespace {

using Clock = std::chrono::system_clock;
using Days = std::chrono::duration<double, std::ratio<86400>>;

constexpr auto kWeek = std::chrono::hours(7 * 24);
constexpr auto kSparkline = std::chrono::hours(30 * 24);

double daysBetween(Clock::time_point from, Clock::time_point to) { return Days(to - from).count(); }

std::int64_t clampedRound(double value) {
    constexpr double kMax = 9.2e18;
    return static_cast<std::int64_t>(std::llround(std::clamp(value, -kMax, kMax)));
}

// The times of the cleans that removed or moved something; a dry run changed nothing.
std::vector<Clock::time_point> realCleans(const std::vector<HistoryEntry>& cleans) {
    std::vector<Clock::time_point> times;
    for (const auto& clean : cleans)
        if (!clean.dryRun && (clean.items > 0 || clean.trashedItems > 0)) times.push_back(clean.time);
    std::sort(times.begin(), times.end());
    return times;
}

// For each sample, whether a real clean happened after the sample before it, up to this one.
std::vector<bool> afterCleans(const std::vector<Sample>& series, const std::vector<Clock::time_point>& cleans) {
    std::vector<bool> after(series.size(), false);
    for (std::size_t i = 1; i < series.size(); ++i) {
        const auto next = std::upper_bound(cleans.begin(), cleans.end(), series[i - 1].time);
        after[i] = next != cleans.end() && *next <= series[i].time;
    }
    return after;
}

// Two readings of a volume's size are of one volume when they differ by less than this part of it
// (a file system's reported size moves a little as its metadata grows).
constexpr std::int64_t kSizeTolerance = 20;

bool aboutTheSame(std::int64_t a, std::int64_t b) {
    const std::int64_t larger = std::max(a, b);
    return larger - std::min(a, b) <= larger / kSizeTolerance;
}

// Whether the point's free space is a figure of `volume`, and one a disk could hold.
bool freeFigureOf(const TimelinePoint& point, const std::optional<ostrel::VolumeSpace>& volume) {
    if (!point.freeBytes || !point.volumeBytes || *point.freeBytes < 0 || *point.freeBytes > *point.volumeBytes)
        return false;
    if (!volume) return true;
    if (*point.freeBytes > volume->totalBytes) return false;
    // A point from before volumes were named is trusted only on a volume of exactly its size.
    if (!point.volumeID) return *point.volumeBytes == volume->totalBytes;
    return *point.volumeID == volume->id && aboutTheSame(*point.volumeBytes, volume->totalBytes);
}

// The largest a rule's figure in `point` can be: its volume's size, or the one measured now.
std::optional<std::int64_t> ruleBound(const TimelinePoint& point, const std::optional<ostrel::VolumeSpace>& volume) {
    if (point.volumeBytes) return point.volumeBytes;
    if (volume) return volume->totalBytes;
    return std::nullopt;
}

// Whether a clean's own free figures belong to `volume`.
bool cleanFiguresOf(const HistoryEntry& clean, const std::optional<ostrel::VolumeSpace>& volume) {
    if (!volume) return true;
    return clean.volumeID && *clean.volumeID == volume->id;
}

std::vector<Sample> sortedByTime(std::vector<Sample> series) {
    std::stable_sort(series.begin(), series.end(), [](const Sample& a, const Sample& b) { return a.time < b.time; });
    return series;
}

// How many of `series` (sorted) the change from `from` to `to` rests on: those in the span, and
// the one before it that stands for its start.
std::ptrdiff_t figuresIn(const std::vector<Sample>& series, Clock::time_point from, Clock::time_point to) {
    const auto byTime = [](const Sample& s, Clock::time_point t) { return s.time < t; };
    const auto first = std::lower_bound(series.begin(), series.end(), from, byTime);
    const auto end = std::upper_bound(series.begin(), series.end(), to,
                                      [](Clock::time_point t, const Sample& s) { return t < s.time; });
    return (end - first) + (first != series.begin() && first != end ? 1 : 0);
}

DiskForecast forecastOf(const std::vector<TimelinePoint>& points, const std::vector<HistoryEntry>& cleans,
                        const std::vector<Clock::time_point>& cleanTimes, Clock::time_point now, int days,
                        const std::optional<ostrel::VolumeSpace>& volume) {
    std::vector<Sample> free;
    for (const auto& point : points)
        if (freeFigureOf(point, volume)) free.push_back({point.time, *point.freeBytes});
    // A clean's own figures stand just before and at its time, so that the step between them is the
    // clean's and nothing else's. Those of another volume, or unknown, leave only the clean's time,
    // across which a rise is not counted.
    const std::int64_t most = volume ? volume->totalBytes : std::numeric_limits<std::int64_t>::max();
    const auto sound = [&](const std::optional<std::int64_t>& n) { return n && *n >= 0 && *n <= most; };
    for (const auto& clean : cleans) {
        if (!cleanFiguresOf(clean, volume)) continue;
        if (sound(clean.freeBefore)) free.push_back({clean.time - Clock::duration(1), *clean.freeBefore});
        if (sound(clean.freeAfter)) free.push_back({clean.time, *clean.freeAfter});
    }
    free = sortedByTime(std::move(free));
    std::erase_if(free, [&](const Sample& s) { return s.time > now; });

    DiskForecast forecast;
    if (free.empty()) return forecast;
    forecast.freeBytes = free.back().value;
    forecast.freeTime = free.back().time;
    const auto change =
        changeOver(free, afterCleans(free, cleanTimes), now - std::chrono::hours(24) * days, now, false);
    if (!change || change->days < 1) return forecast;
    forecast.coveredDays = change->days;
    forecast.figures = static_cast<int>(std::min<std::ptrdiff_t>(figuresIn(free, now - std::chrono::hours(24) * days, now), 1 << 30));
    forecast.bytesPerDay = -static_cast<double>(change->bytes) / change->days;
    if (forecast.bytesPerDay <= 0) {
        forecast.state = Filling::notFilling;
        return forecast;
    }
    forecast.state = Filling::filling;
    const double atLastFigure = static_cast<double>(std::max<std::int64_t>(*forecast.freeBytes, 0)) / forecast.bytesPerDay;
    forecast.daysUntilFull = std::max(0.0, atLastFigure - daysBetween(*forecast.freeTime, now));
    return forecast;
}

}  // namespace

std::optional<Change> changeOver(const std::vector<Sample>& series, const std::vector<bool>& afterClean,
                                 Clock::time_point from, Clock::time_point to, bool cleaningLowers) {
    const auto first = std::lower_bound(series.begin(), series.end(), from,
                                        [](const Sample& s, Clock::time_point t) { return s.time < t; });
    if (first == series.end() || first->time > to) return std::nullopt;
    const auto counted = [&](std::size_t i, double delta) {
        const bool cleaning = cleaningLowers ? delta < 0 : delta > 0;
        return afterClean.size() > i && afterClean[i] && cleaning ? 0.0 : delta;
    };
    std::size_t i = static_cast<std::size_t>(first - series.begin());
    double total = 0;
    Clock::time_point start = first->time;
    if (i > 0) {
        const Sample& before = series[i - 1];
        const double delta = counted(i, static_cast<double>(first->value) - static_cast<double>(before.value));
        total += delta * daysBetween(from, first->time) / daysBetween(before.time, first->time);
        start = from;
    }
    Clock::time_point end = first->time;
    for (++i; i < series.size() && series[i].time <= to; ++i) {
        total += counted(i, static_cast<double>(series[i].value) - static_cast<double>(series[i - 1].value));
        end = series[i].time;
    }
    const double covered = daysBetween(start, end);
    if (covered <= 0) return std::nullopt;
    return Change{clampedRound(total), covered};
}

Trend trendOf(const std::vector<TimelinePoint>& points, const std::vector<HistoryEntry>& cleans, Clock::time_point now,
              int days, const std::optional<ostrel::VolumeSpace>& volume) {
    days = std::clamp(days, 1, 400);
    const auto cleanTimes = realCleans(cleans);
    std::map<std::string, std::vector<Sample>> byRule;
    for (const auto& point : points) {
        if (point.time > now) continue;
        const auto bound = ruleBound(point, volume);
        for (const auto& [id, figures] : point.rules)
            if (figures.bytes >= 0 && (!bound || figures.bytes <= *bound)) byRule[id].push_back({point.time, figures.bytes});
    }
    Trend trend;
    for (auto& [id, unsorted] : byRule) {
        const auto series = sortedByTime(std::move(unsorted));
        const auto after = afterCleans(series, cleanTimes);
        RuleTrend rule;
        rule.rule = id;
        rule.bytes = series.back().value;
        rule.week = changeOver(series, after, now - kWeek, now, true);
        rule.span = changeOver(series, after, now - std::chrono::hours(24) * days, now, true);
        for (const auto& sample : series)
            if (sample.time >= now - kSparkline) rule.recent.push_back(sample);
        trend.rules.push_back(std::move(rule));
    }
    trend.disk = forecastOf(points, cleans, cleanTimes, now, days, volume);
    return trend;
}

TrendRead readTrend(const History& history, const std::optional<ostrel::VolumeSpace>& volume, int days) {
    TrendRead out;
    auto timeline = Timeline(history).read();
    auto cleans = history.read();
    for (auto* warnings : {&timeline.warnings, &cleans.warnings})
        out.warnings.insert(out.warnings.end(), warnings->begin(), warnings->end());
    out.damagedTimelineLines = timeline.warnings.size();
    out.problem = timeline.problem ? timeline.problem : cleans.problem;
    const auto now = Clock::now();
    if (volume) timeline.points.push_back({now, volume->availableBytes, volume->totalBytes, {}, volume->id});
    out.trend = trendOf(timeline.points, cleans.entries, now, days, volume);
    return out;
}

int wholeDays(double days) {
    if (!(days > 0)) return 0;
    return static_cast<int>(std::min(std::round(days), static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace quillmere::store
