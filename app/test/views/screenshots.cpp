// Opens the window on a fresh demo tree and saves PNGs of its states:
//   tarnwick_screenshots <output folder> [scale]
// The demo tree and the preferences live in a temporary folder that is removed afterwards.

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "model/AppModel.h"
#include "shell/QmlEngine.h"
#include "model/RuleItemsModel.h"
#include "model/ScanListModel.h"
#include "shell/Startup.h"
#include "shell/Translation.h"
#include "support/TestTree.h"
#include "ostrel/DemoFixture.h"
#include "quillmere/CleanLock.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Timeline.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"
#include "ostrel/Volumes.h"
#include "quillmere/Version.h"

Q_IMPORT_QML_PLUGIN(TarnwickPlugin)

namespace {

bool save(QQuickWindow* window, const QDir& out, const QString& name) {
    const QString path = out.filePath(name + QStringLiteral(".png"));
    const bool ok = window->grabWindow().save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// The window in the dark scheme and then in the light one, under `name` and `name`-light; it is
// left dark.
bool saveBoth(QQuickWindow* window, tarnwick::AppModel& model, const QDir& out, const QString& name) {
    model.setIsDark(true);
    QTest::qWait(150);
    bool ok = save(window, out, name);
    model.setIsDark(false);
    QTest::qWait(150);
    ok = save(window, out, name + QStringLiteral("-light")) && ok;
    model.setIsDark(true);
    return ok;
}

bool waitFor(QSignalSpy& spy) { return spy.count() > 0 || spy.wait(60000); }

void seedTimeline(const quillmere::store::History& history, const ostrel::CleanerEnvironment& env) {
    const auto scans = ostrel::Cleaner{env, {}}.scan(ostrel::Rules::all()).get();
    const auto volume = ostrel::volumeSpace(env.home);
    const auto now = std::chrono::system_clock::now();
    const quillmere::store::Timeline timeline(history);
    for (int day = 30; day >= 1; --day) {
        auto point = quillmere::store::timelinePointOf(scans, env, now - std::chrono::hours(24) * day);
        // A ninth of what is left now fell each day, as far back as the volume could hold it.
        if (volume && volume->availableBytes + day * (volume->availableBytes / 9) <= volume->totalBytes)
            point.freeBytes = volume->availableBytes + day * (volume->availableBytes / 9);
        else
            point.freeBytes.reset();
        int rule = 0;
        for (auto& [id, figures] : point.rules) {
            const double grown = 0.3 + 0.6 * (30 - day) / 30.0 + 0.08 * std::sin(day * 0.7 + rule++);
            figures.bytes = static_cast<std::int64_t>(static_cast<double>(figures.bytes) * std::clamp(grown, 0.0, 1.0));
        }
        if (const auto problem = timeline.add(point)) std::fprintf(stderr, "%s\n", problem->c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(quillmere::kVersion));
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: tarnwick_screenshots <output folder> [scale]\n");
        return 2;
    }
    QDir out(args.at(1));
    if (!out.mkpath(QStringLiteral("."))) return 2;
    const qint64 scale = args.size() > 2 ? args.at(2).toLongLong() : 40;
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // In the language that LANG or LANGUAGE names, as the app itself starts.
    tarnwick::installTranslation();

    QTemporaryDir work;
    if (!work.isValid()) return 2;
    quillmere::store::PreferencesStore store(work.filePath(QStringLiteral("prefs.ini")));
    auto made = ostrel::DemoFixture::make(std::filesystem::path(work.filePath(QStringLiteral("TarnwickDemo")).toStdString()),
                                          scale, [](const std::string&) { return false; },
                                          std::make_shared<ostrel::FakeSimctl>());
    // A month of scans before this one: every rule grew, unevenly, and the disk fills in about nine
    // days, so that the rows show their sparklines and growth and the sidebar its forecast.
    const quillmere::store::History history(std::filesystem::path(work.filePath(QStringLiteral("state/history.jsonl")).toStdString()));
    seedTimeline(history, made.env);
    // The first scan waits here until the launch has been captured.
    auto firstScanGate = std::make_shared<tarnwick::test::Gate>();
    firstScanGate->close();
    made.env.isRunning = [gate = firstScanGate, running = made.env.isRunning](const std::string& id) {
        gate->wait();
        return running(id);
    };
    tarnwick::AppModel model({.env = std::move(made.env), .demoMode = true, .store = &store,
                              .pickFolders = [] { return QStringList{}; }, .history = &history});

    QSignalSpy firstScan(&model, &tarnwick::AppModel::scanFinished);
    QQmlApplicationEngine engine;
    QQuickWindow* window = tarnwick::loadAppWindow(engine, &model);
    if (!window) return 1;
    QObject* root = window->findChild<QObject*>(QStringLiteral("rootView"));
    // Keep the pointer off the window so no row shows its tooltip.
    QCursor::setPos(window->screen()->geometry().bottomRight());
    bool ok = QTest::qWaitForWindowExposed(window);
    // The scan every launch starts, while it runs: the ring's track and the spinner must show.
    QTest::qWait(300);
    ok = saveBoth(window, model, out, QStringLiteral("0-launch-first-scan")) && ok;
    // Past half a second the scan says what it is doing, with Cancel.
    QTest::qWait(500);
    ok = save(window, out, QStringLiteral("0b-launch-scan-progress")) && ok;
    firstScanGate->open();
    ok = waitFor(firstScan) && ok;
    QTest::qWait(1200);  // the ring's animation
    ok = saveBoth(window, model, out, QStringLiteral("1-dashboard-demo")) && ok;
    if (auto* page = window->findChild<QQuickItem*>(QStringLiteral("dashboardPage"))) {
        auto* flickable = page->property("contentItem").value<QQuickItem*>();
        flickable->setProperty("contentY", flickable->property("contentHeight").toReal() - flickable->height());
        QTest::qWait(300);
        ok = saveBoth(window, model, out, QStringLiteral("1b-dashboard-list-end")) && ok;
        flickable->setProperty("contentY", 0);
        QTest::qWait(300);
        QList<QQuickItem*> rows;
        // Repeater rows are no QObject children of the page: walk the item tree.
        QList<QQuickItem*> pending{page};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == QLatin1String("row")) rows << item;
            pending += item->childItems();
        }
        if (!rows.isEmpty()) {
            rows.first()->setProperty("tipMade", true);
            auto* tip = rows.first()->property("tooltipPopup").value<QObject*>();
            tip->setProperty("visible", true);
            QTest::qWait(1200);  // the tip's delay and its fade
            ok = saveBoth(window, model, out, QStringLiteral("1c-dashboard-tooltip")) && ok;
            tip->setProperty("visible", false);
        }
    }

