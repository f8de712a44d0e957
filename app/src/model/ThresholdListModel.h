#pragma once
// The settings page's threshold rows: one per threshold setting of the catalogue, in catalogue
// order (rules that share a setting share its row). The rows stay while the settings change, so
// a stepper keeps its focus; only the days change.

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"

namespace tarnwick {

class ThresholdListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rows come from AppModel.thresholds")
    Q_PROPERTY(int count READ count CONSTANT)

public:
    enum Role { SettingRole = Qt::UserRole + 1, LabelRole, DaysRole };

    /// The days a stepper offers; a stored value outside them is shown as it is.
    static constexpr int kMinDays = 1;
    static constexpr int kMaxDays = 365;

    explicit ThresholdListModel(const std::vector<ostrel::CleanRule>& rules, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(thresholds_.size()); }

    /// The threshold whose setting is `setting`, or nullptr.
    const ostrel::RuleThreshold* find(const QString& setting) const;
    /// Takes the days of `settings`, telling views of the rows whose days changed.
    void settingsChanged(const ostrel::CleanerSettings& settings);

private:
    std::vector<ostrel::RuleThreshold> thresholds_;
    std::vector<std::int64_t> days_;
};

}  // namespace tarnwick
