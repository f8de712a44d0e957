/*
 * Builds a fixed set of threshold rows from the rules and serves them to views by role. Two
 * parallel vectors hold the state: thresholds_ is filled once in the constructor, and days_ has
 * one number per threshold at the same index. The days start at the defaults, and settingsChanged
 * must be called to bring in the user's values.
 */
#include "model/ThresholdListModel.h"

#include <algorithm>

#include "text/DisplayText.h"

namespace tarnwick {

ThresholdListModel::ThresholdListModel(const std::vector<ostrel::CleanRule>& rules, QObject* parent)
    : QAbstractListModel(parent) {
    for (const auto& rule : rules) {
        if (!rule.threshold) continue;
        const bool seen = std::any_of(thresholds_.begin(), thresholds_.end(), [&](const ostrel::RuleThreshold& t) {
            return t.setting == rule.threshold->setting;
        });
        // The first rule with a setting supplies the row and its label: rules using logDays, none,
        // logDays give one row.
        if (!seen) thresholds_.push_back(*rule.threshold);
    }
    const ostrel::CleanerSettings defaults;
    for (const auto& threshold : thresholds_) days_.push_back(defaults.days(threshold));
}

int ThresholdListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ThresholdListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
        case SettingRole: return QString::fromStdString(thresholds_[row].setting);
        case LabelRole: return text::catalogue(thresholds_[row].label);
        case DaysRole: return QVariant::fromValue(static_cast<qint64>(days_[row]));
        default: return {};
    }
}

QHash<int, QByteArray> ThresholdListModel::roleNames() const {
    return {{SettingRole, "setting"}, {LabelRole, "label"}, {DaysRole, "days"}};
}

// The pointer leads into thresholds_, which doesn't change after construction, so it stays valid
// as long as the model lives.
const ostrel::RuleThreshold* ThresholdListModel::find(const QString& setting) const {
    const std::string key = setting.toStdString();
    for (const auto& threshold : thresholds_)
        if (threshold.setting == key) return &threshold;
    return nullptr;
}

void ThresholdListModel::settingsChanged(const ostrel::CleanerSettings& settings) {
    for (std::size_t row = 0; row < thresholds_.size(); ++row) {
        const auto days = settings.days(thresholds_[row]);
        if (days == days_[row]) continue;
        // Stored before the signal, because views may call data() while handling it.
        days_[row] = days;
        const auto at = index(static_cast<int>(row));
        emit dataChanged(at, at, {DaysRole});
    }
}

}  // namespace tarnwick