    // Keyboard focus: back from where it starts ("Rescan") to the clean button, then in Tab order
    // "Save Plan…", "Rescan" and the rows' switches.
    window->requestActivate();
    ok = QTest::qWaitForWindowActive(window) && ok;
    const auto tabs = [window](int count) {
        for (int i = 0; i < std::abs(count); ++i) QTest::keyClick(window, count > 0 ? Qt::Key_Tab : Qt::Key_Backtab);
        QTest::qWait(200);
    };
    tabs(-2);
    ok = saveBoth(window, model, out, QStringLiteral("1d-focus-clean-button")) && ok;
    tabs(2);
    ok = saveBoth(window, model, out, QStringLiteral("1d2-focus-rescan")) && ok;
    // The first switch: its row's details (why it is safe, the paths) show as they do on hover.
    tabs(1);
    QTest::qWait(900);
    ok = saveBoth(window, model, out, QStringLiteral("1e-focus-first-switch-details")) && ok;
    // Further down the list: the page scrolls the focused switch into view below the pinned header.
    tabs(18);  // a switch and its items chevron per row
    ok = saveBoth(window, model, out, QStringLiteral("1f-focus-switch-below-the-fold")) && ok;
    if (auto* page = window->findChild<QQuickItem*>(QStringLiteral("dashboardPage")))
        page->property("contentItem").value<QQuickItem*>()->setProperty("contentY", 0);
    // Off the switch, so that its row's tip goes (a focus scope would hand the focus back to it).
    if (QQuickItem* focused = window->activeFocusItem()) focused->setFocus(false);

