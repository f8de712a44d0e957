#pragma once
// The rule catalogue as one table: a rule is a row (identity, default, threshold, blockers,
// systems, places, judgement), and Rules::all() builds every CleanRule from the rows in
// Catalogue.cpp. A judgement is a function of the environment, the settings and the row, so one
// function serves every row that judges the same way (each reads its places and names).

#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"
#include "rules/Locations.h"

namespace ostrel::rules {

struct RuleRow;

using Paths = std::vector<std::filesystem::path>;
/// Names candidate paths, which the scanner measures.
using PathJudge = Paths (*)(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
/// Names candidates with a note each, and the lines of what it keeps.
using SurveyJudge = Findings (*)(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
/// Gives finished items (a tool's listing, sized by the tool).
using ItemJudge = std::vector<CleanItem> (*)(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
class Units;
/// Names whole units through `Units`, those its own judgement keeps too when the rule has a
/// budget: such a row takes a budget (CleanRule::takesBudget).
using UnitJudge = void (*)(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&, Units&);
/// Gives finished items, each a whole unit (see CleanItem::unit), those its own judgement keeps
/// too while `units.weighed()`: such a row takes a budget.
using UnitItemJudge = std::vector<CleanItem> (*)(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&,
                                                 const Units&);
using Judge = std::variant<PathJudge, SurveyJudge, ItemJudge, UnitJudge, UnitItemJudge>;

struct RuleRow {
    std::string_view id;        ///< dotted lower case, stored in disabledRules and ruleDays
    std::string_view title;
    std::string_view subtitle;
    std::string_view symbol;    ///< a symbol name of the icon table
    bool onByDefault = true;
    /// The age threshold, when the judgement reads one: a CleanerSettings field's key, or the
    /// rule's own id (kept in ruleDays, no new field needed).
    std::optional<RuleThreshold> threshold;
    std::vector<std::string_view> blockedBy;  ///< BundleID values: while one runs, the rule is skipped
    std::vector<OperatingSystem> systems;     ///< where the tools exist; elsewhere it finds nothing
    /// Where the judgement looks, in this order; each place has its folder per system in Locations.cpp.
    std::vector<platform::Place> places;
    Judgement judgement;
    Judge judge;
    std::string_view offers;  ///< the README's "What it offers" cell (Markdown)
    /// For an idle-project judgement: the files that mark a project of the kind, and the folders
    /// inside it that are offered. Other judgements may read them for names of their own.
    std::vector<std::string_view> markers{};
    std::vector<std::string_view> folders{};
    /// For an owner-command judgement: the command and its arguments.
    std::vector<std::string_view> command{};
    /// For an owner-command judgement: how the owning tool is found, kept from meeting itself and
    /// run for each of the places (see engine/OwnerCommand.h).
    std::shared_ptr<const OwnerCommand> owner{};
};

/// Every row, in catalogue order. Lives for the whole process.
const std::vector<RuleRow>& rows();

/// The row of this id, or nullptr.
const RuleRow* rowOf(std::string_view id);

/// The row's threshold as the settings hold it; 0 for a row without one.
std::int64_t thresholdDays(const CleanerSettings& settings, const RuleRow& row);

// The judgements, each defined beside the rules that use it.

/// Every place of the row that exists, whole; with a threshold, only once nothing in it was used
/// for that many days.
Paths wholePlaces(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);

Paths unityEditorCaches(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
void idleUnityFolders(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&, Units&);
void derivedDataBuilds(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&, Units&);
Paths oldFoldersIn(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
Paths oldInstallCopies(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
Paths foldersIn(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
Paths unityHubDownloads(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
Paths oldLogFiles(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
Paths montageFiles(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
Paths unreferencedImages(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
Paths unusedPackageEntries(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
std::vector<CleanItem> unavailableSimulatorDevices(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
std::vector<CleanItem> oldSimulatorRuntimes(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&,
                                            const Units&);
void gradleWrapperUnits(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&, Units&);
void gradleCacheUnits(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&, Units&);
Findings androidSdkVersionFindings(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
/// The build folders of the row's project kind (see ProjectSearch.h) in projects in which nothing
/// else changed for the threshold; in a git work tree only those git ignores and tracks nothing in.
/// Each project's folders are one unit, named for a budget too.
void idleProjectFolders(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&, Units&);
/// Each place of the row that exists, whole, for its owning tool to clean (ToolCaches.cpp).
Paths toolCaches(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
/// Homebrew's cache as the found brew names it (`brew --cache`, asked once per scan), when that
/// answer passes the checks a tool folder must; otherwise its usual folder (ToolCaches.cpp).
Findings homebrewCaches(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
/// The entries of Cargo's registry and git folders unused for the threshold.
Paths unusedCargoEntries(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
/// The build cache of the container daemon, as one item sized by the daemon (ToolCaches.cpp).
std::vector<CleanItem> daemonBuildCache(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);
/// Whole downloaded models, and model files, unused for the threshold.
Paths unusedModels(const CleanerEnvironment&, const CleanerSettings&, const RuleRow&);

}  // namespace ostrel::rules
