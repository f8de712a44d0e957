// The tray icon: off until the settings ask for it, then a menu of the free space, the forecast,
// Clean Now (which cleans what the window would) and a way back to the window. Run on a session bus
// of its own with the xcb platform, it also reads the icon as the desktop's tray does: the item
// that registers with the StatusNotifierWatcher (a recording one of the tests') and the menu it
// exports, whose Clean Now cleans.

#include <QApplication>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include "model/AppModel.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "shell/TrayIcon.h"
#include "support/ModelWaits.h"
#include "support/TestTree.h"

#ifdef TRAY_WATCHER
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QProcess>
#include <memory>
#endif

using tarnwick::AppModel;
using quillmere::store::PreferencesStore;
using namespace tarnwick::test;

#ifdef TRAY_WATCHER
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Asks as another program on the bus would: through a connection of its own, the event loop
// running meanwhile, so that the icon's side of this process can answer.
QDBusMessage ask(const QString& service, const QString& path, const QString& interface, const QString& method,
                 const QVariantList& arguments) {
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("trayHost"));
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCallWatcher call(other.asyncCall(message, kWaitMs));
    QSignalSpy finished(&call, &QDBusPendingCallWatcher::finished);
    if (!call.isFinished() && !finished.wait(kWaitMs)) return {};
    return call.reply();
}

// The items the watcher saw register, in order.
QStringList registeredItems() {
    const QDBusMessage reply = ask(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kProperties, QStringLiteral("Get"),
                                   {kWatcher, QStringLiteral("RegisteredStatusNotifierItems")});
    return reply.arguments().isEmpty() ? QStringList() : reply.arguments().first().value<QDBusVariant>().variant().toStringList();
}

// One entry of a com.canonical.dbusmenu layout: (ia{sv}av), the children as variants of the same.
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

