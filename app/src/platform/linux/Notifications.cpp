#include "platform/Notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace tarnwick::platform {

bool postNotification(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // The desktop entry names the application to the notification centre, which shows its icon.
    QVariantMap hints;
    if (!QGuiApplication::desktopFileName().isEmpty()) hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    call << QStringLiteral("Quillmere") << 0u << QString() << title << body << QStringList() << hints << -1;
    // Sent without waiting for the answer: a slow service never holds up the window.
    return bus.send(call);
}

}  // namespace tarnwick::platform
