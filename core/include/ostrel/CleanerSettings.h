#pragma once
// The user's configuration of the cleaner and its JSON form.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct CleanRule;
struct RuleThreshold;

/// Thrown by CleanerSettings::fromJson; no partly decoded value is ever returned.
class SettingsDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CleanerSettings {
    std::int64_t derivedDataDays = 14;
    std::int64_t deviceSupportDays = 14;
    std::int64_t coreDeviceDays = 14;
    std::int64_t unityProjectDays = 14;
    std::int64_t montageDays = 14;
    std::int64_t largeFileMB = 500;
    std::int64_t logDays = 14;
    /// Days a Gradle distribution that no project names must lie unused before it is offered.
    std::int64_t gradleWrapperDays = 30;
    /// Days a Gradle version cache (and the shared dependency cache, and daemon logs) must lie unused.
    std::int64_t gradleCacheDays = 30;
    /// Days an entry of the CocoaPods or SwiftPM cache must lie unused.
    std::int64_t packageCacheDays = 30;
    /// Seconds a tool's own clean command may run before it is ended.
    std::int64_t ownerCommandSeconds = 120;
    std::vector<std::string> projectRoots{"~/Desktop", "~/Documents"};
    /// The catalogue's rules that are off by default, unless the user chose otherwise.
    std::set<std::string> disabledRules = offByDefault();
    bool dryRun = false;
    /// Places no clean ever touches, with everything inside them: absolute paths, or "~" and
    /// "~/..." for the home folder. Other entries are ignored (see Exclusions.h).
    std::vector<std::string> excludedPaths;
    /// Items go to the user's Trash instead of being deleted.
    bool useTrash = false;
    /// The desktop is told, at most once a day, when the home folder's volume has less than this
    /// percent of its size free (up to kMaxLowSpacePercent); 0: never.
    std::int64_t lowSpacePercent = 10;
    /// The app shows an icon in the system tray (the menu bar on macOS) and keeps running there
    /// with its window closed.
    bool showInTray = false;

    static constexpr std::int64_t kMaxLowSpacePercent = 50;

    /// "Keep at most SIZE" per rule id, in bytes: such a rule also offers its whole units least
    /// recently used first until what stays fits. Ids of rules that take no budget are never
    /// matched. At most kMaxBudgets entries, each at least 0.
    std::map<std::string, std::int64_t> budgets;
    static constexpr std::size_t kMaxBudgets = 64;

    /// The budget of the rule with this id, when one is set.
    std::optional<std::int64_t> budgetFor(std::string_view ruleID) const;

    /// The thresholds of the rules whose threshold has no field of its own, by rule id. A rule
    /// that is absent has its catalogue default. Values lie within kMinRuleDays..kMaxRuleDays.
    std::map<std::string, std::int64_t, std::less<>> ruleDays;

    static constexpr std::int64_t kMinRuleDays = 1;
    static constexpr std::int64_t kMaxRuleDays = 36500;

    /// The ids of the catalogue's rules that are off by default.
    static std::set<std::string> offByDefault();

    /// The threshold's value: its field, or its entry of ruleDays, else its default.
    std::int64_t days(const RuleThreshold& threshold) const;
    /// Sets the threshold's value where `days` reads it.
    void setDays(const RuleThreshold& threshold, std::int64_t value);

    /// True exactly when the rule's id is not among the disabled ones.
    bool isEnabled(const CleanRule& rule) const;

    /// True when a scan with `other` finds exactly what a scan with these finds: every age
    /// threshold (ruleDays too), the budgets, the large-file size and the project folders are equal. The switched-off rules,
    /// the excluded paths, dry run and the Trash change what a clean takes of a scan, which it
    /// judges again itself, not what the scan offers.
    bool findsTheSameAs(const CleanerSettings& other) const;

    bool operator==(const CleanerSettings&) const = default;

    /// Compact JSON object with every key; a string that is not UTF-8 is kept as {"escaped": ...}.
    std::string toJson() const;
    /// Absent or null keys keep their defaults, unknown keys are ignored, escaped strings round-trip;
    /// a wrong-typed value or a non-object top level throws SettingsDecodeError. A document written
    /// before a rule that is off by default existed keeps that rule off, although its
    /// "disabledRules" cannot name it ("knownRules" lists the rules its writer knew). An entry of
    /// "ruleDays" that is not a whole number within kMinRuleDays..kMaxRuleDays, or whose key is no
    /// rule id, throws too.
    static CleanerSettings fromJson(std::string_view json);
};

}  // namespace ostrel
