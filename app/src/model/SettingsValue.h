#pragma once
// CleanerSettings as a QML value type: `model.settings.logDays = 30` in QML changes one field of a
// copy and writes the whole value back through AppModel's setter, which saves it.

#include <QObject>
#include <algorithm>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "ostrel/CleanerSettings.h"

namespace tarnwick {

class SettingsValue {
    Q_GADGET
    QML_VALUE_TYPE(cleanerSettings)
    Q_PROPERTY(qint64 derivedDataDays READ derivedDataDays WRITE setDerivedDataDays FINAL)
    Q_PROPERTY(qint64 deviceSupportDays READ deviceSupportDays WRITE setDeviceSupportDays FINAL)
    Q_PROPERTY(qint64 coreDeviceDays READ coreDeviceDays WRITE setCoreDeviceDays FINAL)
    Q_PROPERTY(qint64 unityProjectDays READ unityProjectDays WRITE setUnityProjectDays FINAL)
    Q_PROPERTY(qint64 montageDays READ montageDays WRITE setMontageDays FINAL)
    Q_PROPERTY(qint64 largeFileMB READ largeFileMB WRITE setLargeFileMB FINAL)
    Q_PROPERTY(qint64 logDays READ logDays WRITE setLogDays FINAL)
    Q_PROPERTY(qint64 ownerCommandSeconds READ ownerCommandSeconds WRITE setOwnerCommandSeconds FINAL)
    Q_PROPERTY(QStringList projectRoots READ projectRoots WRITE setProjectRoots FINAL)
    Q_PROPERTY(QStringList disabledRules READ disabledRules FINAL)
    Q_PROPERTY(bool dryRun READ dryRun WRITE setDryRun FINAL)
    Q_PROPERTY(QStringList excludedPaths READ excludedPaths FINAL)
    Q_PROPERTY(bool useTrash READ useTrash WRITE setUseTrash FINAL)
    Q_PROPERTY(bool showInTray READ showInTray WRITE setShowInTray FINAL)
    Q_PROPERTY(qint64 lowSpacePercent READ lowSpacePercent WRITE setLowSpacePercent FINAL)

public:
    SettingsValue() = default;
    explicit SettingsValue(ostrel::CleanerSettings value) : value(std::move(value)) {}

    ostrel::CleanerSettings value;

#define TARNWICK_SETTINGS_FIELD(getter, setter)          \
    qint64 getter() const { return value.getter; }       \
    void setter(qint64 days) { value.getter = days; }
    TARNWICK_SETTINGS_FIELD(derivedDataDays, setDerivedDataDays)
    TARNWICK_SETTINGS_FIELD(deviceSupportDays, setDeviceSupportDays)
    TARNWICK_SETTINGS_FIELD(coreDeviceDays, setCoreDeviceDays)
    TARNWICK_SETTINGS_FIELD(unityProjectDays, setUnityProjectDays)
    TARNWICK_SETTINGS_FIELD(montageDays, setMontageDays)
    TARNWICK_SETTINGS_FIELD(largeFileMB, setLargeFileMB)
    TARNWICK_SETTINGS_FIELD(logDays, setLogDays)
    TARNWICK_SETTINGS_FIELD(ownerCommandSeconds, setOwnerCommandSeconds)
#undef TARNWICK_SETTINGS_FIELD

    QStringList projectRoots() const;
    void setProjectRoots(const QStringList& roots);
    QStringList disabledRules() const;
    bool dryRun() const { return value.dryRun; }
    void setDryRun(bool on) { value.dryRun = on; }
    QStringList excludedPaths() const;
    bool useTrash() const { return value.useTrash; }
    void setUseTrash(bool on) { value.useTrash = on; }
    bool showInTray() const { return value.showInTray; }
    void setShowInTray(bool on) { value.showInTray = on; }
    qint64 lowSpacePercent() const { return value.lowSpacePercent; }
    void setLowSpacePercent(qint64 percent) {
        value.lowSpacePercent = std::clamp<qint64>(percent, 0, ostrel::CleanerSettings::kMaxLowSpacePercent);
    }

    Q_INVOKABLE bool isEnabled(const QString& ruleID) const { return !value.disabledRules.contains(ruleID.toStdString()); }

    bool operator==(const SettingsValue& other) const { return value == other.value; }
};

}  // namespace tarnwick
