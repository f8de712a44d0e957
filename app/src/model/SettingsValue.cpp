#include "model/SettingsValue.h"

namespace tarnwick {

QStringList SettingsValue::projectRoots() const {
    QStringList out;
    for (const auto& root : value.projectRoots) out << QString::fromStdString(root);
    return out;
}

void SettingsValue::setProjectRoots(const QStringList& roots) {
    value.projectRoots.clear();
    for (const auto& root : roots) value.projectRoots.push_back(root.toStdString());
}

QStringList SettingsValue::excludedPaths() const {
    QStringList out;
    for (const auto& path : value.excludedPaths) out << QString::fromStdString(path);
    return out;
}

QStringList SettingsValue::disabledRules() const {
    QStringList out;
    for (const auto& id : value.disabledRules) out << QString::fromStdString(id);
    return out;
}

}  // namespace tarnwick
