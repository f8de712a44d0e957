#pragma once
// What the rule finders share beyond the public FS helpers: path joining as the catalogue
// defines it, and age cutoffs without overflow.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"
#include "rules/Locations.h"

namespace ostrel::rules {

/// `base` + "/" + `rel`, as plain text: nothing is standardised, resolved or replaced (an
/// absolute-looking `rel` is appended, not substituted). An empty `rel` gives `base`. An empty
/// `base` is a root that is absent (or cannot be trusted), and nothing lies inside it: the result
/// is empty too, never a path below "/".
inline std::filesystem::path join(const std::filesystem::path& base, std::string_view rel) {
    if (rel.empty() || base.empty()) return base;
    std::string text = base.native();
    if (text.empty() || text.back() != '/') text += '/';
    text += rel;
    return std::filesystem::path(std::move(text));
}

/// The folder of `place` on the environment's platform: a tool's variable holding an absolute path
/// when the platform's table names one, otherwise built with `join` on the environment's home, so
/// it is empty when the home cannot be trusted. Empty too when the platform has no such place.
std::filesystem::path locate(const CleanerEnvironment& env, platform::Place place);

/// Every tool folder of the environment's platform as `locate` gives it, each once, in table
/// order; places that do not exist on the platform or lie in an untrusted home are left out.
std::vector<std::filesystem::path> toolFolders(const CleanerEnvironment& env);

/// The variable whose value `locate` takes for `place`, with the folder it gives; empty when the
/// place is found another way (or not at all).
std::optional<std::pair<std::string_view, std::filesystem::path>> variableFolder(const CleanerEnvironment& env,
                                                                               platform::Place place);

/// Whether the tools of the catalogue rule with this id exist on `platform` (true for any other id).
bool hasTools(OperatingSystem platform, std::string_view ruleID);

/// The last component of a path as written.
inline std::string nameOf(const std::filesystem::path& path) { return path.filename().native(); }

/// The text after the last "." of a name, empty when there is none.
inline std::string_view extensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

/// Nanoseconds since the epoch, the unit every age comparison is made in.
inline std::int64_t nanosOf(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

/// now - days * 86400 s in nanoseconds. A cutoff beyond the representable range saturates at its
/// end, so comparisons against it still give the answer the true cutoff would (every real time
/// lies within the range).
std::int64_t cutoffNanos(TimePoint now, std::int64_t days);

using Paths = std::vector<std::filesystem::path>;

/// Unused for `days`: the entry's own time and the time of everything below it lie before the
/// cutoff. An entry whose time cannot be read counts as used, so it is never offered on a guess.
/// Within a scan (`env.scanShare`) the walk is shared with the measurement of what is offered.
bool unusedFor(const CleanerEnvironment& env, const std::filesystem::path& path, std::int64_t days);

/// The one way a rule names its whole units (a project's build folder, a Gradle version, a
/// runtime): a budget weighs only what passes through here, and a row whose judgement takes a
/// `Units` (a UnitJudge or UnitItemJudge of Catalogue.h) takes a budget by construction. Without a
/// budget for the rule a unit that its own judgement keeps is left out, exactly as if the rule had
/// never named it. With one it is named too, and the scan (see Cleaner::scan) offers units least
/// recently used first until what stays fits the budget.
class Units {
public:
    Units(const CleanerSettings& settings, std::string_view ruleID) : weighed_(settings.budgetFor(ruleID).has_value()) {}

    /// Whether the rule has a budget. A rule may skip work that only decides whether it offers a
    /// unit, never the naming of one, when this is true.
    bool weighed() const { return weighed_; }

    /// `candidate` is all or part of the unit `unit` (empty: the candidate's own path); `offered`
    /// is the rule's own judgement of it.
    void add(Candidate candidate, bool offered, std::string unit = {}) {
        if (!offered && !weighed_) return;
        if (weighed_) {
            candidate.unit = unit.empty() ? candidate.url.native() : std::move(unit);
            candidate.keptByRule = !offered;
        }
        findings.candidates.push_back(std::move(candidate));
    }
    void add(std::filesystem::path path, bool offered, std::string unit = {}) {
        add(Candidate{std::move(path), {}, false}, offered, std::move(unit));
    }

    /// A candidate that is no unit (a log, a shared cache): offered as the rule says, never weighed.
    void offer(Candidate candidate) { findings.candidates.push_back(std::move(candidate)); }
    /// One line of what the rule keeps and why.
    void keep(std::string line) { findings.kept.push_back(std::move(line)); }

    Findings findings;

private:
    bool weighed_;
};

}  // namespace ostrel::rules
