// The tray icon: off until the settings ask for it, then a menu of the free space, the forecast,
// Clean Now (which cleans what the window would) and a way back to the window.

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

using tarnwick::AppModel;
using quillmere::store::PreferencesStore;
using namespace tarnwick::test;

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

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
};

QTEST_MAIN(TrayTest)
#include "tray_test.moc"
