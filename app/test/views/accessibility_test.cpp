// Every control driven the way a screen reader drives it: through the platform accessibility
// interface's actions (Press, Toggle, Increase). Each action reaches the model, the control then
// shows and reports what the model holds, and the next clean removes exactly what the controls say.

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <filesystem>
#include <memory>

#include "model/AppModel.h"
#include "model/RuleItemsModel.h"
#include "support/ModelWaits.h"
#include "support/SceneItems.h"
#include "support/TestTree.h"
#include "shell/QmlEngine.h"
#include "quillmere/CleanLock.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"

Q_IMPORT_QML_PLUGIN(TarnwickPlugin)

using tarnwick::AppModel;
using quillmere::store::PreferencesStore;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

enum Page { Dashboard = 0, Settings = 1, History = 2 };

// The window on a tree of two rules: "caches" with the items a and b, "logs" with the item l.
struct Fixture {
    TestTree tree;
    PreferencesStore store{tree.iniFile()};
    quillmere::store::History history{tree.root() / "history.jsonl"};
    std::unique_ptr<AppModel> model;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    QList<QUrl> opened;
    /// Holds the "caches" rule's scan while closed.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    Fixture() {
        tree.cache("caches/a", 40'000);
        tree.cache("caches/b", 70'000);
        tree.cache("logs/l", 30'000);
        model = std::make_unique<AppModel>(AppModel::Setup{
            .env = tree.environment(),
            .store = &store,
            .pickFolders = [this] { return QStringList{QString::fromStdString((tree.home() / "Games").string())}; },
            .rules = {folderRule("caches", "caches", {}, gate), folderRule("logs", "logs")},
            .history = &history,
            .openUrl = [this](const QUrl& url) {
                opened << url;
                return true;
            },
            .progressDelay = std::chrono::milliseconds(0)});
    }
    ~Fixture() { gate->open(); }

    bool open() {
        window = openAfterFirstScan(engine, *model);
        return window != nullptr;
    }

    // Lays the window out, so that rows a scan or a change has just made exist.
    void render() const { QVERIFY(!window->grabWindow().isNull()); }

    QList<QQuickItem*> named(const char* name) const {
        render();
        return itemsNamed(window, name);
    }
    // The control named `name` inside the item whose `property` is `value` (a row's rule, an
    // item's title, a navigation entry's title); nullptr when there is none.
    QQuickItem* within(const char* name, const char* property, const QString& value) const {
        for (QQuickItem* found : named(name))
            for (QQuickItem* up = found; up; up = up->parentItem())
                if (up->property(property).toString() == value) return found;
        return nullptr;
    }
    QQuickItem* ruleSwitch(const QString& ruleID) const { return within("ruleSwitch", "ruleID", ruleID); }
    QQuickItem* disclosure(const QString& ruleID) const { return within("disclosure", "ruleID", ruleID); }
    QQuickItem* itemCheck(const QString& title) const { return within("itemCheck", "title", title); }
    QQuickItem* navigation(const QString& title) const { return within("navButton", "title", title); }
    QQuickItem* first(const char* name) const {
        const auto found = named(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    int page() const { return window->findChild<QObject*>("rootView")->property("page").toInt(); }

    fs::path cache(const char* relative) const { return tree.home() / "Library" / relative; }
};

// The interface a screen reader reaches the control through. Without a platform accessibility
// bridge (the offscreen platform has none) Qt tells its controls that a screen reader is present
// only when asked to, and a control made after that stays unaware: ask again before each look.
QAccessibleInterface* accessible(QQuickItem* control) {
    QAccessible::setActive(true);
    return control ? QAccessible::queryAccessibleInterface(control) : nullptr;
}

// Runs `action` on the control as assistive technology does: it must be one the control offers.
void act(QQuickItem* control, const QString& action) {
    QVERIFY2(control, qPrintable(action + QStringLiteral(" on a control that is missing")));
    QAccessibleInterface* node = accessible(control);
    QVERIFY(node);
    QAccessibleActionInterface* actions = node->actionInterface();
    QVERIFY2(actions, qPrintable(node->text(QAccessible::Name) + QStringLiteral(" offers no actions")));
    QVERIFY2(actions->actionNames().contains(action),
             qPrintable(node->text(QAccessible::Name) + QStringLiteral(" does not offer ") + action + QStringLiteral(", only ") +
                        actions->actionNames().join(QStringLiteral(", "))));
    actions->doAction(action);
}

// Runs `action` and waits for the clean it starts, and the scan after it.
void actAndWaitForClean(AppModel& model, QQuickItem* control, const QString& action) {
    QSignalSpy cleaned(&model, &AppModel::cleanFinished);
    act(control, action);
    QVERIFY(!QTest::currentTestFailed() && emittedEventually(cleaned, 1, kWaitMs));
}

// The test stops at the first action that fails.
#define ACT(control, action)                      \
    do {                                          \
        act(control, action);                     \
        if (QTest::currentTestFailed()) return;   \
    } while (false)

bool reportedChecked(QQuickItem* control) {
    QAccessibleInterface* node = accessible(control);
    return node && node->state().checked;
}

QString name(QQuickItem* control) {
    QAccessibleInterface* node = accessible(control);
    return node ? node->text(QAccessible::Name) : QString();
}

// Every name in the window's accessibility tree, as a screen reader walks it.
QStringList treeNames(QQuickWindow* window) {
    QAccessible::setActive(true);
    QStringList names;
    QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(window)};
    while (!pending.isEmpty()) {
        QAccessibleInterface* node = pending.takeFirst();
        if (!node) continue;
        if (!node->state().invisible) names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i) pending << node->child(i);
    }
    return names;
}

// What is wrong with the accessibility tree of the window as a screen reader walks it: a node of a
// hidden item, a node without a name (but for the window's own frame and panes, an unnamed one of
// role unknown, label or static text included), and a control listing an action twice. Popups
// (menus) are walked too. `names` and `headings` collect what it read.
QStringList treeProblems(QQuickWindow* window, QStringList* names = nullptr, QStringList* headings = nullptr) {
    QAccessible::setActive(true);
    QStringList problems;
    QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(window->contentItem()),
                                         QAccessible::queryAccessibleInterface(window)};
    QSet<QAccessibleInterface*> seen;
    while (!pending.isEmpty()) {
        QAccessibleInterface* node = pending.takeFirst();
        if (!node || !node->isValid() || seen.contains(node)) continue;
        seen.insert(node);
        for (int i = 0; i < node->childCount(); ++i) pending << node->child(i);
        const QString name = node->text(QAccessible::Name);
        const QAccessible::Role role = node->role();
        auto* item = qobject_cast<QQuickItem*>(node->object());
        QString where;
        for (QQuickItem* up = item; up && where.size() < 200; up = up->parentItem())
            if (!up->objectName().isEmpty()) where += QLatin1Char('<') + up->objectName();
        const QString what = QStringLiteral("%1 \"%2\" (%3%4)").arg(QString::number(role, 16), name,
                                                                   item ? QString::fromLatin1(item->metaObject()->className()) : QString(), where);
        if (names) *names << name;
        if (headings && role == QAccessible::Heading) *headings << name;
        if (item && !item->isVisible()) problems << QStringLiteral("hidden: ") + what;
        const bool frame = role == QAccessible::Window || role == QAccessible::Client || role == QAccessible::Pane ||
                           role == QAccessible::ScrollBar || role == QAccessible::Grouping;
        if (name.isEmpty() && !frame) problems << QStringLiteral("unnamed: ") + what;
        if (QAccessibleActionInterface* actions = node->actionInterface()) {
            const QStringList offered = actions->actionNames();
            if (offered.size() != QSet<QString>(offered.begin(), offered.end()).size())
                problems << QStringLiteral("actions twice: ") + what + QLatin1Char(' ') + offered.join(QLatin1Char(','));
        }
    }
    return problems;
}

}  // namespace

