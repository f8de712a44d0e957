// Every screen loaded offscreen in each phase, dark and light, with no console warning; and the
// few places where the views write back into the model.

#include <QAccessible>
#include <QDir>
#include <QScreen>
#include <QSGRendererInterface>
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

// Drives the application's real QML window against synthetic file trees and checks what the views
// show and what they write back. `Fixture` joins a tree, a stored-settings file, a model and an
// engine. A test opens it, acts through clicks, keys or model calls, renders, then reads items
// back by object name. Gates hold a scan or a clean half way, so that the passing phases can be
// looked at. Rendering matters even where no value is compared, because a console warning fails
// the running test. Most checks find rows by position, so they rest on the order of the rules
// given to the model.
Q_IMPORT_QML_PLUGIN(TarnwickPlugin)

using tarnwick::AppModel;
using quillmere::store::PreferencesStore;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// One window on a synthetic tree: a rule held by `gate` while scanning, a runtime item that holds
// the clean at the tree's tool gate, a blocked rule and a plain one.
struct Fixture {
    // Members are built in this order and destroyed in reverse. The store needs the tree's ini
    // file, the model keeps a pointer to the store, and the engine's window is bound to the model,
    // so each one must outlive those declared after it.
    TestTree tree;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    PreferencesStore store{tree.iniFile()};
    std::unique_ptr<AppModel> model;
    QQmlApplicationEngine engine;
    // Null until `open()` or a test sets it. The helpers below use it without a check, so they may
    // be called only after a window has loaded. It is not deleted here.
    QQuickWindow* window = nullptr;

