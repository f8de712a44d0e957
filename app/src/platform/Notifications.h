#pragma once
// Notifications through the desktop's own service: the freedesktop notification service of the
// session bus on Linux, the user-notification centre on macOS. CMake builds the one of the system.

#include <QString>

namespace tarnwick::platform {

/// Posts a notification without waiting for the service. False when there is no service to take
/// it (no session bus); the service may still drop it, as the user's desktop settings say.
bool postNotification(const QString& title, const QString& body);

}  // namespace tarnwick::platform
