#pragma once
// One clean, as the app and the command line both run it: take the clean lock, read the settings,
// apply the run's own changes, choose the scans, judge the free-space goal, ask for consent, read
// the settings again, clean, add to the lifetime total and write the history line. The front ends
// only say what they want and show the report that comes back; nothing else decides.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ostrel/Cleaner.h"
#include "ostrel/Volumes.h"
#include "quillmere/FreeSpaceThreshold.h"
#include "quillmere/History.h"
#include "quillmere/Plan.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Trend.h"

namespace quillmere::store {

/// Where a run keeps what lasts: the user's own store and history, or a demo's.
struct SessionStores {
    /// Settings, lifetime total and clean lock. Without one: the defaults, no total, no lock.
    PreferencesStore* preferences = nullptr;
    /// Without one no history line is written.
    const History* history = nullptr;
};

/// The store and history of a demo run, in the folder "store" of its demo tree: a demo never
/// writes the user's. They start with the default settings, except that the rules switched off in
/// `user` (when given, and when its settings are stored and can be read) are switched off too.
/// That read is the only use of `user`; nothing of it is kept.
class DemoStores {
public:
    explicit DemoStores(const std::filesystem::path& demoRoot, const PreferencesStore* user = nullptr);
    SessionStores stores() { return {&preferences, &history}; }

