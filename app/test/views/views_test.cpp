// Every screen loaded offscreen in each phase, dark and light, with no console warning; and the
// few places where the views write back into the model.

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "model/AppModel.h"
#include "shell/QmlEngine.h"
#include "shell/Startup.h"
#include "support/TestTree.h"
#include "support/ModelWaits.h"
#include "support/SceneItems.h"
#include "ostrel/Rules.h"
#include "quillmere/PreferencesStore.h"

Q_IMPORT_QML_PLUGIN(TarnwickPlugin)

using tarnwick::AppModel;
using quillmere::store::PreferencesStore;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// One window on a synthetic tree: a rule held by `gate` while scanning, a runtime item that holds
// the clean at the tree's tool gate, a blocked rule and a plain one.
struct Fixture {
    TestTree tree;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    PreferencesStore store{tree.iniFile()};
    std::unique_ptr<AppModel> model;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;

    Fixture() {
        tree.cache("caches/a", 40'000);
        tree.cache("caches/b", 70'000);
        tree.cache("held/c", 20'000);
        tree.cache("blocked/d", 30'000);
        tree.running->insert("com.unity3d.unityhub");
        ostrel::CleanItem runtime{tree.home() / "Library" / "runtime", 5'000'000, std::nullopt, std::string("rt-1")};
        model = std::make_unique<AppModel>(AppModel::Setup{
            .env = tree.environment(),
            .store = &store,
            .pickFolders = [this] { return QStringList{QString::fromStdString(tree.home().string() + "/Games")}; },
            .rules = {folderRule("caches", "caches"), folderRule("held", "held", {}, gate),
                      folderRule("blocked", "blocked", {"com.unity3d.unityhub"}), itemRule("rt", {runtime})}});
    }

    ~Fixture() {
        gate->open();
        tree.toolGate->open();
    }

    bool open() {
        window = openAfterFirstScan(engine, *model);
        return window != nullptr;
    }

    QQuickItem* item(const char* name) const {
        const auto found = items(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    QList<QQuickItem*> items(const char* name) const {
        return itemsNamed(window, name);
    }
    QString text(const char* name) const {
        auto* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    void setPage(int page) const {
        window->findChild<QObject*>("rootView")->setProperty("page", page);
    }
    // Lays the window out first: rows that a scan or a settings change has just added or removed
    // move the items below them only when the window is next polished, and a click at the old
    // place would miss.
    void click(QQuickItem* target) const {
        QVERIFY(target);
        render();
        reveal(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }
    // Scrolls the page that holds `target` until all of it shows, as a user would before clicking.
    void reveal(QQuickItem* target) const {
        for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable")) continue;
            const qreal top = target->mapToItem(up, QPointF(0, 0)).y();
            const qreal shift = top < 0 ? top : std::max<qreal>(0, top + target->height() - up->height());
            if (shift != 0) {
                up->setProperty("contentY", up->property("contentY").toReal() + shift);
                render();
            }
            return;
        }
    }
    // Renders one frame; the scene graph reports problems while it syncs and draws.
    void render() const { QVERIFY(!window->grabWindow().isNull()); }
};

}  // namespace

namespace {

double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// `over` painted with its opacity on the opaque `under`.
QColor composite(const QColor& over, const QColor& under) {
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)), float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

double contrast(const QColor& text, const QColor& background) {
    const double a = luminance(composite(text, background)) + 0.05;
    const double b = luminance(background) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

QColor paletteColour(QObject* palette, const char* function, bool dark) {
    QVariant result;
    QMetaObject::invokeMethod(palette, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, dark));
    return result.value<QColor>();
}

}  // namespace

class ViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        QLocale::setDefault(QLocale::c());
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    }

    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void everyScreenInEveryPhase_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("page");
        QTest::newRow("dark dashboard") << true << 0;
        QTest::newRow("dark settings") << true << 1;
        QTest::newRow("light dashboard") << false << 0;
        QTest::newRow("light settings") << false << 1;
    }

    void everyScreenInEveryPhase() {
        QFETCH(bool, dark);
        QFETCH(int, page);
        Fixture f;
        f.model->setIsDark(dark);
        QVERIFY(f.open());
        f.setPage(page);
        const bool dashboard = page == 0;

        // idle after the first scan
        f.render();
        QCOMPARE(f.text("statusText"), QStringLiteral("Ready"));
        if (dashboard) {
            QCOMPARE(f.text("ringStatus"), QStringLiteral("Ready"));
            QCOMPARE(f.items("ruleSwitch").size(), 4);
            QVERIFY(f.item("cleanButton")->isEnabled());
            QCOMPARE(f.item("cleanButton")->opacity(), 1.0);
            QCOMPARE(f.items("detailLine").at(2)->property("text").toString(),
                     QStringLiteral("Unity Hub is open \u00b7 skipped until closed"));
        } else {
            // Every threshold setting of the catalogue has its row, in catalogue order.
            QStringList expected;
            for (const auto& rule : ostrel::Rules::all())
                if (rule.threshold && !expected.contains(QString::fromStdString(rule.threshold->label)))
                    expected << QString::fromStdString(rule.threshold->label);
            QCOMPARE(expected.size(), 19);
            // ... and after them the time bound of the tools' own commands.
            QCOMPARE(f.items("stepper").size(), expected.size() + 1);
            QVERIFY(f.items("daysLabel").last()->property("text").toString().startsWith(
                QStringLiteral("A tool's command may run for <b>120 seconds</b>")));
            for (int i = 0; i < expected.size(); ++i)
                QVERIFY2(f.items("daysLabel").at(i)->property("text").toString().startsWith(expected.at(i) + " <b>"),
                         qPrintable(expected.at(i)));
            QCOMPARE(f.items("removeFolder").size(), 2);
            QCOMPARE(f.text("appVersion"), QStringLiteral("Quillmere 1.2.3"));
        }

        // scanning
        f.gate->close();
        QSignalSpy scanned(f.model.get(), &AppModel::scanFinished);
        f.model->scan();
        QTest::qWait(20);
        f.render();
        QCOMPARE(f.text("statusText"), QStringLiteral("Scanning\u2026"));
        if (dashboard) {
            QCOMPARE(f.text("ringCaption"), QStringLiteral("Scanning\u2026"));
            QVERIFY(!f.item("cleanButton")->isEnabled());
            QCOMPARE(f.item("cleanButton")->opacity(), 0.45);
            QVERIFY(!f.item("rescanButton")->isEnabled());
            QVERIFY2(f.items("ruleSwitch").first()->isEnabled(), "switches stay usable while scanning");
        } else {
            QVERIFY2(f.item("applyRescan")->isEnabled(), "Apply & Rescan stays enabled");
        }
        f.gate->open();
        QVERIFY(scanned.wait(kWaitMs));

        // cleaning
        f.tree.toolGate->close();
        QSignalSpy cleaned(f.model.get(), &AppModel::cleanFinished);
        f.model->cleanSelected();
        QTest::qWait(20);
        f.render();
        QCOMPARE(f.text("statusText"), QStringLiteral("Cleaning\u2026"));
        if (dashboard) QCOMPARE(f.text("ringCaption"), QStringLiteral("Cleaning\u2026"));
        f.tree.toolGate->open();
        QVERIFY(cleaned.wait(kWaitMs));

        // done
        f.render();
        QCOMPARE(f.text("statusText"), QStringLiteral("Done"));
        if (dashboard) {
            QCOMPARE(f.text("ringCaption"), QStringLiteral("Recovered Space"));
            QCOMPARE(f.text("ringStatus"), QStringLiteral("Saved"));
            QCOMPARE(f.text("ringFigure"), f.model->freedBytesText());
        }

        // the other page and the other scheme, in the same phase
        f.setPage(1 - page);
        f.model->setIsDark(!dark);
        f.render();
    }

    // Every text colour of the palette against both ends of the background gradient of its scheme;
    // button labels (the primary colour) also on the fill of a pressed button; and the clean
    // button's white text on both ends of its capsule. The status word and the captions are below the large-text size, so all need 4.5:1.
    void textColoursReachTheirContrast_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<bool>("dark");
        for (const char* function : {"primary", "secondary", "greenText", "blueText", "orangeText", "white"})
            for (const bool dark : {true, false})
                QTest::addRow("%s %s", function, dark ? "dark" : "light") << QString::fromLatin1(function) << dark;
    }

    void textColoursReachTheirContrast() {
        QFETCH(QString, function);
        QFETCH(bool, dark);
        QQmlEngine engine;
        tarnwick::prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tarnwick as T\nQtObject { readonly property QtObject palette: T.Palette }", QUrl());
        std::unique_ptr<QObject> holder(component.create());
        QVERIFY2(holder, qPrintable(component.errorString()));
        auto* palette = holder->property("palette").value<QObject*>();
        QVERIFY(palette);
        const bool onCapsule = function == QLatin1String("white");
        const QColor text = onCapsule ? QColor(Qt::white) : paletteColour(palette, function.toLatin1().constData(), dark);
        QVERIFY(text.isValid());
        QList<std::pair<QString, QColor>> backgrounds;
        if (onCapsule) {
            for (const char* end : {"cleanStart", "cleanEnd"})
                backgrounds.append({QLatin1String(end), palette->property(end).value<QColor>()});
        } else {
            QVariant pressed;
            QMetaObject::invokeMethod(palette, "controlFill", Q_RETURN_ARG(QVariant, pressed), Q_ARG(QVariant, dark), Q_ARG(QVariant, 2));
            for (const char* end : {"bgStart", "bgEnd"}) {
                const QColor page = paletteColour(palette, end, dark);
                backgrounds.append({QLatin1String(end), page});
                if (function == QLatin1String("primary"))
                    backgrounds.append({QLatin1String(end) + QStringLiteral(" under a pressed button"), composite(pressed.value<QColor>(), page)});
            }
        }
        for (const auto& [name, background] : backgrounds) {
            QVERIFY(background.isValid());
            const double ratio = contrast(text, background);
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(function, name).arg(ratio, 0, 'f', 2)));
            qInfo("%s %s on %s: %.2f:1", qPrintable(function), dark ? "dark" : "light", qPrintable(name), ratio);
        }
    }

    void emptyScanShowsAllCleanAndADisabledButton() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        AppModel model({.env = tree.environment(), .demoMode = true, .store = &store, .rules = {folderRule("none", "none")}});
        QQmlApplicationEngine engine;
        QQuickWindow* window = openAfterFirstScan(engine, model);
        QVERIFY(window);
        QVERIFY(!window->grabWindow().isNull());
        const auto one = [window](const char* name) { return itemsNamed(window, name).value(0); };
        QCOMPARE(one("ringFigure")->property("text").toString(), QStringLiteral("0 MB"));
        QCOMPARE(one("ringStatus")->property("text").toString(), QStringLiteral("All clean"));
        QCOMPARE(one("cleanButton")->opacity(), 0.45);
        QCOMPARE(one("statusText")->property("text").toString(),
                 QStringLiteral("Ready (demo data)"));
    }

    // A demo run without its tree, over stored settings that cannot be read: the reason wraps in
    // the sidebar's status line, the notice shows above the list, Clean stays off, and showing the
    // pages writes nothing back over the stored bytes.
    void problemsAtStartShowAndLeaveTheStoreAlone() {
        TestTree tree;
        QSettings(tree.iniFile(), QSettings::IniFormat).setValue("settings", QByteArray("[1,2,3]"));
        PreferencesStore store(tree.iniFile());
        const std::string reason = "No such file or directory (/nonexistent/temporary/folder/TarnwickDemo-1a2b3c4d)";
        AppModel model({.env = tarnwick::emptyEnvironment(), .demoMode = true, .store = &store, .demoProblem = reason});
        QQmlApplicationEngine engine;
        QQuickWindow* window = openAfterFirstScan(engine, model);
        QVERIFY(window);
        QVERIFY(!window->grabWindow().isNull());
        const auto one = [window](const char* name) { return itemsNamed(window, name).value(0); };

        QQuickItem* status = one("statusText");
        QCOMPARE(status->property("text").toString(), QStringLiteral("Demo data could not be made: ") + QString::fromStdString(reason));
        QVERIFY2(status->mapToScene(QPointF(status->width(), 0)).x() <= 220, "the status wraps inside the sidebar");
        QVERIFY(status->property("lineCount").toInt() > 1);
        QVERIFY(one("errorMessage")->isVisible());
        QVERIFY(one("errorMessage")->property("text").toString().endsWith(QStringLiteral("Open Settings and apply them to clean.")));
        QVERIFY(!one("cleanButton")->isEnabled());

        window->findChild<QObject*>("rootView")->setProperty("page", 1);
        QVERIFY(!window->grabWindow().isNull());
        window->findChild<QObject*>("rootView")->setProperty("page", 0);
        QVERIFY(!window->grabWindow().isNull());
        QCOMPARE(QSettings(tree.iniFile(), QSettings::IniFormat).value("settings"), QVariant(QByteArray("[1,2,3]")));
    }

    void comingToTheFrontReadsTheTotalAgain() {
        Fixture f;
        QVERIFY(f.open());
        QWindow other;
        other.resize(100, 100);
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other, kWaitMs));
        PreferencesStore(f.tree.iniFile()).addToLifetimeSaved(123'000);
        QCOMPARE(f.model->lifetimeSaved(), 0);
        f.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(f.window, kWaitMs));
        QCOMPARE(f.model->lifetimeSaved(), 123'000);
    }

    // The tip of a row opens under that row, inside its width: not over the list's header, not
    // across the sidebar.
    void aRowsTooltipStaysWithItsRow() {
        Fixture f;
        QVERIFY(f.open());
        f.render();
        QQuickItem* row = f.items("row").first();
        QVERIFY2(!row->property("tooltipPopup").value<QObject*>(), "a tip is made when first wanted");
        QTest::mouseMove(f.window, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QTRY_VERIFY(row->property("tooltipPopup").value<QObject*>());
        auto* tip = row->property("tooltipPopup").value<QObject*>();
        QVERIFY(tip);
        QVERIFY(!tip->property("text").toString().isEmpty());
        tip->setProperty("visible", true);
        QTRY_VERIFY(tip->property("opened").toBool());
        f.render();
        const QRectF rowArea(row->mapToScene(QPointF(0, 0)), row->size());
        auto* tipItem = tip->property("contentItem").value<QQuickItem*>();
        const QRectF tipArea(tipItem->mapToScene(QPointF(0, 0)), tipItem->size());
        QVERIFY2(tipArea.left() >= rowArea.left() - 1 && tipArea.right() <= rowArea.right() + 1,
                 qPrintable(QStringLiteral("tip %1..%2, row %3..%4").arg(tipArea.left()).arg(tipArea.right()).arg(rowArea.left()).arg(rowArea.right())));
        QVERIFY2(tipArea.top() >= rowArea.center().y(), "the tip opens below the row's middle, clear of the header");
    }

    // The application opens its window before the page is made: the first frame has the sidebar,
    // the header and the status, and the page follows it without moving or repainting them. Then
    // the window is the one made at once: the same controls in the same places, in the same Tab
    // order, with the same names.
    void aPageMadeAfterTheFirstFrameEndsAsTheWindowMadeAtOnce() {
        QAccessible::setActive(true);
        struct Seen {
            QStringList tabOrder;
            QList<QRectF> places;
        };
        QList<Seen> seen;
        for (const auto timing : {tarnwick::PageTiming::withWindow, tarnwick::PageTiming::afterFirstFrame}) {
            const bool deferred = timing == tarnwick::PageTiming::afterFirstFrame;
            Fixture f;
            QVERIFY(scanAndWait(*f.model));
            f.window = tarnwick::loadAppWindow(f.engine, f.model.get(), timing);
            QVERIFY(f.window);
            QCOMPARE(f.window->property("pageReady").toBool(), !deferred);
            QCOMPARE(f.item("dashboardPage") == nullptr, deferred);
            QVERIFY2(f.item("statusLine") && f.item("appearanceSwitch"), "the sidebar and the header come first");
            const QImage firstFrame = f.window->grabWindow();
            QVERIFY(QTest::qWaitForWindowExposed(f.window));
            QTRY_VERIFY(f.window->property("pageReady").toBool());
            const QImage withPage = f.window->grabWindow();
            if (deferred) {
                // The sidebar (with the line beside it) and the header bar, in device pixels.
                const qreal ratio = withPage.devicePixelRatio();
                QQuickItem* appearance = f.item("appearanceSwitch");
                const int headerBottom = int(appearance->mapToScene(QPointF(0, appearance->height())).y() + 4);
                for (const QRect area : {QRect(0, 0, 221, f.window->height()), QRect(221, 0, f.window->width() - 221, headerBottom)}) {
                    const QRect pixels(area.topLeft() * ratio, area.size() * ratio);
                    QVERIFY2(firstFrame.copy(pixels) == withPage.copy(pixels),
                             qPrintable(QStringLiteral("the first frame differs from the full window in %1,%2 %3x%4")
                                            .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())));
                }
            }

            Seen now;
            for (const char* name : {"ring", "ruleSwitch", "rescanButton", "statusLine", "appearanceSwitch"})
                for (QQuickItem* item : f.items(name)) now.places << QRectF(item->mapToScene(QPointF(0, 0)), item->size());
            f.window->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(f.window));
            for (int i = 0; i < 9; ++i) {
                QTest::keyClick(f.window, Qt::Key_Tab);
                QQuickItem* focused = f.window->activeFocusItem();
                QAccessibleInterface* spoken = focused ? QAccessible::queryAccessibleInterface(focused) : nullptr;
                now.tabOrder << (focused ? focused->objectName() : QStringLiteral("<none>")) + QLatin1Char('/') +
                                    (spoken ? spoken->text(QAccessible::Name) : QString());
            }
            seen << now;
        }
        QCOMPARE(seen[1].places, seen[0].places);
        QCOMPARE(seen[1].tabOrder, seen[0].tabOrder);
        QVERIFY2(seen[0].tabOrder.filter(QStringLiteral("ruleSwitch/")).size() >= 2, qPrintable(seen[0].tabOrder.join(QLatin1Char(' '))));
    }

    // What a screen reader finds, read from the accessibility interfaces of the loaded window.
    void theAccessibilityTreeNamesTheRingAndTheRows() {
        QAccessible::setActive(true);
        Fixture f;
        QVERIFY(f.open());
        f.render();
        QStringList names;
        QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(f.window)};
        while (!pending.isEmpty()) {
            QAccessibleInterface* node = pending.takeFirst();
            if (!node) continue;
            names << node->text(QAccessible::Name);
            for (int i = 0; i < node->childCount(); ++i) pending << node->child(i);
        }
        const auto& scans = f.model->scans();
        const auto head = [&scans, &f](std::size_t i) {
            return QString::fromStdString(scans.at(i).rule.title) + QStringLiteral(", ") + f.model->formatBytes(scans.at(i).bytes());
        };
        for (const QString& expected :
             {QStringLiteral("Cleanable Space: ") + f.model->selectedBytesText() + QStringLiteral(", Ready"),
              head(0) + QStringLiteral(", 2 items, switch on"),
              head(2) + QStringLiteral(", Unity Hub is open, skipped until closed, switch on"),
              QStringLiteral("Clean Now"), QStringLiteral("Rescan"), QStringLiteral("Dashboard"), QStringLiteral("Settings")})
            QVERIFY2(names.contains(expected), qPrintable(expected + QStringLiteral(" not among: ") + names.join(QStringLiteral(" | "))));
        QAccessible::setActive(false);
    }

    // Tab from the window's start walks every control of the page once, in reading order, each
    // showing its focus ring, and comes back round to the first.
    void tabReachesEveryControlInOrder_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("expected");
        const QStringList shell{QStringLiteral("Dashboard"), QStringLiteral("Settings"), QStringLiteral("Use light appearance")};
        QTest::newRow("dashboard") << 0
                                   << shell + QStringList{QStringLiteral("Clean Now"), QStringLiteral("Save Plan…"), QStringLiteral("Rescan"),
                                                          QStringLiteral("Rule caches, "), QStringLiteral("Show the items of Rule caches"),
                                                          QStringLiteral("Rule held, "), QStringLiteral("Show the items of Rule held"),
                                                          QStringLiteral("Rule blocked, "), QStringLiteral("Show the items of Rule blocked"),
                                                          QStringLiteral("Rule rt, "), QStringLiteral("Show the items of Rule rt")};
        QTest::newRow("settings") << 1
                                  << shell + QStringList{QStringLiteral("Unity projects unused for"),
                                                         QStringLiteral("Xcode DerivedData older than"),
                                                         QStringLiteral("iOS Device Support older than"),
                                                         QStringLiteral("Device install cache older than"),
                                                         QStringLiteral("Log files older than"),
                                                         QStringLiteral("Montage leftovers older than"),
                                                         QStringLiteral("Gradle distributions unused for"),
                                                         QStringLiteral("Gradle version caches unused for"),
                                                         QStringLiteral("Package caches unused for"),
                                                         QStringLiteral("Cargo crates unused for"),
                                                         QStringLiteral("Docker build cache unused for"),
                                                         QStringLiteral("Downloaded models unused for"),
                                                         QStringLiteral("Node projects unchanged for"),
                                                         QStringLiteral("Rust projects unchanged for"),
                                                         QStringLiteral("Flutter projects unchanged for"),
                                                         QStringLiteral("Swift packages unchanged for"),
                                                         QStringLiteral("CocoaPods projects unchanged for"),
                                                         QStringLiteral("Gradle projects unchanged for"),
                                                         QStringLiteral("Python projects unchanged for"),
                                                         QStringLiteral("A tool's command may run for"),
                                                         QStringLiteral("Remove ~/X"), QStringLiteral("Remove ~/Desktop"),
                                                         QStringLiteral("Add Folder\u2026"),
                                                         QStringLiteral("Move to Trash instead of deleting"),
                                                         QStringLiteral("Dry run (show what would be removed)"),
                                                         QStringLiteral("Library Artifacts"),
                                                         QStringLiteral("Xcode DerivedData"),
                                                         QStringLiteral("Simulator Runtimes"),
                                                         QStringLiteral("Gradle Distributions"),
                                                         QStringLiteral("Gradle Version Caches"),
                                                         QStringLiteral("Unity Player Build Caches"),
                                                         QStringLiteral("Apply & Rescan")};
    }

    void tabReachesEveryControlInOrder() {
        QFETCH(int, page);
        QFETCH(QStringList, expected);
        QAccessible::setActive(true);
        Fixture f;
        auto settings = f.model->settings();
        settings.projectRoots = {"~/X", "~/Desktop"};
        f.model->setSettings(settings);
        QVERIFY(f.open());
        f.setPage(page);
        f.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(f.window, kWaitMs));
        f.render();

        QStringList walked;
        for (int step = 0; step <= expected.size(); ++step) {
            QTest::keyClick(f.window, Qt::Key_Tab);
            QQuickItem* focused = f.window->activeFocusItem();
            QVERIFY(focused);
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(focused);
            QVERIFY2(node, qPrintable(QStringLiteral("no accessible interface on %1 after %2")
                                          .arg(QString::fromLatin1(focused->metaObject()->className()), walked.join(QStringLiteral(" | ")))));
            const QString name = node->text(QAccessible::Name);
            walked << name;
            QVERIFY2(!node->text(QAccessible::Description).isEmpty(), qPrintable(name + QStringLiteral(" has no description")));
            QList<QQuickItem*> rings;
            collect(focused, QStringLiteral("focusRing"), rings);
            QVERIFY2(!rings.isEmpty() && rings.first()->isVisible(), qPrintable(name + QStringLiteral(" shows no focus ring")));
        }
        QCOMPARE(walked.size(), expected.size() + 1);
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(walked.at(i).startsWith(expected.at(i)),
                     qPrintable(QStringLiteral("step %1: %2 (walked: %3)").arg(i).arg(walked.at(i), walked.join(QStringLiteral(" | ")))));
        QCOMPARE(walked.last(), expected.first());
        QAccessible::setActive(false);
    }

    // Space and Return press a focused button and flip a focused switch; Up and Down step a
    // stepper, which a screen reader reads as a value within its range.
    void keysPressButtonsFlipSwitchesAndStepSteppers() {
        QAccessible::setActive(true);
        Fixture f;
        QVERIFY(f.open());
        f.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(f.window, kWaitMs));
        f.render();
        const auto focus = [&f](QQuickItem* item) {
            item->forceActiveFocus(Qt::TabFocusReason);
            QCOMPARE(f.window->activeFocusItem(), item);
        };

        const std::string first = f.model->scans().front().rule.id;
        focus(f.items("ruleSwitch").first());
        QTest::keyClick(f.window, Qt::Key_Space);
        QVERIFY(f.model->settings().disabledRules.contains(first));
        QTest::keyClick(f.window, Qt::Key_Return);
        QVERIFY(!f.model->settings().disabledRules.contains(first));
        QCOMPARE(f.items("ruleSwitch").first()->property("checked").toBool(), true);

        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            focus(f.item("rescanButton"));
            QSignalSpy scanned(f.model.get(), &AppModel::scanFinished);
            // Only the key starts a scan here; it may already be over when keyClick returns.
            QTest::keyClick(f.window, key);
            QVERIFY(emittedEventually(scanned, 1, kWaitMs));
        }

        f.setPage(1);
        f.render();
        QQuickItem* stepper = f.items("stepper").first();
        focus(stepper);
        const int days = f.model->settings().unityProjectDays;
        QTest::keyClick(f.window, Qt::Key_Up);
        QCOMPARE(f.model->settings().unityProjectDays, days + 1);
        QCOMPARE(f.window->activeFocusItem(), stepper);  // the row stays while its days change
        QTest::keyClick(f.window, Qt::Key_Down);
        QTest::keyClick(f.window, Qt::Key_Down);
        QCOMPARE(f.model->settings().unityProjectDays, days - 1);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(stepper);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::SpinBox);
        QVERIFY(node->valueInterface());
        QCOMPARE(node->valueInterface()->currentValue().toInt(), days - 1);
        QCOMPARE(node->valueInterface()->minimumValue().toInt(), 1);
        QCOMPARE(node->valueInterface()->maximumValue().toInt(), 365);

        focus(f.item("addFolder"));
        QTest::keyClick(f.window, Qt::Key_Return);
        QCOMPARE(f.model->settings().projectRoots.back(), std::string("~/Games"));
        focus(f.item("applyRescan"));
        QSignalSpy applied(f.model.get(), &AppModel::scanFinished);
        QTest::keyClick(f.window, Qt::Key_Space);
        QVERIFY(emittedEventually(applied, 1, kWaitMs));
        QAccessible::setActive(false);
    }

    // On Linux the Xcode rules have no tools to clean: the row says so, dimmed, without a switch
    // that Tab could reach.
    void anUnavailableRuleShowsWithoutASwitch() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        auto env = tree.environment();
        env.platform = ostrel::OperatingSystem::Linux;
        AppModel model({.env = env, .store = &store,
                        .rules = {itemRule(ostrel::Rules::xcodeDerivedData().id, {{tree.home() / "dd", 5'000'000, std::nullopt, std::nullopt}}),
                                  folderRule("caches", "caches")}});
        QQmlApplicationEngine engine;
        QQuickWindow* window = openAfterFirstScan(engine, model);
        QVERIFY(window);
        QVERIFY(!window->grabWindow().isNull());
        const QList<QQuickItem*> switches = itemsNamed(window, "ruleSwitch");
        QCOMPARE(switches.size(), 2);
        QVERIFY(!switches.at(0)->isVisible());
        QVERIFY(switches.at(1)->isVisible());
        QCOMPARE(itemsNamed(window, "detailLine").at(0)->property("text").toString(), QStringLiteral("Not available on Linux"));
        QVERIFY(!itemsNamed(window, "sizeText").at(0)->isVisible());
        QCOMPARE(model.selectedBytes(), model.scans().at(1).bytes());
    }

    void shortcutsScanAndSwitchPages() {
        Fixture f;
        QVERIFY(f.open());
        f.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(f.window, kWaitMs));
        QObject* root = f.window->findChild<QObject*>("rootView");
        QTest::keyClick(f.window, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(root->property("page").toInt(), 1);
        QTest::keyClick(f.window, Qt::Key_Escape);
        QCOMPARE(root->property("page").toInt(), 0);
        QSignalSpy scanned(f.model.get(), &AppModel::scanFinished);
        QTest::keyClick(f.window, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(emittedEventually(scanned, 1, kWaitMs));
    }

    // Keyboard focus stays where the user was: on a row's switch through a clean and its rescan; on
    // the gauge while Clean Now cannot take it and back on Clean Now once it can; and across Ctrl+,
    // and Escape, back on the control it left.
    void focusStaysWhereTheUserWas() {
        Fixture f;
        QVERIFY(f.open());
        f.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(f.window, kWaitMs));
        f.render();

        QQuickItem* lastSwitch = f.items("ruleSwitch").last();
        lastSwitch->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(cleanAndWait(*f.model));
        f.render();
        QCOMPARE(f.window->activeFocusItem(), lastSwitch);

        // Clean Now pressed by keyboard with nothing left to clean after it.
        f.model->toggle(QStringLiteral("rt"));
        f.tree.cache("caches/new", 10'000);
        QVERIFY(scanAndWait(*f.model));
        f.render();
        QQuickItem* clean = f.item("cleanButton");
        QVERIFY(clean->isEnabled());
        clean->forceActiveFocus(Qt::TabFocusReason);
        QSignalSpy cleaned(f.model.get(), &AppModel::cleanFinished);
        QTest::keyClick(f.window, Qt::Key_Space);
        QVERIFY(emittedEventually(cleaned, 1, kWaitMs));
        f.render();
        QVERIFY(!clean->isEnabled());
        QCOMPARE(f.window->activeFocusItem(), f.item("ring"));
        QVERIFY2(f.item("ring")->findChild<QQuickItem*>("focusRing")->isVisible(), "the gauge shows that it holds the focus");
        f.tree.cache("caches/newer", 10'000);
        QVERIFY(scanAndWait(*f.model));
        QCOMPARE(f.window->activeFocusItem(), clean);

        // Rescan by keyboard is disabled while its scan runs and has the focus again afterwards.
        QQuickItem* rescan = f.item("rescanButton");
        rescan->forceActiveFocus(Qt::TabFocusReason);
        QSignalSpy rescanned(f.model.get(), &AppModel::scanFinished);
        QTest::keyClick(f.window, Qt::Key_Return);
        QVERIFY(emittedEventually(rescanned, 1, kWaitMs));
        QCOMPARE(f.window->activeFocusItem(), rescan);
        QTest::keyClick(f.window, Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(!f.items("stepper").isEmpty() && f.window->activeFocusItem() == f.items("stepper").first());
        QTest::keyClick(f.window, Qt::Key_Escape);
        QTRY_VERIFY(f.window->activeFocusItem() && f.window->activeFocusItem()->objectName() == QLatin1String("rescanButton"));
    }

    // The dry-run switch on the settings page writes the setting; the dashboard then says "Preview
    // Clean" with the notice beside it, before anything runs.
    void theDryRunSwitchTurnsCleanIntoAPreview() {
        Fixture f;
        QVERIFY(f.open());
        QCOMPARE(f.text("cleanButtonText"), QStringLiteral("Clean Now"));
        QVERIFY(!f.item("dryRunNotice")->isVisible());
        f.setPage(1);
        f.click(f.item("dryRunSwitch"));
        QVERIFY(f.model->settings().dryRun);
        QVERIFY(PreferencesStore(f.tree.iniFile()).loadSettings().settings.dryRun);
        QVERIFY(f.item("dryRunSwitch")->property("checked").toBool());
        f.setPage(0);
        f.render();
        QCOMPARE(f.text("cleanButtonText"), QStringLiteral("Preview Clean"));
        QVERIFY(f.item("dryRunNotice")->isVisible());
        QCOMPARE(f.text("dryRunNotice"), f.model->dryRunNotice());
        QVERIFY(cleanAndWait(*f.model));
        QVERIFY(fs::exists(f.tree.home() / "Library/caches/a"));
    }

    void controlsWriteThroughTheModel() {
        Fixture f;
        QVERIFY(f.open());

        // A row's switch toggles its rule and the switch follows the settings.
        QSignalSpy settingsChanged(f.model.get(), &AppModel::settingsChanged);
        auto* firstSwitch = f.items("ruleSwitch").first();
        f.click(firstSwitch);
        QVERIFY(!f.model->settings().isEnabled(f.model->scans().front().rule));
        QCOMPARE(firstSwitch->property("checked").toBool(), false);
        f.click(firstSwitch);
        QVERIFY(f.model->settings().isEnabled(f.model->scans().front().rule));
        QCOMPARE(settingsChanged.count(), 2);

        // The appearance switch flips the scheme only.
        f.click(f.item("appearanceSwitch"));
        QVERIFY(!f.model->isDark());

        // Steppers write one field back through the settings value and stop at the range's ends.
        f.setPage(1);
        f.render();
        auto settings = f.model->settings();
        settings.unityProjectDays = 1;
        settings.packageCacheDays = 365;
        settings.ownerCommandSeconds = 3600;
        settings.projectRoots = {"~/X", "~/Desktop", "~/X"};
        f.model->setSettings(settings);
        const auto rowOf = [&](const QString& label) {
            const auto labels = f.items("daysLabel");
            for (int i = 0; i < labels.size(); ++i)
                if (labels.at(i)->property("text").toString().startsWith(label)) return i;
            return -1;
        };
        QCOMPARE(f.items("daysLabel").first()->property("text").toString(),
                 QStringLiteral("Unity projects unused for <b>1 days</b>"));
        QVERIFY(!f.items("stepDown").first()->isEnabled());
        const int packages = rowOf(QStringLiteral("Package caches unused for"));
        QVERIFY(packages >= 0);
        QVERIFY(!f.items("stepUp").at(packages)->isEnabled());
        // The seconds a tool's command may run stop at an hour.
        const int seconds = rowOf(QStringLiteral("A tool's command may run for"));
        QVERIFY(seconds >= 0);
        QVERIFY(!f.items("stepUp").at(seconds)->isEnabled());
        f.click(f.items("stepDown").at(seconds));
        QCOMPARE(f.model->settings().ownerCommandSeconds, 3599);
        f.click(f.items("stepUp").first());
        QCOMPARE(f.model->settings().unityProjectDays, 2);
        QCOMPARE(PreferencesStore(f.tree.iniFile()).loadSettings().settings.unityProjectDays, 2);
        QCOMPARE(f.model->settings().largeFileMB, ostrel::CleanerSettings().largeFileMB);
        f.click(f.items("stepDown").at(packages));
        QCOMPARE(f.model->settings().packageCacheDays, 364);
        // A threshold that only the command line could set before has its row and is stored.
        const int gradle = rowOf(QStringLiteral("Gradle distributions"));
        QVERIFY(gradle >= 0);
        f.click(f.items("stepUp").at(gradle));
        QCOMPARE(PreferencesStore(f.tree.iniFile()).loadSettings().settings.gradleWrapperDays,
                 ostrel::CleanerSettings().gradleWrapperDays + 1);

        // A budget row steps whole gigabytes, stored at once; down to 0 removes the budget. Its
        // steppers come after every row of days and seconds.
        const int thresholds = f.items("daysLabel").size();
        const auto budgetLabels = f.items("budgetLabel");
        QCOMPARE(budgetLabels.size(), 6);
        QCOMPARE(budgetLabels.first()->property("text").toString(),
                 QStringLiteral("Library Artifacts <b>no budget</b>"));
        f.click(f.items("stepUp").at(thresholds));
        QCOMPARE(f.model->settings().budgetFor("unity.bee"), std::optional<std::int64_t>(1'000'000'000));
        QCOMPARE(PreferencesStore(f.tree.iniFile()).loadSettings().settings.budgets,
                 (std::map<std::string, std::int64_t>{{"unity.bee", 1'000'000'000}}));
        f.render();
        QCOMPARE(f.items("budgetLabel").first()->property("text").toString(),
                 QStringLiteral("Library Artifacts <b>at most 1 GB</b>"));
        f.click(f.items("stepDown").at(thresholds));
        QVERIFY(f.model->settings().budgets.empty());

        // Removing a folder listed twice removes both; adding goes through the picker seam.
        f.render();
        f.click(f.items("removeFolder").first());
        QCOMPARE(f.model->settings().projectRoots, (std::vector<std::string>{"~/Desktop"}));
        f.click(f.item("addFolder"));
        QCOMPARE(f.model->settings().projectRoots, (std::vector<std::string>{"~/Desktop", "~/Games"}));
        QCOMPARE(f.model->phase(), AppModel::Idle);

        // "Apply & Rescan" scans and leaves the page shown. The click itself runs the event loop
        // once, which may already deliver the result.
        QSignalSpy scanned(f.model.get(), &AppModel::scanFinished);
        f.click(f.item("applyRescan"));
        QVERIFY(emittedEventually(scanned, 1, kWaitMs));
        QVERIFY(f.item("applyRescan"));
    }
};

QTEST_MAIN(ViewsTest)
#include "views_test.moc"