    Fixture() {
        tree.cache("caches/a", 40'000);
        tree.cache("caches/b", 70'000);
        tree.cache("held/c", 20'000);
        tree.cache("blocked/d", 30'000);
        tree.running->insert("com.unity3d.unityhub");
        ostrel::CleanItem runtime{tree.home() / "Library" / "runtime", 5'000'000, std::nullopt, std::string("rt-1")};
        // A subtitle as long as the catalogue's longest, which the row must still show with its count.
        auto caches = folderRule("caches", "caches");
        caches.subtitle = "Downloaded packages, npm metadata and editor caches";
        model = std::make_unique<AppModel>(AppModel::Setup{
            .env = tree.environment(),
            .store = &store,
            .pickFolders = [this] { return QStringList{QString::fromStdString(tree.home().string() + "/Games")}; },
            .rules = {caches, folderRule("held", "held", {}, gate),
                      folderRule("blocked", "blocked", {"com.unity3d.unityhub"}), itemRule("rt", {runtime})}});
    }

    // Runs before any member is destroyed. A failed check returns from the test at once and may
    // leave a gate closed; opening both lets work that still waits there go on, so that the
    // teardown does not wait for it.
    ~Fixture() {
        gate->open();
        tree.toolGate->open();
    }

    // Scans first and loads the window on the result, so the tests start from a finished scan.
    // Settings that the first frame should show have to be set before this call. False means that
    // no window came up.
    bool open() {
        window = openAfterFirstScan(engine, *model);
        return window != nullptr;
    }

    // Null when nothing carries the name, which tests also use to check that something is absent,
    // such as the dashboard page before it is made.
    QQuickItem* item(const char* name) const {
        const auto found = items(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    QList<QQuickItem*> items(const char* name) const {
        return itemsNamed(window, name);
    }
    // A missing item gives a text such as "<missing statusText>", so a comparison fails with the
    // name in its message instead of reading through a null pointer.
    QString text(const char* name) const {
        auto* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // 0 is the dashboard and 1 the settings. It only sets the property; callers render or click
    // afterwards, which lays the new page out.
    void setPage(int page) const {
        window->findChild<QObject*>("rootView")->setProperty("page", page);
    }
    // Lays the window out first: rows that a scan or a settings change has just added or removed
    // move the items below them only when the window is next polished, and a click at the old
    // place would miss.
    void click(QQuickItem* target) const {
        // A failed check here records the failure and leaves only this helper; the calling test
        // goes on with its next line. The same holds for `render()`.
        QVERIFY(target);
        render();
        reveal(target);
        // Taken after `reveal`, since scrolling moves the target. The scene's coordinates are the
        // window's, which is what the simulated click expects.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }
    // Scrolls the page that holds `target` until all of it shows, as a user would before clicking.
    void reveal(QQuickItem* target) const {
        // Starts at the parent and stops at the nearest scrolling ancestor. A target outside any
        // such area, like those in the sidebar, runs off the top of the loop and nothing moves.
        for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable")) continue;
            const qreal top = target->mapToItem(up, QPointF(0, 0)).y();
            // How far to scroll, with negative values moving up. In a view 500 high, a target 40
            // high at 480 gives 480 + 40 - 500 = 20; one at -30 gives -30; one at 100 is already
            // in full view and gives 0.
            const qreal shift = top < 0 ? top : std::max<qreal>(0, top + target->height() - up->height());
            if (shift != 0) {
                up->setProperty("contentY", up->property("contentY").toReal() + shift);
                // Draws once more so that whatever is laid out in answer to the scroll has settled
                // before the caller works out where to click.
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

// Turns an sRGB component in the range 0 to 1 into linear light, with a straight piece near black
// and a power curve above it. For example 0.5 becomes about 0.214. Luminance has to be summed from
// linear values.
double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The three weights add up to 1, so white gives 1 and black gives 0. Alpha is ignored, so a
// translucent colour must go through `composite` first.
double luminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// `over` painted with its opacity on the opaque `under`.
QColor composite(const QColor& over, const QColor& under) {
    // Plain blending per channel: white at opacity 0.6 over black gives 0.6 in each. The result is
    // opaque, so it can serve as the background of a further call.
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)), float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

// The text is blended onto its background before it is measured, as a translucent text colour is
// seen that way. White on black gives 1.05 / 0.05 = 21, and two equal colours give 1. Taking the
// larger over the smaller makes the result the same for light on dark and dark on light.
double contrast(const QColor& text, const QColor& background) {
    const double a = luminance(composite(text, background)) + 0.05;
    const double b = luminance(background) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

// Functions written in QML without types take and return QVariant, so the argument and the result
// must be passed as such for the call to match. If the call fails, the result stays empty and the
// colour comes out invalid, which the caller checks.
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
        // Has to come before any QML with controls is loaded, since the style cannot be changed
        // after that.
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        // Sizes and numbers are compared as text below, so their format must not follow the locale
        // of the machine.
        QLocale::setDefault(QLocale::c());
        // The settings page shows this version, and the test of the phases looks for it there.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    }

    // Set before each test rather than once, because Qt Test forgets the pattern when a test
    // function ends. It matches any text, so a binding error or a rendering problem fails the test
    // even if every comparison holds.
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
        QCoreApplication::processEvents();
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
        QCoreApplication::processEvents();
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
        // Six names in two schemes make twelve rows. "white" is not looked up in the palette: it
        // stands for the clean button's label and selects the capsule as the background.
        for (const char* function : {"primary", "secondary", "greenText", "blueText", "orangeText", "white"})
            for (const bool dark : {true, false})
                QTest::addRow("%s %s", function, dark ? "dark" : "light") << QString::fromLatin1(function) << dark;
    }

    // Needs no window. The palette is read through a small QML object, and the ratios are worked
    // out from its colours alone.
    void textColoursReachTheirContrast() {
        QFETCH(QString, function);
        QFETCH(bool, dark);
        QQmlEngine engine;
        tarnwick::prepareEngine(engine);
        QQmlComponent component(&engine);
        // The palette is a QML singleton without a C++ type at hand, so a property of a throwaway
        // object passes it out as a plain QObject.
        component.setData("import QtQuick\nimport Tarnwick as T\nQtObject { readonly property QtObject palette: T.Palette }", QUrl());
        // `create` hands the object over to the caller. The engine is declared earlier and so is
        // destroyed after it.
        std::unique_ptr<QObject> holder(component.create());
        QVERIFY2(holder, qPrintable(component.errorString()));
        auto* palette = holder->property("palette").value<QObject*>();
        QVERIFY(palette);
        const bool onCapsule = function == QLatin1String("white");
        // The byte array made from the name lasts until the end of this full expression, which
        // covers the call that uses its characters.
        const QColor text = onCapsule ? QColor(Qt::white) : paletteColour(palette, function.toLatin1().constData(), dark);
        QVERIFY(text.isValid());
        QList<std::pair<QString, QColor>> backgrounds;
        if (onCapsule) {
            // The capsule's ends are read as properties, with no scheme passed, so the dark and
            // the light row of "white" measure the same two colours.
            for (const char* end : {"cleanStart", "cleanEnd"})
                backgrounds.append({QLatin1String(end), palette->property(end).value<QColor>()});
        } else {
            QVariant pressed;
            QMetaObject::invokeMethod(palette, "controlFill", Q_RETURN_ARG(QVariant, pressed), Q_ARG(QVariant, dark), Q_ARG(QVariant, 2));
            for (const char* end : {"bgStart", "bgEnd"}) {
                const QColor page = paletteColour(palette, end, dark);
                backgrounds.append({QLatin1String(end), page});
                // Only the primary colour labels buttons, so it is measured on four backgrounds
                // and the other palette colours on two. The translucent fill is blended onto the
                // page colour first.
                if (function == QLatin1String("primary"))
                    backgrounds.append({QLatin1String(end) + QStringLiteral(" under a pressed button"), composite(pressed.value<QColor>(), page)});
            }
        }
        for (const auto& [name, background] : backgrounds) {
            QVERIFY(background.isValid());
            const double ratio = contrast(text, background);
            // On a background of luminance 0.01 the text needs at least 4.5 x 0.06 - 0.05 = 0.22.
            // The message gives the ratio reached, to two decimals.
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(function, name).arg(ratio, 0, 'f', 2)));
            // An information message does not count as a warning, so it passes the filter set in
            // `init` and leaves the ratios in the log even when all is well.
            qInfo("%s %s on %s: %.2f:1", qPrintable(function), dark ? "dark" : "light", qPrintable(name), ratio);
        }
    }

    // The forecast is small orange text: as drawn, with its edges smoothed, its strokes must still
    // read at 4.5:1 against the sidebar behind it, in both schemes.
    void theForecastReadsAtItsContrastOnScreen() {
        Fixture f;
        QVERIFY(f.open());
        QQuickItem* forecast = f.item("diskForecast");
        QVERIFY(forecast);
        forecast->setProperty("text", QStringLiteral("Disk full in about 9 days at this rate"));
        for (const bool dark : {true, false}) {
            f.model->setIsDark(dark);
            const QImage shot = f.window->grabWindow();
            QVERIFY(forecast->isVisible());
            const qreal ratio = shot.devicePixelRatio();
            const QRect area = QRectF(forecast->mapToScene(QPointF(0, 0)) * ratio, forecast->size() * ratio).toAlignedRect();
            // The background just left of the text, where no glyph reaches.
            const QColor background = shot.pixelColor(std::max(0, area.left() - 2), area.center().y());
            // The ink of the glyphs, strongest first; the text's core is the tenth of it that
            // reads best, which thin strokes at this size only just reach.
            std::vector<double> ink;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (const double c = contrast(shot.pixelColor(x, y), background); c > 1.2) ink.push_back(c);
            QVERIFY(ink.size() > 100);
            std::sort(ink.begin(), ink.end(), std::greater<>());
            const double core = ink.at(ink.size() / 10);
            QVERIFY2(core >= 4.5, qPrintable(QStringLiteral("%1 scheme: the forecast's core reads at %2:1")
                                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")).arg(core, 0, 'f', 2)));
        }
    }

    void emptyScanShowsAllCleanAndADisabledButton() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        // The only rule points at a folder that this test does not create, so the scan finds
        // nothing. Demo mode is on for the sake of the status text checked at the end.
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
        // The temporary settings object writes its file when it is destroyed at the end of this
        // statement, before the store is made on the same file.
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
        // The right edge of the text in window coordinates, against the sidebar's width.
        QVERIFY2(status->mapToScene(QPointF(status->width(), 0)).x() <= 220, "the status wraps inside the sidebar");
        // Staying inside the sidebar could also come from cutting the text off; more than one line
        // shows that it wrapped.
        QVERIFY(status->property("lineCount").toInt() > 1);
        QVERIFY(one("errorMessage")->isVisible());
        QVERIFY(one("errorMessage")->property("text").toString().endsWith(QStringLiteral("Open Settings and apply them to clean.")));
        QVERIFY(!one("cleanButton")->isEnabled());

        // Both pages are drawn once, because a control that wrote its starting value back would do
        // so when its page is loaded. The stored bytes are compared only after that.
        window->findChild<QObject*>("rootView")->setProperty("page", 1);
        QVERIFY(!window->grabWindow().isNull());
        window->findChild<QObject*>("rootView")->setProperty("page", 0);
        QVERIFY(!window->grabWindow().isNull());
        QCOMPARE(QSettings(tree.iniFile(), QSettings::IniFormat).value("settings"), QVariant(QByteArray("[1,2,3]")));
    }

    // A second store on the same file plays another process that adds to the total. The model must
    // go on showing its old figure until its window becomes active again.
    void comingToTheFrontReadsTheTotalAgain() {
        Fixture f;
        QVERIFY(f.open());
        // Another window has to take the activation first, otherwise asking for it below would
        // change nothing and no activation would be noticed.
        QWindow other;
        other.resize(100, 100);
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other, kWaitMs));
        PreferencesStore(f.tree.iniFile()).addToLifetimeSaved(123'000);
        // Shows that the write alone does not reach the model, so that the last comparison can be
        // put down to the activation.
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
        // The tip is made in answer to the hover event, so this polls instead of reading once.
        QTRY_VERIFY(row->property("tooltipPopup").value<QObject*>());
        auto* tip = row->property("tooltipPopup").value<QObject*>();
        QVERIFY(tip);
        QVERIFY(!tip->property("text").toString().isEmpty());
        // Shown directly rather than by waiting for the hover delay. `opened` turns true only when
        // any opening transition is over, so the geometry read below is final.
        tip->setProperty("visible", true);
        QTRY_VERIFY(tip->property("opened").toBool());
        f.render();
        const QRectF rowArea(row->mapToScene(QPointF(0, 0)), row->size());
        // A popup is not an item itself and cannot be mapped to the scene, so the place of its
        // content stands for it.
        auto* tipItem = tip->property("contentItem").value<QQuickItem*>();
        const QRectF tipArea(tipItem->mapToScene(QPointF(0, 0)), tipItem->size());
        // One pixel of slack on either side.
        QVERIFY2(tipArea.left() >= rowArea.left() - 1 && tipArea.right() <= rowArea.right() + 1,
                 qPrintable(QStringLiteral("tip %1..%2, row %3..%4").arg(tipArea.left()).arg(tipArea.right()).arg(rowArea.left()).arg(rowArea.right())));
        QVERIFY2(tipArea.top() >= rowArea.center().y(), "the tip opens below the row's middle, clear of the header");
    }

    // At the default width, with sparklines on the rows and a part of a rule chosen: every detail
    // line shows whole (its end says how many items go), the sparklines stand in one column and
    // the sizes end at one edge.
    void rowsKeepTheirFiguresInColumnsWithSparklines() {
        Fixture f;
        f.tree.cache("caches/a2", 10'000);
        QVERIFY(f.open());
        std::vector<quillmere::store::RuleTrend> trend;
        const auto now = std::chrono::system_clock::now();
        for (const auto& scan : f.model->scans()) {
            quillmere::store::RuleTrend rule{scan.id(), scan.bytes(), quillmere::store::Change{123'456'789, 7}, std::nullopt, {}};
            for (int day = 20; day >= 0; --day) rule.recent.push_back({now - std::chrono::hours(24) * day, scan.bytes() - day * 1000});
            trend.push_back(rule);
        }
        f.model->scanList()->setTrend(trend, now);
        const auto& caches = f.model->scans().front();
        f.model->itemSelection().setChecked(caches.items.front(), false);
        f.render();
        QCOMPARE(f.items("sparkline").size(), 4);
        QVERIFY2(f.items("detailLine").first()->property("text").toString().endsWith(QStringLiteral("2 of 3 items")),
                 qPrintable(f.items("detailLine").first()->property("text").toString()));
        for (QQuickItem* detail : f.items("detailLine"))
            QVERIFY2(!detail->property("truncated").toBool(), qPrintable(detail->property("text").toString() + QStringLiteral(" is cut off")));
        QList<qreal> lefts;
        QList<qreal> rights;
        for (QQuickItem* line : f.items("sparkline")) {
            if (!line->isVisible()) continue;
            lefts << std::round(line->mapToScene(QPointF(0, 0)).x());
        }
        for (QQuickItem* size : f.items("sizeText"))
            if (size->isVisible()) rights << std::round(size->mapToScene(QPointF(size->width(), 0)).x());
        QVERIFY(lefts.size() >= 3);
        QCOMPARE(QSet<qreal>(lefts.begin(), lefts.end()).size(), 1);
        QCOMPARE(QSet<qreal>(rights.begin(), rights.end()).size(), 1);
    }

    // "Save Plan…" stays where it was when the message of a saved plan appears below it.
    void savePlanKeepsItsPlaceWhenAPlanIsSaved() {
        Fixture f;
        QVERIFY(f.open());
        f.render();
        QQuickItem* button = f.item("savePlanButton");
        const auto centre = [button] { return button->mapToScene(QPointF(button->width() / 2, 0)).x(); };
        const qreal before = centre();
        QQuickItem* clean = f.item("cleanButton");
        QVERIFY2(std::abs(before - clean->mapToScene(QPointF(clean->width() / 2, 0)).x()) <= 1, "centred under the clean button");
        QVERIFY(f.model->savePlanTo(QString::fromStdString((f.tree.root() / "plan.json").string())));
        f.render();
        QVERIFY(f.item("planMessage")->isVisible());
        QCOMPARE(centre(), before);
    }

    // A row's tip follows the keyboard: it shows while the row's switch has the focus, goes when the
    // focus moves on to the next row, and does not open over the items that Return just showed.
    void aRowsTipFollowsTheKeyboard() {
        Fixture f;
        QVERIFY(f.open());
        f.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(f.window, kWaitMs));
        f.render();
        QQuickItem* first = f.items("row").first();
        const auto tipOf = [](QQuickItem* row) { return row->property("tooltipPopup").value<QObject*>(); };
        f.items("ruleSwitch").first()->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(tipOf(first) && tipOf(first)->property("opened").toBool(), kWaitMs);
        QTest::keyClick(f.window, Qt::Key_Tab);  // the row's chevron: still this row
        QVERIFY(tipOf(first)->property("visible").toBool());
        QTest::keyClick(f.window, Qt::Key_Tab);  // the next row's switch
        QCOMPARE(f.window->activeFocusItem(), f.items("ruleSwitch").at(1));
        QTRY_VERIFY_WITH_TIMEOUT(!tipOf(first)->property("visible").toBool(), kWaitMs);
        // Back, and again onwards: the tip shows and goes each time.
        QTest::keyClick(f.window, Qt::Key_Backtab);
        QTest::keyClick(f.window, Qt::Key_Backtab);
        QTRY_VERIFY_WITH_TIMEOUT(tipOf(first)->property("opened").toBool(), kWaitMs);
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTest::keyClick(f.window, Qt::Key_Return);  // the chevron shows the items below the row
        QTRY_VERIFY(f.items("row").first()->property("expanded").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!tipOf(first)->property("visible").toBool(), kWaitMs);
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTest::keyClick(f.window, Qt::Key_Tab);
        QVERIFY(!tipOf(first)->property("visible").toBool());
    }

    // A tip the pointer opened goes once the keyboard moves the focus, though the pointer rests on
    // its row (where a window at twice the scale put the row under a pointer left in place), and
    // comes back when the pointer moves again.
    void aPointersTipGoesWhenTheKeyboardMovesOn() {
        Fixture f;
        QVERIFY(f.open());
        f.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(f.window, kWaitMs));
        f.render();
        QQuickItem* first = f.items("row").first();
        const auto tipOf = [](QQuickItem* row) { return row->property("tooltipPopup").value<QObject*>(); };
        const QPoint over = first->mapToScene(QPointF(first->width() / 2, first->height() / 2)).toPoint();
        // From elsewhere first: Qt drops a move to where the pointer already is (an earlier test
        // may have left it there), and the row would not see the pointer arrive.
        QTest::mouseMove(f.window, QPoint(1, 1));
        QTest::mouseMove(f.window, over);
        QTRY_VERIFY_WITH_TIMEOUT(tipOf(first) && tipOf(first)->property("opened").toBool(), kWaitMs);
        f.items("ruleSwitch").at(1)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(!tipOf(first)->property("visible").toBool(), kWaitMs);
        QTest::mouseMove(f.window, over + QPoint(5, 0));
        QTRY_VERIFY_WITH_TIMEOUT(tipOf(first)->property("opened").toBool(), kWaitMs);
    }

    // Shift+F10 on an item opens its menu with the first entry highlighted, so that Return chooses it.
    void theItemMenuOpensByKeyboardOnItsFirstEntry() {
        Fixture f;
        QVERIFY(f.open());
        f.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(f.window, kWaitMs));
        f.model->scanList()->setExpanded(QStringLiteral("caches"), true);
        f.render();
        QQuickItem* list = f.item("itemsList");
        QVERIFY(list);
        list->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window, Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = f.item("itemsPane")->findChild<QObject*>("itemMenu");
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        const int current = menu->property("currentIndex").toInt();
        QVERIFY2(current >= 0, "an entry is highlighted");
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, current));
        QVERIFY(entry && entry->isEnabled());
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
            for (int i = 0; i < 10; ++i) {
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
        // A queue walked level by level: each node is taken from the front and its children are
        // added at the back. Interfaces can be null, for the window or for a child, and those are
        // skipped.
        QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(f.window)};
        while (!pending.isEmpty()) {
            QAccessibleInterface* node = pending.takeFirst();
            if (!node) continue;
            names << node->text(QAccessible::Name);
            for (int i = 0; i < node->childCount(); ++i) pending << node->child(i);
        }
        const auto& scans = f.model->scans();
        // The start that the spoken names of rows share: the rule's title and its size, formatted
        // by the model just as the view would have it.
        const auto head = [&scans, &f](std::size_t i) {
            return QString::fromStdString(scans.at(i).rule.title) + QStringLiteral(", ") + f.model->formatBytes(scans.at(i).bytes());
        };
        for (const QString& expected :
             {QStringLiteral("Cleanable Space: ") + f.model->selectedBytesText() + QStringLiteral(", Ready"),
              head(0) + QStringLiteral(", 2 items, switch on"),
              head(2) + QStringLiteral(", Unity Hub is open, skipped until closed, switch on"),
              QStringLiteral("Clean Now"), QStringLiteral("Rescan"), QStringLiteral("Dashboard"), QStringLiteral("Settings")})
            QVERIFY2(names.contains(expected), qPrintable(expected + QStringLiteral(" not among: ") + names.join(QStringLiteral(" | "))));
        // The switch holds for the whole process, so it is turned off again for the tests that
        // follow.
        QAccessible::setActive(false);
    }

    // A page starts keyboard focus on its first control; Tab from there walks every control of the
    // page once, in reading order, each showing its focus ring, then the window's own, and comes
    // back round to the first.
    void tabReachesEveryControlInOrder_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("expected");
        const QStringList shell{QStringLiteral("Dashboard"), QStringLiteral("Settings"), QStringLiteral("History"),
                                QStringLiteral("Use light appearance")};
        QTest::newRow("dashboard") << 0
                                   << QStringList{QStringLiteral("Rescan"),
                                                  QStringLiteral("Rule caches, "), QStringLiteral("Show the items of Rule caches"),
                                                  QStringLiteral("Rule held, "), QStringLiteral("Show the items of Rule held"),
                                                  QStringLiteral("Rule blocked, "), QStringLiteral("Show the items of Rule blocked"),
                                                  QStringLiteral("Rule rt, "), QStringLiteral("Show the items of Rule rt")} +
                                          shell + QStringList{QStringLiteral("Clean Now"), QStringLiteral("Save Plan…")};
        QTest::newRow("settings") << 1
                                  << QStringList{QStringLiteral("Unity projects unused for"),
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
                                                         QStringLiteral("Node Build Folders"),
                                                         QStringLiteral("Rust Build Folders"),
                                                         QStringLiteral("Flutter Build Folders"),
                                                         QStringLiteral("Swift Package Builds"),
                                                         QStringLiteral("CocoaPods Pods"),
                                                         QStringLiteral("Gradle Build Folders"),
                                                         QStringLiteral("Python Caches"),
                                                         QStringLiteral("Show in the system tray"),
                                                         QStringLiteral("Warn when free space is below"),
                                                         QStringLiteral("Apply & Rescan")} + shell;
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
            if (step > 0) QTest::keyClick(f.window, Qt::Key_Tab);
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
        // Set on a copy of the environment, so the outcome does not depend on the system the test
        // runs on.
        env.platform = ostrel::OperatingSystem::Linux;
        // The first rule borrows the identifier of the built-in one and comes with an item of
        // 5'000'000 bytes. The item shows that a size that was found is still neither displayed
        // nor counted.
        AppModel model({.env = env, .store = &store,
                        .rules = {itemRule(ostrel::Rules::xcodeDerivedData().id, {{tree.home() / "dd", 5'000'000, std::nullopt, std::nullopt}}),
                                  folderRule("caches", "caches")}});
        QQmlApplicationEngine engine;
        QQuickWindow* window = openAfterFirstScan(engine, model);
        QVERIFY(window);
        QVERIFY(!window->grabWindow().isNull());
        const QList<QQuickItem*> switches = itemsNamed(window, "ruleSwitch");
        // The unavailable row has a switch item too, only hidden, so the number of switches
        // matches the number of rules and the visibility is what tells them apart.
        QCOMPARE(switches.size(), 2);
        QVERIFY(!switches.at(0)->isVisible());
        QVERIFY(switches.at(1)->isVisible());
        QCOMPARE(itemsNamed(window, "detailLine").at(0)->property("text").toString(), QStringLiteral("Not available on Linux"));
        QVERIFY(!itemsNamed(window, "sizeText").at(0)->isVisible());
        // Only the second rule's bytes are selected, though the first rule is not switched off in
        // the settings.
        QCOMPARE(model.selectedBytes(), model.scans().at(1).bytes());
    }

    void shortcutsScanAndSwitchPages() {
        Fixture f;
        QVERIFY(f.open());
        f.window->requestActivate();
        // Shortcuts reach a window only while it is active.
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
        // Compares with the pointer taken before the clean, so the row must have survived the
        // rescan as the same item and not been built anew.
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
        // A disabled button cannot keep the focus, so the gauge takes it.
        QCOMPARE(f.window->activeFocusItem(), f.item("ring"));
        QVERIFY2(f.item("ring")->findChild<QQuickItem*>("focusRing")->isVisible(), "the gauge shows that it holds the focus");
        f.tree.cache("caches/newer", 10'000);
        // Something to clean turns up again, which enables the button; the focus must move back
        // without any key pressed.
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
        // The settings page may appear only after the event loop has run. The test for an empty
        // list comes first, so that `first()` is not called before there is a stepper.
        QTRY_VERIFY(!f.items("stepper").isEmpty() && f.window->activeFocusItem() == f.items("stepper").first());
        QTest::keyClick(f.window, Qt::Key_Escape);
        // Checked by name and not against `rescan`, so it holds whether or not the button is still
        // the same object.
        QTRY_VERIFY(f.window->activeFocusItem() && f.window->activeFocusItem()->objectName() == QLatin1String("rescanButton"));
    }

    // Keyboard focus starts in one place on the dashboard, Rescan at the head of the rules (never
    // Clean Now, which a stray key would press), with the gauge holding it while a scan runs: at
    // launch while the first scan runs and after it, back from the settings (which start on their
    // first control), and after a clean whose rescan took the control the focus was on.
    void focusStartsOnRescanAtLaunchFromTheSettingsAndAfterAClean() {
        Fixture f;
        f.gate->close();
        f.window = tarnwick::loadAppWindow(f.engine, f.model.get(), tarnwick::PageTiming::withWindow);
        QVERIFY(f.window);
        f.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(f.window, kWaitMs));
        QVERIFY(f.gate->reached(1, kWaitMs));
        QTRY_COMPARE(f.window->activeFocusItem(), f.item("ring"));
        QSignalSpy scanned(f.model.get(), &AppModel::scanFinished);
        f.gate->open();
        QVERIFY(emittedEventually(scanned, 1, kWaitMs));
        QTRY_COMPARE(f.window->activeFocusItem(), f.item("rescanButton"));
        QVERIFY(f.window->activeFocusItem()->property("visualFocus").toBool());

        QTest::keyClick(f.window, Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(!f.items("stepper").isEmpty() && f.window->activeFocusItem() == f.items("stepper").first());
        QTest::keyClick(f.window, Qt::Key_Escape);
        QTRY_COMPARE(f.window->activeFocusItem(), f.item("rescanButton"));

        // On an item of an expanded rule, which the clean removes with its row, leaving nothing to clean.
        f.model->toggle(QStringLiteral("rt"));
        f.model->scanList()->setExpanded(QStringLiteral("caches"), true);
        f.render();
        f.item("itemsList")->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(cleanAndWait(*f.model));
        f.render();
        QVERIFY(f.items("itemsList").isEmpty());
        QTRY_COMPARE(f.window->activeFocusItem(), f.item("rescanButton"));
        // A rescan by keyboard: the gauge holds the focus meanwhile, and gives it back.
        f.gate->close();
        QTest::keyClick(f.window, Qt::Key_Space);
        QTRY_COMPARE(f.window->activeFocusItem(), f.item("ring"));
        f.gate->open();
        QTRY_COMPARE(f.window->activeFocusItem(), f.item("rescanButton"));
    }

    // What the software renderer leaves on screen after Tab scrolled the page down the rule list
    // is what a fresh window draws at the same place: no row's text or size stays behind where
    // another row has moved in. The screen's pixels are compared (grabWindow draws a whole new frame
    // and would hide what a partial repaint left).
    void keyboardScrollingLeavesNoStalePixels() {
        const auto manyRules = [](TestTree& tree) {
            std::vector<ostrel::CleanRule> rules;
            for (int i = 0; i < 12; ++i) {
                const std::string id = "rule" + std::to_string(i);
                tree.cache(id + "/a", 40'000 + i * 9'000);
                if (i % 2) tree.cache(id + "/b", 10'000);
                rules.push_back(folderRule(id, id));
            }
            return rules;
        };
        struct Window {
            TestTree tree;
            PreferencesStore store{tree.iniFile()};
            std::unique_ptr<AppModel> model;
            QQmlApplicationEngine engine;
            QQuickWindow* window = nullptr;
        };
        const auto open = [&](Window& w) {
            w.model = std::make_unique<AppModel>(AppModel::Setup{.env = w.tree.environment(), .store = &w.store, .rules = manyRules(w.tree)});
            w.window = openAfterFirstScan(w.engine, *w.model);
            return w.window != nullptr;
        };
        // The pixels on screen once the window has drawn what it was last asked to.
        const auto onScreen = [](Window& w) {
            QQuickWindow* window = w.window;
            QQuickItem* ring = itemsNamed(window, "ring").value(0);
            // The gauge eases to its figure; the comparison waits for it to settle.
            if (!QTest::qWaitFor([&] { return ring->property("shown").toDouble() == w.model->progress(); }, kWaitMs)) return QImage();
            for (int frame = 0; frame < 3; ++frame) {
                QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
                window->update();
                if (!swapped.wait(kWaitMs)) return QImage();
            }
            return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        };

        Window scrolled;
        QVERIFY(open(scrolled));
        if (scrolled.window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
            QSKIP("the partial repaints to check are the software renderer's");
        scrolled.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scrolled.window, kWaitMs));
        auto* flickable = qobject_cast<QQuickItem*>(itemsNamed(scrolled.window, "dashboardPage").value(0)->property("contentItem").value<QObject*>());
        QVERIFY(flickable);
        QVERIFY(!onScreen(scrolled).isNull());
        const QList<QQuickItem*> switches = itemsNamed(scrolled.window, "ruleSwitch");
        switches.first()->forceActiveFocus(Qt::TabFocusReason);
        // Down the rows one Tab at a time, each drawn, as a user reads them.
        for (int i = 0; i < 2 * switches.size() - 4; ++i) {
            QTest::keyClick(scrolled.window, Qt::Key_Tab);
            QVERIFY(!onScreen(scrolled).isNull());
        }
        const qreal contentY = flickable->property("contentY").toReal();
        QVERIFY2(contentY > 100, "Tab scrolled the page down the list");
        // Focus leaves the page, so that no focus ring or tip is part of the comparison.
        itemsNamed(scrolled.window, "appearanceSwitch").value(0)->forceActiveFocus(Qt::TabFocusReason);
        const QImage after = onScreen(scrolled);

        Window fresh;
        QVERIFY(open(fresh));
        auto* freshFlickable = qobject_cast<QQuickItem*>(itemsNamed(fresh.window, "dashboardPage").value(0)->property("contentItem").value<QObject*>());
        QVERIFY(!onScreen(fresh).isNull());
        freshFlickable->setProperty("contentY", contentY);
        itemsNamed(fresh.window, "appearanceSwitch").value(0)->forceActiveFocus(Qt::TabFocusReason);
        const QImage expected = onScreen(fresh);

        QVERIFY(!after.isNull() && after.size() == expected.size());
        // The page only: the sidebar's clock and the header do not move.
        const QRectF page(flickable->mapToScene(QPointF(0, 0)), flickable->size());
        const QRect pixels = QRectF(page.topLeft() * after.devicePixelRatio(), page.size() * after.devicePixelRatio()).toAlignedRect();
        int differing = 0;
        QRect where;
        // The diagonal background is drawn in tiles where a part is repainted; its rounding may
        // differ by a shade, which nobody sees. Stale text differs by far more.
        constexpr int kShade = 3;
        for (int y = pixels.top(); y <= pixels.bottom() && y < after.height(); ++y)
            for (int x = pixels.left(); x <= pixels.right() && x < after.width(); ++x)
                if (const QRgb a = after.pixel(x, y), b = expected.pixel(x, y);
                    std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > kShade) {
                    ++differing;
                    where |= QRect(x, y, 1, 1);
                }
        if (differing) {
            after.save(QDir::temp().filePath(QStringLiteral("tarnwick-scrolled.png")));
            expected.save(QDir::temp().filePath(QStringLiteral("tarnwick-fresh.png")));
        }
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ in %2,%3 %4x%5 (saved to %6)")
                                                .arg(differing).arg(where.x()).arg(where.y()).arg(where.width()).arg(where.height())
                                                .arg(QDir::tempPath())));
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
        // A new store on the same file shows that the click was saved at once and not only kept in
        // the model.
        QVERIFY(PreferencesStore(f.tree.iniFile()).loadSettings().settings.dryRun);
        QVERIFY(f.item("dryRunSwitch")->property("checked").toBool());
        f.setPage(0);
        f.render();
        QCOMPARE(f.text("cleanButtonText"), QStringLiteral("Preview Clean"));
        QVERIFY(f.item("dryRunNotice")->isVisible());
        QCOMPARE(f.text("dryRunNotice"), f.model->dryRunNotice());
        QVERIFY(cleanAndWait(*f.model));
        // The clean ran to its end and the folder is still there, so the setting changed what
        // happens and not just the button's label.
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
                 QStringLiteral("Unity projects unused for <b>1 day</b>"));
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
        QCOMPARE(budgetLabels.size(), 13);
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

// Supplies `main`, with the application object the windows need. The class is declared in a source
// file and not in a header, so the generated meta-object code has to be included after it.
QTEST_MAIN(ViewsTest)
#include "views_test.moc"