    PreferencesStore preferences;
    const History history;
};

/// What one run changes in the stored settings for itself, without storing it.
struct RunOverrides {
    bool useDefaults = false;  ///< the defaults instead of the stored settings (the explicit way past unreadable ones)
    bool dryRun = false;       ///< force a dry run
    bool useTrash = false;     ///< move items to the Trash whatever is stored
    std::vector<std::string> exclude;  ///< places excluded for this run, in the stored form of exclusions
    /// Budgets for this run, by rule id, in place of the stored ones of those rules.
    std::map<std::string, std::int64_t> budgets;
};

/// The settings a run works with: the stored ones (`withoutStore` when there is no store, the
/// defaults with `useDefaults`) with the overrides applied. Stored settings that cannot be read
/// give the defaults, with the overrides, and the `problem`.
SettingsLoad runSettings(const PreferencesStore* store, const RunOverrides& overrides,
                         const ostrel::CleanerSettings& withoutStore = {});

/// The free space a clean aims at, on the volume that holds the home folder.
struct FreeSpaceGoal {
    std::optional<FreeSpaceThreshold> ifFreeBelow;  ///< clean only while less than this is free
    std::optional<FreeSpaceThreshold> untilFree;    ///< largest first, until this much is free
    /// Clean only while the volume fills within this many days at the rate of the last 30 (from the
    /// timeline and the history beside the session's history). Beside ifFreeBelow, either one
    /// calling for a clean is enough. Too little history to tell calls for none.
    std::optional<int> ifFullWithinDays;
};

struct SessionReport;

struct CleanRequest {
    ostrel::CleanerEnvironment env;
    /// "app", "cli", "schedule" or "threshold", as the history records it.
    std::string origin;
    /// Wait while another clean holds the lock (after telling `waiting`), or give up at once.
    bool waitForLock = true;
    std::function<void()> waiting;
    RunOverrides overrides;
    /// The settings of a run without a store (one that keeps nothing).
    ostrel::CleanerSettings settingsWithoutStore;
    /// Clean just these rule ids, enabled or not; empty: the enabled rules.
    std::vector<std::string> only;
    /// The scans the user looked at (the app's); absent: the session scans `rules` itself.
    std::optional<std::vector<ostrel::RuleScan>> scans;
    /// The settings `scans` were found with. When the settings in force find differently (a
    /// project folder removed, a threshold raised), nothing is removed: Refusal::scanOutdated.
    std::optional<ostrel::CleanerSettings> scannedWith;
    std::vector<ostrel::CleanRule> rules;  ///< empty: the whole catalogue
    ostrel::ScanProgress scanProgress;
    /// A reviewed plan: the session scans the plan's rules (of `rules`) again and takes exactly the
    /// planned items that the scan offers unchanged (see takePlanned); `only`, `scans`, `unchecked`
    /// and `chosen` are not used. Items go to the Trash when the plan's settings or the run's say so.
    std::optional<Plan> plan;
    /// Items the user left out of this clean.
    std::set<std::filesystem::path> unchecked;
    /// Opt-in items (CleanItem::optIn) the user chose for this clean; every other opt-in item is
    /// left, so a clean that chooses no items takes none of them.
    std::set<std::filesystem::path> chosen;
    FreeSpaceGoal goal;
    /// Asked once before anything is removed, with the report so far (settings, taken scans, the
    /// measured volume); not for a dry run or a clean with nothing to remove, nor when absent.
    /// False stops the session: nothing is removed.
    std::function<bool(const SessionReport&)> confirm;
    /// Told once consent is given, just before the first item is started, with the report so far
    /// (the settings and the scans taken).
    std::function<void(const SessionReport&)> cleaning;
    /// A clean stops after the item at hand once this becomes true.
    const std::atomic<bool>* stop = nullptr;
    /// Told after each step of the clean (a rule, or an item of a clean with a goal).
    std::function<void(const ostrel::RuleScan&, const ostrel::CleanReport&)> onStep;
    /// Told as each item is finished (see ostrel::CleanSteps::itemDone), from the removing threads.
    std::function<void(const ostrel::RuleScan&, const ostrel::CleanItem&, std::int64_t bytes)> onItem;
};

/// Why a session removed nothing at all.
enum class Refusal {
    none,
    settingsUnreadable,   ///< `reason`: the store's sentence
    busy,                 ///< another clean holds the lock and the caller would not wait
    lockFailed,           ///< `reason`: the lock file's error
    trashWithGoal,        ///< until-free while items go to the Trash, which frees nothing
    freeSpaceUnreadable,  ///< a goal, and the home volume's free space cannot be read
    declined,             ///< `confirm` said no
    scanOutdated,         ///< the settings in force find differently from the ones `scans` were found with
};

/// The free space against a threshold it met: before the clean (nothing to do) or during it.
struct GoalMet {
    std::int64_t freeBytes = 0;
    FreeSpaceThreshold threshold;  ///< unless only the forecast was judged
    bool ifFreeBelow = false;  ///< judged by --if-free-below too (neither this nor `forecast`: until-free)
    /// The forecast that called for no clean, when --if-full-within was judged.
    std::optional<DiskForecast> forecast;
    int fullWithinDays = 0;
    /// Why the forecast may not call for a clean whatever it says: the timeline or the history
    /// could not be read or has damaged lines, or it rests on fewer than kFiguresForAClean figures.
    std::optional<std::string> forecastDistrusted = std::nullopt;
};

/// The fewest free-space figures a forecast must rest on before --if-full-within cleans by it.
inline constexpr int kFiguresForAClean = 3;

struct SessionReport {
    Refusal refusal = Refusal::none;
    std::string reason;
    ostrel::CleanerSettings settings;  ///< in force for the clean
    std::vector<ostrel::RuleScan> taken;
    /// Every scan the clean chose from, taken or not: what other rules would have offered.
    std::vector<ostrel::RuleScan> scans;
    /// Titles of the rules named in `only` that this platform cannot clean.
    std::vector<std::string> unavailable;
    /// The home folder's volume before the clean; the goal is judged on it.
    std::optional<ostrel::VolumeSpace> measured;
    /// The goal was met before the clean: nothing was scanned, cleaned or recorded.
    std::optional<GoalMet> skipped;
    /// Until-free reached its goal: the items after were left.
    std::optional<GoalMet> reached;
    /// Until-free stopped because the volume's free space could no longer be read.
    bool freeSpaceLost = false;
    /// Items an until-free clean left because they lie on another volume than the one it measures.
    std::vector<std::filesystem::path> otherVolume;
    ostrel::CleanReport report;
    /// The stored total after the clean; absent when it could not be read.
    std::optional<std::int64_t> lifetimeSaved;
    std::optional<std::string> totalProblem;
    /// Freed bytes that could not be added to the total.
    std::int64_t unbooked = 0;
    std::optional<std::string> historyProblem;
    /// The planned items of a clean of a plan that it left as they are, with the reason: refused
    /// before the clean, or left by it because their rule's application opened or an exclusion
    /// came to cover them meanwhile.
    std::vector<PlanRefusal> changedSinceReview;
    /// Why the session's own scan could not be added to the timeline.
    std::optional<std::string> timelineProblem;
    /// A history line was written (or attempted): the clean ran.
    bool recorded = false;
    /// The id of the clean's history line, once written: what a put-back names.
    std::string cleanID;
};

/// Whether a clean with these choices takes `item` of a rule it takes: an opt-in item only when it
/// was chosen, any other unless it was left out. What the app shows checked is decided here too.
bool takesItem(const ostrel::CleanItem& item, const std::set<std::filesystem::path>& unchecked,
               const std::set<std::filesystem::path>& chosen);

/// Whether a scan counts towards the selection that both front ends show before a clean: its rule
/// is available here, switched on, and no application of it is running.
bool inSelection(const ostrel::RuleScan& scan, const ostrel::CleanerSettings& settings, const ostrel::CleanerEnvironment& env);

/// The scans a clean with the choices of `request` takes from `scans` (without a plan): the named
/// rules, or else the enabled ones, never one this platform cannot clean (its title then goes to
/// `unavailable`), each with the items takesItem keeps, none left empty; blocked ones go along.
std::vector<ostrel::RuleScan> selectedScans(const std::vector<ostrel::RuleScan>& scans, const CleanRequest& request,
                                            const ostrel::CleanerSettings& settings,
                                            std::vector<std::string>* unavailable = nullptr);

/// Runs one clean from lock to history line. Blocks; never throws for anything the disk or the
/// store does.
SessionReport runCleanSession(const SessionStores& stores, const CleanRequest& request);

/// The history line of a clean, made here only.
HistoryEntry historyEntryOf(const ostrel::CleanReport& report, const std::string& origin,
                            const std::optional<ostrel::VolumeSpace>& before,
                            const std::optional<ostrel::VolumeSpace>& after);

}  // namespace quillmere::store