MenuEntry readEntry(const QDBusArgument& argument) {
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children << readEntry(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

}  // namespace
#endif

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
#ifdef TRAY_WATCHER
        // Before any icon is made: Qt decides once per process whether the desktop takes it over D-Bus.
        if (QDBusConnection::sessionBus().isConnected()) {
            watcher_ = std::make_unique<QProcess>();
            watcher_->start(QStringLiteral(TRAY_WATCHER), {});
            QVERIFY(watcher_->waitForStarted(kWaitMs));
            QVERIFY(watcher_->waitForReadyRead(kWaitMs));
            QCOMPARE(watcher_->readLine().trimmed(), QByteArray("ready"));
        }
#endif
    }
    void cleanupTestCase() {
#ifdef TRAY_WATCHER
        if (watcher_) {
            watcher_->kill();
            watcher_->waitForFinished(kWaitMs);
        }
#endif
    }

    void theMenuShowsTheDiskAndCleans() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        AppModel model(AppModel::Setup{.env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}});
        QWindow window;
        tarnwick::TrayIcon tray(&model, &window);
        QVERIFY2(!tray.wanted() && !tray.shown(), "off by default");
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());

        auto settings = model.settings();
        settings.showInTray = true;
        model.setSettings(settings);
        QVERIFY(tray.wanted());
        QVERIFY(store.loadSettings().settings.showInTray);
        // A desktop without a tray has no icon to come back through: closing the window still quits.
        QCOMPARE(tray.shown(), QSystemTrayIcon::isSystemTrayAvailable());
        QCOMPARE(QGuiApplication::quitOnLastWindowClosed(), !tray.shown());

        QSignalSpy measured(model.diskWatch(), &tarnwick::DiskWatch::measured);
        QVERIFY(scanAndWait(model));
        QVERIFY(emittedEventually(measured));
        QVERIFY2(tray.freeSpaceAction()->text().contains(QStringLiteral(" free of ")), qPrintable(tray.freeSpaceAction()->text()));
        QCOMPARE(tray.forecastAction()->text(), QStringLiteral("The disk is not filling up"));
        QCOMPARE(tray.cleanAction()->text(), QStringLiteral("Clean Now"));
        QVERIFY(tray.cleanAction()->isEnabled());

        QSignalSpy cleaned(&model, &AppModel::cleanFinished);
        tray.cleanAction()->trigger();
        QVERIFY(!tray.cleanAction()->isEnabled());
        QVERIFY(emittedEventually(cleaned));
        QVERIFY(!std::filesystem::exists(tree.home() / "Library/caches/a"));

        QVERIFY(!window.isVisible());
        tray.showAction()->trigger();
        QVERIFY(window.isVisible());
    }

    // The desktop's tray gets nothing while the setting is off; once it is on, an item registers
    // whose menu reads the free space, the forecast and Clean Now, and whose Clean Now cleans.
    void theDesktopsTrayGetsTheItemAndItsMenu() {
#ifndef TRAY_WATCHER
        QSKIP("no D-Bus here");
#else
        if (!watcher_) QSKIP("no session bus: the suite runs on one under dbus-run-session");
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Qt hands the icon over D-Bus on the xcb platform: run under xvfb-run");
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        AppModel model(AppModel::Setup{.env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}});
        QWindow window;
        const QStringList before = registeredItems();
        tarnwick::TrayIcon tray(&model, &window);
        QVERIFY(!tray.shown());
        // The watcher answers after anything this process sent it before the question.
        QCOMPARE(registeredItems(), before);

        auto settings = model.settings();
        settings.showInTray = true;
        model.setSettings(settings);
        QVERIFY(tray.shown());
        QTRY_COMPARE_WITH_TIMEOUT(registeredItems().size(), before.size() + 1, kWaitMs);
        const QString item = registeredItems().last();
        // A name on the bus that this process holds (Qt gives the icon a connection of its own).
        QCOMPARE(QDBusConnection::sessionBus().interface()->servicePid(item).value(), uint(QCoreApplication::applicationPid()));

        QSignalSpy measured(model.diskWatch(), &tarnwick::DiskWatch::measured);
        QVERIFY(scanAndWait(model));
        QVERIFY(emittedEventually(measured));
        const QDBusMessage menuPath = ask(item, QStringLiteral("/StatusNotifierItem"), kProperties, QStringLiteral("Get"),
                                          {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        QVERIFY2(menuPath.type() == QDBusMessage::ReplyMessage, qPrintable(menuPath.errorMessage()));
        const QString path = menuPath.arguments().first().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        const QDBusMessage layout = ask(item, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"),
                                        {0, -1, QStringList()});
        QVERIFY2(layout.type() == QDBusMessage::ReplyMessage && layout.arguments().size() == 2, qPrintable(layout.errorMessage()));
        const MenuEntry root = readEntry(layout.arguments().at(1).value<QDBusArgument>());
        QStringList labels;
        int cleanID = -1;
        bool cleanEnabled = false;
        for (const MenuEntry& entry : root.children) {
            if (entry.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")) continue;
            const QString label = entry.properties.value(QStringLiteral("label")).toString();
            labels << label;
            if (label == QLatin1String("Clean Now")) {
                cleanID = entry.id;
                cleanEnabled = entry.properties.value(QStringLiteral("enabled"), true).toBool();
            }
        }
        QVERIFY2(labels.size() >= 3 && labels.at(0) == tray.freeSpaceAction()->text() && labels.at(0).contains(QStringLiteral(" free of ")),
                 qPrintable(labels.join(QStringLiteral(" | "))));
        QCOMPARE(labels.at(1), QStringLiteral("The disk is not filling up"));
        QVERIFY2(cleanID >= 0 && cleanEnabled, qPrintable(labels.join(QStringLiteral(" | "))));

        QSignalSpy cleaned(&model, &AppModel::cleanFinished);
        const QDBusMessage clicked = ask(item, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                                         {cleanID, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
        QVERIFY2(clicked.type() == QDBusMessage::ReplyMessage, qPrintable(clicked.errorMessage()));
        QVERIFY(emittedEventually(cleaned));
        QVERIFY(!std::filesystem::exists(tree.home() / "Library/caches/a"));
#endif
    }

private:
#ifdef TRAY_WATCHER
    std::unique_ptr<QProcess> watcher_;
#endif
};

// On the xcb platform without a display (a run outside xvfb-run) the suite falls back to offscreen.
int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM") == "xcb" && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TrayTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tray_test.moc"
