/*
 * Changes the settings in force and writes them through to the store, remembering in stored_ what
 * the store was last known to hold. Edits go through change, which replays on freshly read stored
 * settings both the new edit and whatever earlier ones failed to save. If the stored settings
 * could not be read, edits stay in memory until apply replaces them.
 */
#include "model/SettingsKeeper.h"

#include <QVariantMap>

#include "text/DisplayText.h"
#include "text/MessageText.h"

namespace tarnwick {

namespace {

constexpr qint64 kGigabyte = 1'000'000'000;

}  // namespace

using quillmere::store::PreferencesStore;

bool SettingsKeeper::load(PreferencesStore* store) {
    store_ = store;
    if (!store_) return false;
    auto loaded = store_->loadSettings();
    // The defaults clean for real; they do so only once the user has applied them.
    if (loaded.problem) unreadProblem_ = loaded.problem;
    // Copied before the next line moves the settings away; later changes are measured against this
    // copy.
    stored_ = loaded.settings;
    return adopt(std::move(loaded.settings));
}

bool SettingsKeeper::adopt(ostrel::CleanerSettings settings) {
    // Compared before the move, since afterwards the old settings are gone.
    const bool changed = !(settings == settings_);
    settings_ = std::move(settings);
    return changed;
}

bool SettingsKeeper::set(const ostrel::CleanerSettings& settings) {
    return change(quillmere::store::changesBetween(settings_, settings));
}

// The change runs once on a copy of the settings in force and, when storing, again on the stored
// ones, so it must give the right result on either.
bool SettingsKeeper::change(const Change& change) {
    auto next = settings_;
    change(next);
    if (!store_ || unread()) return adopt(std::move(next));
    // Say switching a rule off could not be saved: settings_ has it off and stored_ does not, so
    // this difference carries it into the next write.
    const auto unsaved = quillmere::store::changesBetween(stored_, settings_);
    auto stored = store_->updateSettings([&](ostrel::CleanerSettings& settings) {
        unsaved(settings);
        change(settings);
    });
    saveProblem_ = stored.problem;
    // The edit still takes effect. stored_ is left alone, so the difference remains and is tried
    // again next time.
    if (stored.problem) return adopt(std::move(next));
    stored_ = stored.settings;
    // Takes the store's result instead of next, as it may include fields that others wrote.
    return adopt(std::move(stored.settings));
}

bool SettingsKeeper::apply() {
    if (!store_) return false;
    // An empty change still writes the unsaved differences and picks up the stored values.
    if (!unread()) return change([](ostrel::CleanerSettings&) {});
    // The user has seen that the stored settings could not be read and applies the ones shown.
    auto stored = store_->updateSettings([this](ostrel::CleanerSettings& settings) { settings = settings_; },
                                         PreferencesStore::Unreadable::replace);
    saveProblem_ = stored.problem;
    if (stored.problem) return false;
    // Cleared only after a successful write; a failed one leaves unread() in force.
    unreadProblem_.reset();
    stored_ = stored.settings;
    return adopt(std::move(stored.settings));
}

bool SettingsKeeper::toggle(const std::string& ruleID) {
    // The direction is fixed up front. Flipping inside the lambda could send the two copies
    // opposite ways if the stored settings already differ on this rule.
    const bool off = !settings_.disabledRules.contains(ruleID);
    return change([&](ostrel::CleanerSettings& settings) {
        if (off)
            settings.disabledRules.insert(ruleID);
        else
            settings.disabledRules.erase(ruleID);
    });
}

bool SettingsKeeper::setDays(const ostrel::RuleThreshold& threshold, std::int64_t days) {
    if (settings_.days(threshold) == days) return false;
    const ostrel::RuleThreshold chosen = threshold;
    return change([&](ostrel::CleanerSettings& settings) { settings.setDays(chosen, days); });
}

bool SettingsKeeper::setBudget(const std::string& ruleID, int gigabytes) {
    const auto* rule = ostrel::Rules::byID(ruleID);
    if (!rule || !rule->takesBudget || gigabytes < 0) return false;
    return change([&](ostrel::CleanerSettings& settings) {
        if (gigabytes == 0)
            settings.budgets.erase(rule->id);
        else
            settings.budgets[rule->id] = gigabytes * kGigabyte;
    });
}

QVariantList SettingsKeeper::budgetRows(const ostrel::CleanerEnvironment& env, const QLocale& locale) const {
    QVariantList rows;
    for (const auto& rule : ostrel::Rules::all()) {
        if (!rule.takesBudget || !ostrel::Rules::available(rule, env)) continue;
        const auto budget = settings_.budgetFor(rule.id);
        // Rounds up to whole gigabytes: 1,500,000,000 bytes show as 2, and a budget of a single
        // byte as 1, not as the 0 that stands for no budget.
        const qint64 gigabytes = budget ? (*budget + kGigabyte - 1) / kGigabyte : 0;
        rows.push_back(QVariantMap{{"id", QString::fromStdString(rule.id)},
                                   {"label", text::catalogue(rule.title)},
                                   {"gigabytes", gigabytes},
                                   {"amount", text::budgetAmount(budget, locale)}});
    }
    return rows;
}

}  // namespace tarnwick
