#pragma once
// A reviewed plan: the items a clean would take, written down when they were scanned, so that a
// later clean removes exactly those and only while each is still what was reviewed. Both front
// ends write it and the command line applies it; the file's form is decided here only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"
#include "ostrel/Walker.h"

namespace quillmere::store {

/// The format tag and version a plan file carries; any other is refused. Version 1 plans held no
/// fingerprint of what is inside each item, so a change inside could not be seen: they are refused
/// with that reason.
inline constexpr std::string_view kPlanFormat = "quillmere-plan";
inline constexpr std::int64_t kPlanVersion = 2;

/// One item as it was reviewed.
struct PlannedItem {
    std::string ruleID;
    std::filesystem::path path;  ///< byte for byte as the scan named it
    /// The entry at the path when the plan was made; absent for a simulator runtime.
    std::optional<ostrel::FileIdentity> identity;
    std::int64_t bytes = 0;  ///< allocated bytes as the scan measured them
    std::optional<ostrel::TimePoint> modified;
    std::optional<std::string> runtimeID;
    /// What the item held, over its whole tree (its identity is `identity`); absent for a
    /// simulator runtime or device only.
    std::optional<ostrel::walk::TreeFingerprint> content{};
    std::optional<std::string> deviceID{};
    /// A simulator runtime or device: the tool removes it, nothing on disk is reviewed.
    bool throughTool() const { return runtimeID || deviceID; }
    bool operator==(const PlannedItem&) const = default;
};

struct Plan {
    ostrel::TimePoint scannedAt;
    /// The settings in force for the scan, the run's own exclusions among `excludedPaths`.
    ostrel::CleanerSettings settings;
    std::vector<PlannedItem> items;
    bool operator==(const Plan&) const = default;
};

/// The plan of the items of `taken` (the scans a clean would take, see selectedScans), each with
/// the identity of the entry at its path and the fingerprint of everything in it, read now (one
/// measuring walk per item). An item gone since the scan is left out.
Plan planOf(const std::vector<ostrel::RuleScan>& taken, const ostrel::CleanerSettings& settings,
            ostrel::TimePoint scannedAt);

/// The plan as one JSON document with a final line feed. Paths that are not UTF-8 are kept
/// escaped (see ostrel/Utf8.h), so that they read back byte for byte.
std::string planJson(const Plan& plan);

/// The plan a document holds, or nothing with `*why` saying what is wrong: not JSON, another
/// format or version, a missing or wrong-typed field, or a scan time after `now`.
std::optional<Plan> parsePlan(std::string_view document, ostrel::TimePoint now, std::string* why);

/// What reading a plan file found: the plan, or why there is none (naming the file).
struct PlanRead {
    std::optional<Plan> plan;
    std::string problem;
};

/// Reads a plan file: a regular file only (never a FIFO or a device, never through a link at its
/// name), of at most a few tens of megabytes; refused when it is damaged or foreign (see
/// parsePlan), or when `maxAge` is given and it was scanned longer ago than that.
PlanRead readPlan(const std::filesystem::path& file, ostrel::TimePoint now,
                  std::optional<std::chrono::seconds> maxAge);

/// Writes `document` to `file` whole or not at all: into a new file (0600) beside it, then renamed
/// over it. A link at `file` is replaced, never followed; anything there but a regular file or a
/// link is left alone and refused. Returns the error sentence (naming the file) on failure.
std::optional<std::string> writePlanFile(const std::filesystem::path& file, const std::string& document);

/// Why a planned item was not removed.
enum class PlanRefusalReason {
    unknownRule,  ///< no rule of that id can clean on this system
    ruleOff,      ///< the rule is switched off now
    blocked,      ///< an application of the rule runs (`detail` says which)
    excluded,     ///< the excluded paths cover it now
    outsideRoots, ///< the guard refuses the path (`detail` is its sentence)
    gone,         ///< nothing is at the path any more
    notOffered,   ///< the rule no longer offers it
    replaced,     ///< another file or folder is at the path (device or inode differ)
    resized,      ///< its allocated bytes differ
    touched,      ///< its modification time differs
    changedInside,  ///< something inside it was added, removed, rewritten or touched
    listedTwice,  ///< the plan names the path a second time (the first is the one judged)
    inUse,        ///< a running process uses it (`detail` names the process)
};

/// A planned item that a clean of the plan left as it is.
struct PlanRefusal {
    std::string ruleID;
    std::filesystem::path path;
    PlanRefusalReason reason = PlanRefusalReason::notOffered;
    std::string detail;
    bool operator==(const PlanRefusal&) const = default;
};

/// The planned items that `scans` (a scan made now) offer unchanged, as the scans a clean takes, in
/// the order of `scans`; each item is held to its planned identity, which removal checks again as it
/// opens the entry. Every other planned item is appended to `refused` with its reason: its rule
/// unknown, off or blocked, the item excluded, outside every root the guard accepts, gone, no longer
/// offered, in use by a running process, replaced (a link put at its place among them), resized,
/// touched or changed inside. A
/// path named twice is judged once, and each further listing refused as listed twice. Each offered
/// item is measured once more, whole, to compare its fingerprint.
std::vector<ostrel::RuleScan> takePlanned(const Plan& plan, const std::vector<ostrel::RuleScan>& scans,
                                          const ostrel::CleanerEnvironment& env,
                                          const ostrel::CleanerSettings& settings, std::vector<PlanRefusal>* refused);

/// The reason's name in JSON: "replaced", "ruleOff", ...
std::string_view reasonName(PlanRefusalReason reason);
/// The reason as a sentence for people ("replaced by another file or folder since the review").
std::string reasonText(const PlanRefusal& refusal);

}  // namespace quillmere::store
