#pragma once
// The settings in force and their bookkeeping: what the store holds as this model last read or
// wrote it, what the scans shown were found with, and the problems of reading and writing them.
// Every change is one read-change-write of the stored settings with the fields it touches, so
// that what the command line stored meanwhile stays.

#include <QVariantList>
#include <QLocale>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ostrel/Records.h"
#include "ostrel/Rules.h"
#include "quillmere/PreferencesStore.h"

namespace tarnwick {

class SettingsKeeper {
public:
    using Change = std::function<void(ostrel::CleanerSettings&)>;

    /// Reads the settings from `store` (none: nothing is read or stored). True when the settings
    /// in force changed. Stored settings that cannot be read give the defaults and unread().
    bool load(quillmere::store::PreferencesStore* store);

    const ostrel::CleanerSettings& settings() const { return settings_; }
    /// The stored settings could not be read and nothing has been saved over them since: the
    /// defaults in force (a real clean among them) are not what the user chose.
    bool unread() const { return unreadProblem_.has_value(); }
    /// Why the stored settings could not be read, while unread().
    const std::optional<std::string>& unreadProblem() const { return unreadProblem_; }
    /// Why the last change could not be stored; none when it was.
    const std::optional<std::string>& saveProblem() const { return saveProblem_; }

    /// The settings the scans shown were found with.
    const ostrel::CleanerSettings& scannedWith() const { return scannedWith_; }
    void setScannedWith(ostrel::CleanerSettings settings) { scannedWith_ = std::move(settings); }
    /// The scans shown (when `scanned`) were found under settings that would find something else now.
    bool outdated(bool scanned) const { return scanned && !scannedWith_.findsTheSameAs(settings_); }

    /// Applies `change` to the settings in force and stores the fields it touches, with those an
    /// earlier change could not store. While unread() the change is in force here only: apply()
    /// alone replaces the stored settings. True when the settings in force changed.
    bool change(const Change& change);
    /// change() with the fields in which `settings` differ from the ones in force.
    bool set(const ostrel::CleanerSettings& settings);
    /// Stores what could not be stored before and takes what others stored; while unread(),
    /// replaces the stored settings with the ones in force. True when the settings in force changed.
    bool apply();

    /// Switches the rule off, or on again.
    bool toggle(const std::string& ruleID);
    /// The threshold to `days`; nothing when it is that already.
    bool setDays(const ostrel::RuleThreshold& threshold, std::int64_t days);
    /// The budget of a rule that takes one to `gigabytes` of 1000^3 bytes (0 removes it); nothing
    /// for another rule or a negative size.
    bool setBudget(const std::string& ruleID, int gigabytes);
    /// The budget rows of the settings page (see AppModel::budgetRows).
    QVariantList budgetRows(const ostrel::CleanerEnvironment& env, const QLocale& locale) const;

private:
    /// Takes `settings` as the ones in force; true when they differ.
    bool adopt(ostrel::CleanerSettings settings);

    quillmere::store::PreferencesStore* store_ = nullptr;
    ostrel::CleanerSettings settings_;
    ostrel::CleanerSettings stored_;       ///< the stored settings as this model last read or wrote them
    ostrel::CleanerSettings scannedWith_;  ///< the settings the scans shown were found with
    std::optional<std::string> unreadProblem_;
    std::optional<std::string> saveProblem_;
};

}  // namespace tarnwick
