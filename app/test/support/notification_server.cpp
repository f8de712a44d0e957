// A notification service for tests: takes the freedesktop notification service's name on the
// session bus, prints "ready" once it has it, then one JSON line per notification that arrives.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QVariantMap>
#include <cstdio>

// Plays the desktop's notification daemon: main exports the object's slots on D-Bus, then the
// event loop turns each Notify call into a line on stdout.
class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public slots:
    // Qt derives the D-Bus signature from these parameters, so the unused ones must keep their
    // types and places too.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(replaces);
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(timeout);
        const QJsonObject line{{"app", app},
                               {"summary", summary},
                               {"body", body},
                               {"desktopEntry", hints.value(QStringLiteral("desktop-entry")).toString()}};
        // JSON escapes line breaks inside strings, so a multi-line body still fills one line.
        std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
        // Piped stdout is block-buffered; without the flush a reader would wait.
        std::fflush(stdout);
        // Ids run 1, 2, 3, even for a replacement; 0 is no valid id.
        return ++sent_;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

private:
    uint sent_ = 0;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Notifications service;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Object before name: whoever sees the name can already call it.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fputs("no session bus\n", stderr);
        return 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

#include "notification_server.moc"