// The names an element's Accessible attached object took, in order. Each change is what Qt sends a
// screen reader as a NameChanged event; without a platform bridge (offscreen) Qt sends no events,
// so the change that causes them is watched instead.
class NameRecorder : public QObject {
    Q_OBJECT

public:
    void watch(QQuickItem* item) {
        QVERIFY(item);
        for (QObject* child : item->children())
            if (QByteArray(child->metaObject()->className()) == "QQuickAccessibleAttached")
                QVERIFY(connect(child, SIGNAL(nameChanged()), this, SLOT(record())));
    }
    QStringList names;

private slots:
    void record() { names << sender()->property("name").toString(); }
};

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        QLocale::setDefault(QLocale::c());
    }

    // A switch or checkbox answers Toggle, and Press as a click would; both change the model.
    void checkAction_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("toggle") << QAccessibleActionInterface::toggleAction();
        QTest::newRow("press") << QAccessibleActionInterface::pressAction();
    }

    // A rule switched off by its switch's action is left out of the clean, and the switch keeps
    // following the model afterwards.
    void aRuleSwitchActionDecidesWhatIsCleaned_data() { checkAction_data(); }
    void aRuleSwitchActionDecidesWhatIsCleaned() {
        QFETCH(QString, action);
        Fixture f;
        QVERIFY(f.open());
        QQuickItem* caches = f.ruleSwitch(QStringLiteral("caches"));
        QVERIFY(caches);
        QVERIFY(reportedChecked(caches));

        ACT(caches, action);
        QVERIFY2(f.model->settings().disabledRules.contains("caches"), "the action must switch the rule off in the model");
        QVERIFY(f.store.loadSettings().settings.disabledRules.contains("caches"));
        caches = f.ruleSwitch(QStringLiteral("caches"));
        QVERIFY(!caches->property("checked").toBool());
        QVERIFY(!reportedChecked(caches));
        QVERIFY2(name(caches).endsWith(QStringLiteral("switch off")), qPrintable(name(caches)));

        actAndWaitForClean(*f.model, f.first("cleanButton"), QAccessibleActionInterface::pressAction());

        if (QTest::currentTestFailed()) return;
        QVERIFY2(fs::exists(f.cache("caches/a")) && fs::exists(f.cache("caches/b")), "a rule switched off is never cleaned");
        QVERIFY(!fs::exists(f.cache("logs/l")));

        // The switch still shows the model, whichever side changes it next.
        f.model->toggle(QStringLiteral("caches"));
        caches = f.ruleSwitch(QStringLiteral("caches"));
        QVERIFY(caches->property("checked").toBool());
        QVERIFY(reportedChecked(caches));
        ACT(caches, action);
        QVERIFY(f.model->settings().disabledRules.contains("caches"));
        QVERIFY(!f.ruleSwitch(QStringLiteral("caches"))->property("checked").toBool());
    }

    // An item unchecked by its checkbox's action is left out of the clean; its rule's other items
    // go.
    void anItemCheckboxActionDecidesWhatIsCleaned_data() { checkAction_data(); }
    void anItemCheckboxActionDecidesWhatIsCleaned() {
        QFETCH(QString, action);
        Fixture f;
        QVERIFY(f.open());
        ACT(f.disclosure(QStringLiteral("caches")), QAccessibleActionInterface::pressAction());
        const QString a = QStringLiteral("~/Library/caches/a");
        QQuickItem* box = f.itemCheck(a);
        QVERIFY2(box, "pressing the chevron shows the rule's items");
        QVERIFY(reportedChecked(box));

        ACT(box, action);
        QVERIFY2(f.model->itemSelection().unchecked().contains(f.cache("caches/a")), "the action must uncheck the item in the model");
        box = f.itemCheck(a);
        QVERIFY(!box->property("checked").toBool());
        QVERIFY(!reportedChecked(box));
        QVERIFY(f.itemCheck(QStringLiteral("~/Library/caches/b"))->property("checked").toBool());

        actAndWaitForClean(*f.model, f.first("cleanButton"), QAccessibleActionInterface::pressAction());

        if (QTest::currentTestFailed()) return;
        QVERIFY2(fs::exists(f.cache("caches/a")), "an unchecked item is never cleaned");
        QVERIFY(!fs::exists(f.cache("caches/b")));
        QVERIFY(!fs::exists(f.cache("logs/l")));

        // Checked again from the model, the box follows.
        f.model->scanList()->items(QStringLiteral("caches"))->setChecked(0, true);
        QVERIFY(reportedChecked(f.itemCheck(a)));
    }

    // The Trash switch's action turns the Trash on in the model and the store: the clean then moves
    // the items into the Trash instead of deleting them.
    void theTrashSwitchActionMovesTheCleanToTheTrash_data() { checkAction_data(); }
    void theTrashSwitchActionMovesTheCleanToTheTrash() {
        QFETCH(QString, action);
        Fixture f;
        QVERIFY(f.open());
        ACT(f.navigation(QStringLiteral("Settings")), QAccessibleActionInterface::pressAction());
        QCOMPARE(f.page(), int(Settings));
        QQuickItem* trash = f.first("useTrashSwitch");
        QVERIFY(trash);
        QVERIFY(!reportedChecked(trash));

        ACT(trash, action);
        QVERIFY2(f.model->settings().useTrash, "the action must turn the Trash on in the model");
        QVERIFY(f.store.loadSettings().settings.useTrash);
        QVERIFY(f.first("useTrashSwitch")->property("checked").toBool());
        QVERIFY(reportedChecked(f.first("useTrashSwitch")));

        ACT(f.navigation(QStringLiteral("Dashboard")), QAccessibleActionInterface::pressAction());
        QCOMPARE(f.page(), int(Dashboard));
        actAndWaitForClean(*f.model, f.first("cleanButton"), QAccessibleActionInterface::pressAction());
        if (QTest::currentTestFailed()) return;
        QVERIFY(f.model->lastWasTrash());
        QVERIFY(!fs::exists(f.cache("caches/a")));
        QVERIFY2(fs::exists(f.tree.home() / ".local/share/Trash/files/a"), "the item goes to the Trash, not away");

        // Turned off again from the model, the switch follows.
        auto settings = f.model->settings();
        settings.useTrash = false;
        f.model->setSettings(settings);
        ACT(f.navigation(QStringLiteral("Settings")), QAccessibleActionInterface::pressAction());
        QVERIFY(!reportedChecked(f.first("useTrashSwitch")));
    }

    // Press on every button of the dashboard does what a click does.
    void pressOnTheDashboardButtonsReachesTheModel() {
        Fixture f;
        QVERIFY(f.open());

        QQuickItem* appearance = f.first("appearanceSwitch");
        QCOMPARE(name(appearance), QStringLiteral("Use light appearance"));
        ACT(appearance, QAccessibleActionInterface::pressAction());
        QVERIFY(!f.model->isDark());
        QCOMPARE(name(appearance), QStringLiteral("Use dark appearance"));
        ACT(appearance, QAccessibleActionInterface::pressAction());
        QVERIFY(f.model->isDark());

        f.tree.cache("caches/c", 10'000);
        QSignalSpy scanned(f.model.get(), &AppModel::scanFinished);
        ACT(f.first("rescanButton"), QAccessibleActionInterface::pressAction());
        QVERIFY(emittedEventually(scanned, 1, kWaitMs));
        QCOMPARE(f.model->scans().front().items.size(), std::size_t(3));

        QQuickItem* chevron = f.disclosure(QStringLiteral("caches"));
        QCOMPARE(name(chevron), QStringLiteral("Show the items of Rule caches"));
        ACT(chevron, QAccessibleActionInterface::pressAction());
        QCOMPARE(f.named("itemRow").size(), 3);
        QCOMPARE(name(f.disclosure(QStringLiteral("caches"))), QStringLiteral("Hide the items of Rule caches"));

        // The item's menu and both its entries; each closes the menu.
        QQuickItem* more = f.within("itemMenuButton", "title", QStringLiteral("~/Library/caches/b"));
        QObject* menu = f.first("itemsPane")->findChild<QObject*>("itemMenu");
        QVERIFY(menu);
        ACT(more, QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(name(menu->findChild<QQuickItem*>("revealItem")), tarnwick::RuleItemsModel::revealLabel());
        ACT(menu->findChild<QQuickItem*>("revealItem"), QAccessibleActionInterface::pressAction());
        QCOMPARE(f.opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(f.cache("caches").string()))});
        QTRY_VERIFY(!menu->property("visible").toBool());

        ACT(more, QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(menu->property("opened").toBool());
        QSignalSpy rescanned(f.model.get(), &AppModel::scanFinished);
        ACT(menu->findChild<QQuickItem*>("neverCleanItem"), QAccessibleActionInterface::pressAction());
        QCOMPARE(f.model->settings().excludedPaths, std::vector<std::string>{"~/Library/caches/b"});
        QVERIFY(emittedEventually(rescanned, 1, kWaitMs));
        QTRY_VERIFY(!menu->property("visible").toBool());

        ACT(f.disclosure(QStringLiteral("caches")), QAccessibleActionInterface::pressAction());
        QCOMPARE(f.named("itemRow").size(), 0);

        actAndWaitForClean(*f.model, f.first("cleanButton"), QAccessibleActionInterface::pressAction());

        if (QTest::currentTestFailed()) return;
        QVERIFY(!fs::exists(f.cache("caches/a")));
        QVERIFY2(fs::exists(f.cache("caches/b")), "an item never to be cleaned stays");
        QVERIFY(!fs::exists(f.cache("logs/l")));
    }

    // Press on every button of the settings page does what a click does; the steppers answer
    // Increase and Decrease.
    void pressOnTheSettingsButtonsReachesTheModel() {
        Fixture f;
        auto settings = f.model->settings();
        settings.projectRoots = {"~/X"};
        settings.excludedPaths = {"~/Library/caches/a"};
        f.model->setSettings(settings);
        QVERIFY(f.open());
        ACT(f.navigation(QStringLiteral("Settings")), QAccessibleActionInterface::pressAction());
        QCOMPARE(f.page(), int(Settings));

        ACT(f.first("addFolder"), QAccessibleActionInterface::pressAction());
        QCOMPARE(f.model->settings().projectRoots, (std::vector<std::string>{"~/X", "~/Games"}));
        ACT(f.first("removeFolder"), QAccessibleActionInterface::pressAction());
        QCOMPARE(f.model->settings().projectRoots, std::vector<std::string>{"~/Games"});

        ACT(f.first("removeExclusion"), QAccessibleActionInterface::pressAction());
        QVERIFY(f.model->settings().excludedPaths.empty());
        QVERIFY(f.store.loadSettings().settings.excludedPaths.empty());

        const qint64 days = f.model->settings().unityProjectDays;
        ACT(f.first("stepper"), QAccessibleActionInterface::increaseAction());
        QCOMPARE(f.model->settings().unityProjectDays, days + 1);
        ACT(f.first("stepper"), QAccessibleActionInterface::decreaseAction());
        QCOMPARE(f.model->settings().unityProjectDays, days);

        QSignalSpy scanned(f.model.get(), &AppModel::scanFinished);
        ACT(f.first("applyRescan"), QAccessibleActionInterface::pressAction());
        QVERIFY(emittedEventually(scanned, 1, kWaitMs));

        ACT(f.navigation(QStringLiteral("Dashboard")), QAccessibleActionInterface::pressAction());
        QCOMPARE(f.page(), int(Dashboard));
    }

    // The status line, the last scan, the total, the disk's change and the message line are in the
    // tree; a change of the status and of the result reaches a screen reader as a name change; the
    // message leaves the tree with the next action.
    void statusTextsAreInTheTreeAndTheirChangesAreSent() {
        Fixture f;
        QVERIFY(f.open());
        f.render();
        const auto inTree = [&f](const QString& name) {
            const QStringList names = treeNames(f.window);
            return names.contains(name) ? QString() : name + QStringLiteral(" not among: ") + names.join(QStringLiteral(" | "));
        };
        const auto expectInTree = [&inTree](const QString& name) {
            const QString problem = inTree(name);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        };
        expectInTree(QStringLiteral("Ready"));
        expectInTree(f.model->lastScanText());
        QVERIFY(f.model->lastScanText().startsWith(QStringLiteral("Last scan: ")));

        NameRecorder status;
        status.watch(f.first("statusLine"));
        NameRecorder ring;
        ring.watch(f.first("ring"));
        QVERIFY(cleanAndWait(*f.model));
        f.render();
        QCOMPARE(status.names, (QStringList{QStringLiteral("Cleaning\u2026"), QStringLiteral("Done")}));
        QCOMPARE(ring.names.first(), QStringLiteral("Cleaning\u2026"));
        QCOMPARE(ring.names.last(), f.model->ringSummary());
        QVERIFY(f.model->ringSummary().startsWith(QStringLiteral("Recovered Space: ")));
        expectInTree(QStringLiteral("Done"));
        expectInTree(QStringLiteral("Total recovered: ") + f.model->lifetimeSavedText());
        if (!f.model->diskChangeText().isEmpty()) expectInTree(f.model->diskChangeText());

        std::string error;
        auto held = quillmere::store::CleanLock::tryAcquire(f.store.cleanLockFile(), &error);
        QVERIFY2(held, error.c_str());
        f.tree.cache("caches/c", 10'000);
        QVERIFY(scanAndWait(*f.model));
        QVERIFY(cleanAndWait(*f.model));
        held.reset();
        f.render();
        const QString busy = QStringLiteral("Another clean is running; nothing was removed. Try again when it has finished.");
        expectInTree(busy);
        QVERIFY(scanAndWait(*f.model));
        f.render();
        QVERIFY2(!inTree(busy).isEmpty(), "the message went with the next action");
    }

    // What a screen reader walks on each page: every node it reaches is shown, named (but for the
    // window's own frame and panes), offers each of its actions once; the settings page reads its
    // title, headings and notes; nothing hidden (Put Back before any clean) is in the tree.
    void theTreeHoldsWhatIsShownEachNodeNamedOnce() {
        Fixture f;
        QVERIFY(f.open());
        // Each page at rest, then the dashboard with a row's items shown and after a clean.
        for (const int step : {0, 1, 2, 3}) {
            const Page page = step == 1 ? Settings : Dashboard;
            f.window->findChild<QObject*>("rootView")->setProperty("page", int(page));
            if (step == 2) ACT(f.disclosure(QStringLiteral("caches")), QAccessibleActionInterface::pressAction());
            if (step == 3) QVERIFY(cleanAndWait(*f.model));
            f.render();
            QStringList names;
            QStringList headings;
            QStringList problems = treeProblems(f.window, &names, &headings);
            if (page == Settings) {
                for (const QString& expected : {QStringLiteral("Settings"), QStringLiteral("Age thresholds"), QStringLiteral("Unity project folders")})
                    if (!headings.contains(expected)) problems << QStringLiteral("missing heading: ") + expected;
                if (names.filter(QStringLiteral("Assets, scenes and settings are never touched")).isEmpty())
                    problems << QStringLiteral("missing: the note on project folders");
                if (!names.contains(QStringLiteral("~/Desktop"))) problems << QStringLiteral("missing: the folder ~/Desktop");
            }
            for (const QString& problem : problems) qWarning("%s", qPrintable(problem));
            QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 problems at step %2").arg(problems.size()).arg(step)));
        }
    }

    // The same walk through the window's other states: before the first scan with its progress
    // shown, an item's menu open, the history before and after a clean, the settings with an
    // exclusion, the dashboard after a clean to the Trash and after its Put Back, and a rescan in
    // progress.
    void theTreeStaysNamedInEveryState() {
        Fixture f;
        f.gate->close();
        f.window = tarnwick::loadAppWindow(f.engine, f.model.get());
        QVERIFY(f.window && QTest::qWaitForWindowExposed(f.window));
        QStringList problems;
        const auto look = [&](const char* state) {
            f.render();
            for (const QString& problem : treeProblems(f.window)) problems << QString::fromLatin1(state) + QStringLiteral(": ") + problem;
        };
        const auto setPage = [&](Page page) { f.window->findChild<QObject*>("rootView")->setProperty("page", int(page)); };

        QVERIFY(f.gate->reached(1, kWaitMs));
        QTRY_VERIFY(f.model->work()->shown());
        look("first scan in progress");
        QSignalSpy scanned(f.model.get(), &AppModel::scanFinished);
        f.gate->open();
        QVERIFY(emittedEventually(scanned, 1, kWaitMs));
        look("after the first scan");

        ACT(f.disclosure(QStringLiteral("caches")), QAccessibleActionInterface::pressAction());
        QObject* menu = f.first("itemsPane")->findChild<QObject*>("itemMenu");
        QVERIFY(menu);
        ACT(f.within("itemMenuButton", "title", QStringLiteral("~/Library/caches/b")), QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(menu->property("opened").toBool());
        look("an item's menu open");
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());

        setPage(History);
        look("history before any clean");
        auto settings = f.model->settings();
        settings.excludedPaths = {"~/Library/logs/l"};
        settings.useTrash = true;
        f.model->setSettings(settings);
        setPage(Settings);
        look("settings with an exclusion and the Trash on");
        setPage(Dashboard);
        QVERIFY(cleanAndWait(*f.model));
        QVERIFY(f.model->canPutBack());
        look("after a clean to the Trash");
        setPage(History);
        look("history after a clean");
        setPage(Dashboard);
        QSignalSpy putBack(f.model.get(), &AppModel::putBackFinished);
        f.model->putBack();
        QVERIFY(emittedEventually(putBack, 1, kWaitMs));
        look("after Put Back");

        // A dry run's notice.
        settings = f.model->settings();
        settings.dryRun = true;
        f.model->setSettings(settings);
        QVERIFY(scanAndWait(*f.model));
        look("a dry run");

        f.gate->close();
        QSignalSpy rescanned(f.model.get(), &AppModel::scanFinished);
        f.model->scan();
        QVERIFY(f.gate->reached(1, kWaitMs));
        QTRY_VERIFY(f.model->work()->shown());
        look("a rescan in progress");
        f.gate->open();
        QVERIFY(emittedEventually(rescanned, 1, kWaitMs));

        for (const QString& problem : problems) qWarning("%s", qPrintable(problem));
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 problems").arg(problems.size())));
    }

    // A control that is off for a click is off for a screen reader too: Press on Clean Now with
    // nothing selected cleans nothing, and a chevron without items expands nothing.
    void aDisabledControlIgnoresItsActions() {
        Fixture f;
        QVERIFY(f.open());
        f.model->toggle(QStringLiteral("caches"));
        f.model->toggle(QStringLiteral("logs"));
        QVERIFY(!f.model->canClean());
        QSignalSpy cleaned(f.model.get(), &AppModel::cleanFinished);
        QQuickItem* clean = f.first("cleanButton");
        QVERIFY(clean && !clean->isEnabled());
        accessible(clean)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCoreApplication::processEvents();  // a clean, had one started, would show in the phase at once
        QCOMPARE(cleaned.count(), 0);
        QVERIFY(f.model->phase() != AppModel::Cleaning);
        QVERIFY(fs::exists(f.cache("caches/a")) && fs::exists(f.cache("logs/l")));

        fs::remove(f.cache("logs/l"));
        QVERIFY(scanAndWait(*f.model));
        QQuickItem* empty = f.disclosure(QStringLiteral("logs"));
        QVERIFY(empty && !empty->isEnabled());
        accessible(empty)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(f.named("itemsPane").size(), 0);
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