    // The row with the most items, expanded, its second item unchecked; then an item's menu. Two
    // of its items are then never cleaned again, for the settings page below.
    QString expandedRule;
    int most = 0;
    for (int row = 0; row < model.scanList()->rowCount(); ++row) {
        const QModelIndex at = model.scanList()->index(row);
        const int items = at.data(tarnwick::ScanListModel::ItemCountRole).toInt();
        if (items > most && !at.data(tarnwick::ScanListModel::BlockedRole).toBool()) {
            most = items;
            expandedRule = at.data(tarnwick::ScanListModel::RuleIDRole).toString();
        }
    }
    if (auto* page = window->findChild<QQuickItem*>(QStringLiteral("dashboardPage")); page && !expandedRule.isEmpty()) {
        model.scanList()->setExpanded(expandedRule, true);
        model.scanList()->items(expandedRule)->setChecked(1, false);
        QTest::qWait(300);
        auto* flickable = page->property("contentItem").value<QQuickItem*>();
        QList<QQuickItem*> pending{page};
        QQuickItem* pane = nullptr;
        while (!pending.isEmpty() && !pane) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == QLatin1String("itemsPane")) pane = item;
            pending += item->childItems();
        }
        if (pane) {
            // The row above the pane and the pane itself in view.
            const qreal top = pane->mapToItem(flickable->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
            flickable->setProperty("contentY", std::max<qreal>(0, top - 160));
            QTest::qWait(400);
            ok = saveBoth(window, model, out, QStringLiteral("8-items-expanded-one-unchecked")) && ok;
            // Its rule switched off: the items dim and their boxes are disabled.
            model.toggle(expandedRule);
            QTest::qWait(300);
            ok = saveBoth(window, model, out, QStringLiteral("8c-items-of-a-switched-off-rule")) && ok;
            model.toggle(expandedRule);
            QTest::qWait(200);
            QMetaObject::invokeMethod(pane, "openMenu", Q_ARG(QVariant, 2), Q_ARG(QVariant, true),
                                      Q_ARG(QVariant, QVariant::fromValue(pane)), Q_ARG(QVariant, pane->width() - 220),
                                      Q_ARG(QVariant, 2 * 40 + 30), Q_ARG(QVariant, true));
            QTest::qWait(500);
            ok = save(window, out, QStringLiteral("8b-item-menu")) && ok;
            QTest::keyClick(window, Qt::Key_Escape);
            QTest::qWait(200);
            // The smallest item, then the largest: the unchecked one stays.
            for (const int row : {2, 0}) {
                QSignalSpy excluded(&model, &tarnwick::AppModel::scanFinished);
                model.neverClean(expandedRule, row);
                ok = waitFor(excluded) && ok;
            }
        }
        model.scanList()->setExpanded(expandedRule, false);
        flickable->setProperty("contentY", 0);
        QTest::qWait(300);

        // A row of one item, expanded, whose item is never to be cleaned: it folds with no gap.
        for (int row = 0; row < model.scanList()->rowCount(); ++row) {
            const QModelIndex at = model.scanList()->index(row);
            if (at.data(tarnwick::ScanListModel::ItemCountRole).toInt() != 1) continue;
            const QString rule = at.data(tarnwick::ScanListModel::RuleIDRole).toString();
            model.scanList()->setExpanded(rule, true);
            QSignalSpy excluded(&model, &tarnwick::AppModel::scanFinished);
            model.neverClean(rule, 0);
            ok = waitFor(excluded) && ok;
            QTest::qWait(400);
            ok = saveBoth(window, model, out, QStringLiteral("8d-row-folded-after-its-last-item")) && ok;
            break;
        }
    }

    QSignalSpy rescan(&model, &tarnwick::AppModel::scanFinished);
    // Grabbed before the event loop runs again, so the result cannot have been applied yet.
    model.scan();
    ok = save(window, out, QStringLiteral("2-dashboard-scanning")) && ok;
    ok = waitFor(rescan) && ok;
    QTest::qWait(1000);

    model.setIsDark(false);
    QTest::qWait(300);
    ok = save(window, out, QStringLiteral("3-dashboard-light")) && ok;
    model.setIsDark(true);

    // A dry run first: the ring and the status line say that nothing was removed.
    auto settings = model.settings();
    settings.dryRun = true;
    model.setSettings(settings);
    QTest::qWait(300);
    ok = saveBoth(window, model, out, QStringLiteral("3a-dashboard-dry-run-on")) && ok;
    root->setProperty("page", 1);
    QTest::qWait(300);
    if (auto* loader = window->findChild<QQuickItem*>(QStringLiteral("pageLoader"))) {
        auto* flickable = loader->property("item").value<QQuickItem*>()->property("contentItem").value<QQuickItem*>();
        flickable->setProperty("contentY", flickable->property("contentHeight").toReal() - flickable->height());
        QTest::qWait(300);
        ok = saveBoth(window, model, out, QStringLiteral("5d-settings-dry-run-on")) && ok;
    }
    root->setProperty("page", 0);
    QTest::qWait(300);
    // Back on the dashboard the focus returns to the switch focused last; these shots show the top.
    if (QQuickItem* focused = window->activeFocusItem()) focused->setFocus(false);
    if (auto* page = window->findChild<QQuickItem*>(QStringLiteral("dashboardPage")))
        page->property("contentItem").value<QQuickItem*>()->setProperty("contentY", 0);
    QTest::qWait(300);
    QSignalSpy dryRun(&model, &tarnwick::AppModel::cleanFinished);
    model.cleanSelected();
    ok = waitFor(dryRun) && ok;
    QTest::qWait(1200);
    ok = saveBoth(window, model, out, QStringLiteral("3b-dashboard-after-dry-run")) && ok;
    settings.dryRun = false;
    model.setSettings(settings);

    // Another clean (the command line's) holds the lock: the message says so, and goes with the
    // next scan.
    {
        std::string error;
        auto held = quillmere::store::CleanLock::tryAcquire(store.cleanLockFile(), &error);
        QSignalSpy refused(&model, &tarnwick::AppModel::cleanFinished);
        model.cleanSelected();
        ok = waitFor(refused) && held && ok;
        QTest::qWait(300);
        ok = saveBoth(window, model, out, QStringLiteral("6-message-another-clean-running")) && ok;
    }
    QSignalSpy rescanned(&model, &tarnwick::AppModel::scanFinished);
    model.scan();
    ok = waitFor(rescanned) && ok;
    QTest::qWait(1000);
    ok = save(window, out, QStringLiteral("6b-message-gone-after-rescan")) && ok;

    // Clean Now pressed from the keyboard: the focus rests on the gauge, which reads the result.
    if (auto* clean = window->findChild<QQuickItem*>(QStringLiteral("cleanButton"))) clean->forceActiveFocus(Qt::TabFocusReason);
    QSignalSpy cleaned(&model, &tarnwick::AppModel::cleanFinished);
    // Held before its first item: the clean's progress, items and bytes of the selection, Cancel.
    firstScanGate->close();
    QTest::keyClick(window, Qt::Key_Space);
    QTest::qWait(800);
    ok = saveBoth(window, model, out, QStringLiteral("4a-dashboard-clean-progress")) && ok;
    firstScanGate->open();
    ok = waitFor(cleaned) && ok;
    QTest::qWait(1200);
    ok = saveBoth(window, model, out, QStringLiteral("4-dashboard-after-clean")) && ok;

    root->setProperty("page", 1);
    QTest::qWait(300);
    ok = saveBoth(window, model, out, QStringLiteral("5-settings")) && ok;
    // Keyboard focus on the first stepper, after the navigation entries and the appearance switch.
    window->contentItem()->forceActiveFocus();
    tabs(4);
    ok = saveBoth(window, model, out, QStringLiteral("5b-settings-focus-stepper")) && ok;
    if (auto* loader = window->findChild<QQuickItem*>(QStringLiteral("pageLoader"))) {
        auto* settingsPage = loader->property("item").value<QQuickItem*>();
        auto* flickable = settingsPage ? settingsPage->property("contentItem").value<QQuickItem*>() : nullptr;
        if (flickable) {
            flickable->setProperty("contentY", flickable->property("contentHeight").toReal() - flickable->height());
            QTest::qWait(300);
            ok = saveBoth(window, model, out, QStringLiteral("5c-settings-exclusions-and-trash")) && ok;
            flickable->setProperty("contentY", 0);
        }
    }
    // The history of cleans, the one just made on top.
    root->setProperty("page", 2);
    QTest::qWait(500);
    ok = saveBoth(window, model, out, QStringLiteral("9-history")) && ok;
    window->hide();

    // A demo run that could not make its tree, over stored settings that cannot be read.
    const QString brokenFile = work.filePath(QStringLiteral("broken.ini"));
    QSettings(brokenFile, QSettings::IniFormat).setValue(QStringLiteral("settings"), QByteArray("[1,2,3]"));
    quillmere::store::PreferencesStore brokenStore(brokenFile);
    tarnwick::AppModel troubled({.env = tarnwick::emptyEnvironment(),
                                 .demoMode = true,
                                 .store = &brokenStore,
                                 .pickFolders = [] { return QStringList{}; },
                                 .demoProblem = "No such file or directory (/nonexistent/tmp/TarnwickDemo-1a2b3c4d)"});
    QSignalSpy troubledScan(&troubled, &tarnwick::AppModel::scanFinished);
    QQmlApplicationEngine troubledEngine;
    QQuickWindow* troubledWindow = tarnwick::loadAppWindow(troubledEngine, &troubled);
    if (!troubledWindow) return 1;
    ok = QTest::qWaitForWindowExposed(troubledWindow) && waitFor(troubledScan) && ok;
    QTest::qWait(1200);
    ok = save(troubledWindow, out, QStringLiteral("7-dashboard-problems")) && ok;
    return ok ? 0 : 1;
}
