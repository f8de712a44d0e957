#pragma once
// Reviewed plans on the command line: `scan --plan FILE` writes what a clean would take, and
// `clean --apply FILE` hands the plan to the clean session and reports what it refused.

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "output/Output.h"
#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"
#include "quillmere/Plan.h"

namespace quillmere {

/// A plan's age limit: a whole number with s, m, h or d ("24h", "90m", "7d"); nothing otherwise.
std::optional<std::chrono::seconds> parseMaxAge(const std::string& text);

/// Writes the plan of what a clean with `settings` would take from `scans` (the enabled rules that
/// no application blocks, without opt-in items) to `file`, or to standard output for "-", and says
/// on standard error what was written. False, after saying why, when it could not be written.
bool writeScanPlan(const std::string& file, const std::vector<ostrel::RuleScan>& scans,
                   const ostrel::CleanerSettings& settings, const ostrel::CleanerEnvironment& env,
                   ostrel::TimePoint scannedAt, const TextStyle& style);

/// The plan `options.applyPlan` names, read now and held to `options.maxAge`; nothing, after saying
/// why on standard error, when it is unreadable, damaged, foreign or too old.
std::optional<store::Plan> loadPlan(const Options& options);

/// `out` with a "changedSinceReview" array: {rule, path, reason, message} per refused item.
nlohmann::ordered_json withRefusals(nlohmann::ordered_json out, const std::vector<store::PlanRefusal>& refused);

/// One line per refused item: "Not removed, changed since the review: <path>: <reason>".
std::string refusalsText(const std::vector<store::PlanRefusal>& refused);

}  // namespace quillmere
