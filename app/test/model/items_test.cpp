// The items of a row: their texts, checking and unchecking them for the next clean, showing one in
// the file manager, never cleaning one again, and the expanded row in the window, which builds
// delegates only for what is in view. Then what a clean's done state says: the disk's real change
// and what went to the Trash, which the lifetime total never counts.

#include <sys/mount.h>

#include <QQmlApplicationEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <chrono>
#include <filesystem>

#include "model/AppModel.h"
#include "model/RuleItemsModel.h"
#include "text/DisplayText.h"
#include "model/ScanListModel.h"
#include "support/TestTree.h"
#include "support/ModelWaits.h"
#include "support/SceneItems.h"
#include "ostrel/Volumes.h"
#include "quillmere/PreferencesStore.h"

Q_IMPORT_QML_PLUGIN(TarnwickPlugin)

using tarnwick::AppModel;
using tarnwick::RuleItemsModel;
using tarnwick::ScanListModel;
using quillmere::store::PreferencesStore;
using namespace tarnwick::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

QVariant role(RuleItemsModel* items, int row, RuleItemsModel::Role role) { return items->data(items->index(row), role); }

int rowOf(const ScanListModel* rows, const QString& ruleID) {
    for (int i = 0; i < rows->rowCount(); ++i)
        if (rows->data(rows->index(i), ScanListModel::RuleIDRole).toString() == ruleID) return i;
    return -1;
}

QString rowSize(const AppModel& model, const QString& ruleID) {
    auto* rows = const_cast<AppModel&>(model).scanList();
    return rows->data(rows->index(rowOf(rows, ruleID)), ScanListModel::SizeTextRole).toString();
}

QString rowDetail(const AppModel& model, const QString& ruleID) {
    auto* rows = const_cast<AppModel&>(model).scanList();
    return rows->data(rows->index(rowOf(rows, ruleID)), ScanListModel::DetailRole).toString();
}

QString rowSpoken(const AppModel& model, const QString& ruleID) {
    auto* rows = const_cast<AppModel&>(model).scanList();
    return rows->data(rows->index(rowOf(rows, ruleID)), ScanListModel::SpokenRole).toString();
}

void setAge(const fs::path& path, ostrel::TimePoint now, std::chrono::seconds age) {
    fs::last_write_time(path, std::chrono::file_clock::from_sys(now - age));
}

// Visible items only: a ListView keeps reused delegates it has hidden.
int visibleNamed(QQuickWindow* window, const char* name) {
    int n = 0;
    for (QQuickItem* item : itemsNamed(window, name)) n += item->isVisible() ? 1 : 0;
    return n;
}

// A tmpfs mounted for the life of the value; `ok` is false where mounting is not allowed.
struct TmpfsMount {
    explicit TmpfsMount(const fs::path& at) : path(at) {
        fs::create_directories(at);
        ok = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16m,mode=0755") == 0;
    }
    ~TmpfsMount() {
        if (ok) ::umount2(path.c_str(), MNT_DETACH);
    }
    fs::path path;
    bool ok = false;
};

}  // namespace

class ItemsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        QLocale::setDefault(QLocale::c());
    }

    void agesReadLikeSpeech_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        const qint64 day = 86400;
        QTest::newRow("now") << qint64(0) << QStringLiteral("just now");
        QTest::newRow("a clock set back") << qint64(-3600) << QStringLiteral("just now");
        QTest::newRow("59 s") << qint64(59) << QStringLiteral("just now");
        QTest::newRow("1 min") << qint64(60) << QStringLiteral("1 minute ago");
        QTest::newRow("5 min") << qint64(300) << QStringLiteral("5 minutes ago");
        QTest::newRow("1 h") << qint64(3600) << QStringLiteral("1 hour ago");
        QTest::newRow("23 h") << qint64(23 * 3600) << QStringLiteral("23 hours ago");
        QTest::newRow("1 day") << day << QStringLiteral("1 day ago");
        QTest::newRow("13 days") << 13 * day << QStringLiteral("13 days ago");
        QTest::newRow("14 days") << 14 * day << QStringLiteral("2 weeks ago");
        QTest::newRow("21 days") << 21 * day << QStringLiteral("3 weeks ago");
        QTest::newRow("60 days") << 60 * day << QStringLiteral("2 months ago");
        QTest::newRow("364 days") << 364 * day << QStringLiteral("12 months ago");
        QTest::newRow("400 days") << 400 * day << QStringLiteral("1 year ago");
        QTest::newRow("800 days") << 800 * day << QStringLiteral("2 years ago");
    }

    void agesReadLikeSpeech() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        const auto now = std::chrono::system_clock::now();
        QCOMPARE(tarnwick::text::age(now - std::chrono::seconds(seconds), now), text);
        QCOMPARE(tarnwick::text::age(std::nullopt, now), QString());
    }

    // Each role of a folder item and of a simulator runtime, which is a name and no place on disk.
    void theRolesDescribeEachItem() {
        TestTree tree;
        tree.cache("caches/big", 90'000);
        tree.cache("caches/small", 10'000);
        PreferencesStore store(tree.iniFile());
        auto env = tree.environment();
        setAge(tree.home() / "Library/caches/big", env.now, 21 * 24h);
        ostrel::CleanItem runtime{"/Simulator Runtimes/iOS 17.5", 7'000'000, std::nullopt, std::string("rt-17-5")};
        AppModel model({.env = env, .store = &store,
                        .rules = {tarnwick::test::folderRule("caches", "caches"), itemRule("rt", {runtime})}});
        QVERIFY(scanAndWait(model));

        RuleItemsModel* items = model.scanList()->items(QStringLiteral("caches"));
        QCOMPARE(items->count(), 2);
        QCOMPARE(items->roleNames().value(RuleItemsModel::CheckedRole), QByteArray("checked"));
        // Largest first, as the scan orders them.
        QCOMPARE(role(items, 0, RuleItemsModel::PathRole).toString(),
                 QString::fromStdString((tree.home() / "Library/caches/big").string()));
        QCOMPARE(role(items, 0, RuleItemsModel::TitleRole).toString(), QStringLiteral("~/Library/caches/big"));
        QCOMPARE(role(items, 0, RuleItemsModel::AgeTextRole).toString(), QStringLiteral("3 weeks ago"));
        QCOMPARE(role(items, 0, RuleItemsModel::DetailRole).toString(), QStringLiteral("3 weeks ago"));
        QCOMPARE(role(items, 0, RuleItemsModel::SizeTextRole).toString(),
                 model.formatBytes(model.scans().front().items.front().bytes));
        QCOMPARE(role(items, 0, RuleItemsModel::CheckedRole).toBool(), true);
        QCOMPARE(role(items, 0, RuleItemsModel::CanRevealRole).toBool(), true);
        QCOMPARE(role(items, 0, RuleItemsModel::RuntimeNameRole).toString(), QString());
        QCOMPARE(role(items, 0, RuleItemsModel::SpokenRole).toString(),
                 QStringLiteral("~/Library/caches/big, ") + role(items, 0, RuleItemsModel::SizeTextRole).toString() +
                     QStringLiteral(", 3 weeks ago"));

        RuleItemsModel* runtimes = model.scanList()->items(QStringLiteral("rt"));
        QCOMPARE(runtimes->count(), 1);
        QCOMPARE(role(runtimes, 0, RuleItemsModel::TitleRole).toString(), QStringLiteral("iOS 17.5"));
        QCOMPARE(role(runtimes, 0, RuleItemsModel::RuntimeNameRole).toString(), QStringLiteral("iOS 17.5"));
        QCOMPARE(role(runtimes, 0, RuleItemsModel::DetailRole).toString(), QStringLiteral("Simulator runtime"));
        QCOMPARE(role(runtimes, 0, RuleItemsModel::SizeTextRole).toString(), QStringLiteral("7 MB"));
        QCOMPARE(role(runtimes, 0, RuleItemsModel::CanRevealRole).toBool(), false);
        QVERIFY2(!runtimes->reveal(0), "a runtime is no place to show");

        // The same list object stays through a rescan and is refilled.
        QSignalSpy reset(items, &QAbstractItemModel::modelReset);
        fs::remove(tree.home() / "Library/caches/small");
        QVERIFY(scanAndWait(model));
        QCOMPARE(model.scanList()->items(QStringLiteral("caches")), items);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(items->count(), 1);
        QCOMPARE(model.scanList()->items(QStringLiteral("no such rule"))->count(), 0);
    }

    // An unchecked item leaves the selection at once (row size, ring, the clean button) and a clean
    // leaves it on disk; it stays unchecked as long as scans find it.
    // On a volume that shares blocks an item's size is what removing it frees; the row and the
    // item say what is shared with files elsewhere, and the selection counts only what is freed.
    void sharedBlocksAreSaidAndLeftOutOfTheSelection() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        ostrel::CleanItem cloned{"/data/cache/cloned", 3'100'000'000, std::nullopt, std::nullopt};
        cloned.sharedBytes = 1'200'000'000;
        AppModel model({.env = tree.environment(), .store = &store, .rules = {itemRule("cow", {cloned})}});
        QVERIFY(scanAndWait(model));
        const QString said = QStringLiteral("frees about 3.1 GB; 1.2 GB is shared with files elsewhere");
        RuleItemsModel* items = model.scanList()->items(QStringLiteral("cow"));
        QVERIFY2(role(items, 0, RuleItemsModel::DetailRole).toString().endsWith(said),
                 qPrintable(role(items, 0, RuleItemsModel::DetailRole).toString()));
        QVERIFY2(rowDetail(model, QStringLiteral("cow")).endsWith(said), qPrintable(rowDetail(model, QStringLiteral("cow"))));
        QCOMPARE(model.selectedBytes(), qint64{3'100'000'000});
        // Where the system keeps no purgeable space apart, the sidebar shows no second free figure.
        QCOMPARE(model.freeSpaceText(), QString());
    }

    void uncheckedItemsAreLeftAlone() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        tree.cache("caches/b", 90'000);
        tree.cache("other/c", 20'000);
        PreferencesStore store(tree.iniFile());
        AppModel model({.env = tree.environment(), .store = &store,
                        .rules = {folderRule("caches", "caches"), folderRule("other", "other")}});
        QVERIFY(scanAndWait(model));
        const auto& caches = model.scans().front();
        const qint64 a = caches.items.at(1).bytes;
        const qint64 b = caches.items.at(0).bytes;
        const qint64 c = model.scans().back().bytes();
        QCOMPARE(model.selectedBytes(), a + b + c);
        QCOMPARE(rowSize(model, "caches"), model.formatBytes(a + b));

        RuleItemsModel* items = model.scanList()->items(QStringLiteral("caches"));
        QSignalSpy selection(&model, &AppModel::selectionChanged);
        QSignalSpy ring(&model, &AppModel::ringChanged);
        QSignalSpy rowChanged(model.scanList(), &QAbstractItemModel::dataChanged);
        QSignalSpy itemChanged(items, &QAbstractItemModel::dataChanged);
        items->setChecked(0, false);  // b, the larger
        QCOMPARE(selection.count(), 1);
        QVERIFY(ring.count() >= 1);
        QCOMPARE(rowChanged.count(), 1);
        QVERIFY(rowChanged.first().at(2).value<QList<int>>().contains(ScanListModel::SizeTextRole));
        QCOMPARE(itemChanged.count(), 1);
        QCOMPARE(role(items, 0, RuleItemsModel::CheckedRole).toBool(), false);
        QCOMPARE(model.selectedBytes(), a + c);
        QCOMPARE(model.totalBytes(), a + b + c);
        QCOMPARE(model.progress(), double(a + c) / double(a + b + c));
        QCOMPARE(model.ringFigure(), model.formatBytes(a + c));
        // The row says that only part of it goes.
        QCOMPARE(rowSize(model, "caches"), model.formatBytes(a) + QStringLiteral(" of ") + model.formatBytes(a + b));
        QCOMPARE(rowDetail(model, "caches"), QStringLiteral("Things in caches \u00b7 1 of 2 items"));
        QVERIFY2(rowSpoken(model, "caches").contains(model.formatBytes(a) + QStringLiteral(" of ") + model.formatBytes(a + b) +
                                                     QStringLiteral(", 1 of 2 items")),
                 qPrintable(rowSpoken(model, "caches")));
        QVERIFY(rowChanged.first().at(2).value<QList<int>>().contains(ScanListModel::DetailRole));
        items->setChecked(0, false);
        QCOMPARE(selection.count(), 1);  // no change, no signal
        QVERIFY2(store.loadSettings().settings.toJson().find("caches/b") == std::string::npos, "the choice is not stored");

        // Checked again and unchecked again: the figures go back and forth.
        items->setChecked(0, true);
        QCOMPARE(model.selectedBytes(), a + b + c);
        QCOMPARE(rowSize(model, "caches"), model.formatBytes(a + b));
        QCOMPARE(rowDetail(model, "caches"), QStringLiteral("Things in caches \u00b7 2 items"));
        items->setChecked(0, false);

        QVERIFY(cleanAndWait(model));
        QVERIFY(!fs::exists(tree.home() / "Library/caches/a"));
        QVERIFY(fs::exists(tree.home() / "Library/caches/b"));
        QVERIFY(!fs::exists(tree.home() / "Library/other/c"));
        QCOMPARE(model.lastReport()->freedBytes, a + c);
        // The rescan still finds b, still unchecked: nothing is left to clean, and the row says so.
        QCOMPARE(items->count(), 1);
        QCOMPARE(rowSize(model, "caches"), QStringLiteral("0 MB of ") + model.formatBytes(b));
        QCOMPARE(rowDetail(model, "caches"), QStringLiteral("Things in caches \u00b7 0 of 1 item"));
        QCOMPARE(role(items, 0, RuleItemsModel::CheckedRole).toBool(), false);
        QCOMPARE(model.selectedBytes(), 0);
        QVERIFY(!model.canClean());

        // Every item of a rule unchecked: the rule cleans nothing, not everything.
        items->setChecked(0, true);
        tree.cache("caches/d", 30'000);
        QVERIFY(scanAndWait(model));
        for (int row = 0; row < items->count(); ++row) items->setChecked(row, false);
        QCOMPARE(model.selectedBytes(), 0);
        QVERIFY(cleanAndWait(model));
        QVERIFY(fs::exists(tree.home() / "Library/caches/b"));
        QVERIFY(fs::exists(tree.home() / "Library/caches/d"));
    }

    // An opt-in item is offered unchecked: it counts in the total but not in the selection, a clean
    // leaves it until the user checks it, and the rule's kept lines follow the paths in the tooltip.
    void optInItemsGoOnlyWhenChosen() {
        TestTree tree;
        tree.cache("caches/old", 40'000);
        tree.cache("caches/modules-2", 90'000);
        const fs::path library = tree.home() / "Library";
        ostrel::CleanRule rule = folderRule("gradle", "caches");
        rule.survey = [library](const ostrel::CleanerEnvironment&, const ostrel::CleanerSettings&) {
            ostrel::Findings findings;
            findings.candidates = {{library / "caches/old", "No project names Gradle 7.0."},
                                   {library / "caches/modules-2", "", true}};
            findings.kept = {"Gradle 8.2 kept: named by ~/Racer/gradle/wrapper/gradle-wrapper.properties"};
            return findings;
        };
        PreferencesStore store(tree.iniFile());
        AppModel model({.env = tree.environment(), .store = &store, .rules = {rule}});
        QVERIFY(scanAndWait(model));
        const auto& scan = model.scans().front();
        QCOMPARE(scan.items.size(), std::size_t{2});
        const qint64 modules = scan.items.at(0).bytes;
        const qint64 old = scan.items.at(1).bytes;
        QCOMPARE(model.totalBytes(), modules + old);
        QCOMPARE(model.selectedBytes(), old);

        RuleItemsModel* items = model.scanList()->items(QStringLiteral("gradle"));
        QCOMPARE(role(items, 0, RuleItemsModel::CheckedRole).toBool(), false);
        QCOMPARE(role(items, 1, RuleItemsModel::CheckedRole).toBool(), true);
        QVERIFY(role(items, 1, RuleItemsModel::DetailRole).toString().endsWith(QStringLiteral("No project names Gradle 7.0.")));
        const QString tooltip =
            model.scanList()->data(model.scanList()->index(0), ScanListModel::TooltipRole).toString();
        QVERIFY2(QString(tooltip).remove(QChar(0x200b)).endsWith(QStringLiteral("\nGradle 8.2 kept: named by ~/Racer/gradle/wrapper/gradle-wrapper.properties")),
                 qPrintable(tooltip));

        QVERIFY(cleanAndWait(model));
        QVERIFY(!fs::exists(library / "caches/old"));
        QVERIFY2(fs::exists(library / "caches/modules-2"), "an opt-in item nobody chose stays");
        QCOMPARE(role(items, 0, RuleItemsModel::CheckedRole).toBool(), false);
        items->setChecked(0, true);
        QCOMPARE(model.selectedBytes(), modules);
        QVERIFY(cleanAndWait(model));
        QVERIFY(!fs::exists(library / "caches/modules-2"));
    }

    // "Show in Files" opens the folder that holds the item, as it is now, and never a file.
    void showInFilesOpensTheHoldingFolderOnly() {
        TestTree tree;
        tree.cache("caches/a", 4'000);
        tree.file("elsewhere/real/x", 4'000);
        tree.file("notes.desktop", 100);
        PreferencesStore store(tree.iniFile());
        QList<QUrl> opened;
        AppModel model({.env = tree.environment(), .store = &store,
                        .rules = {folderRule("caches", "caches")},
                        .openUrl = [&opened](const QUrl& url) {
                            opened << url;
                            return true;
                        }});
        QVERIFY(scanAndWait(model));
        RuleItemsModel* items = model.scanList()->items(QStringLiteral("caches"));
        QCOMPARE(items->revealLabel(), QStringLiteral("Show in Files"));
        QVERIFY(items->reveal(0));
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString((tree.home() / "Library/caches").string()))});
        QVERIFY(items->note().isEmpty());
        QVERIFY(!items->reveal(1));
        QVERIFY(!items->reveal(-1));

        // The folder replaced by a link to a file after the scan: opening it would run the file's
        // handler, so nothing opens.
        fs::rename(tree.home() / "Library/caches", tree.root() / "moved");
        fs::create_symlink(tree.root() / "notes.desktop", tree.home() / "Library/caches");
        QVERIFY(!items->reveal(0));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(items->note(), QStringLiteral("The folder of a is gone."));

        // Replaced by a link to another folder: that folder, resolved, is what opens.
        fs::remove(tree.home() / "Library/caches");
        fs::create_directory_symlink(tree.root() / "elsewhere/real", tree.home() / "Library/caches");
        QVERIFY(items->reveal(0));
        QCOMPARE(opened.last(), QUrl::fromLocalFile(QString::fromStdString((tree.root() / "elsewhere/real").string())));
        QVERIFY(items->note().isEmpty());

        // A desktop that opens nothing says so (of an item a scan offers: none is offered through
        // the link, so the real folder goes back first).
        fs::remove(tree.home() / "Library/caches");
        fs::rename(tree.root() / "moved", tree.home() / "Library/caches");
        AppModel refusing({.env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")},
                           .openUrl = [](const QUrl&) { return false; }});
        QVERIFY(scanAndWait(refusing));
        RuleItemsModel* other = refusing.scanList()->items(QStringLiteral("caches"));
        QVERIFY(!other->reveal(0));
        QVERIFY2(other->note().startsWith(QStringLiteral("No file manager opened ")), qPrintable(other->note()));
    }

    // Under a switched-off rule the items cannot be checked or unchecked, by any route, and the window
    // shows them dimmed with their boxes disabled; switched on again, they answer as before.
    void itemsOfASwitchedOffRuleFollowTheSwitch() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        tree.cache("caches/b", 90'000);
        PreferencesStore store(tree.iniFile());
        AppModel model({.env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}});
        QQmlApplicationEngine engine;
        QQuickWindow* window = openAfterFirstScan(engine, model);
        QVERIFY(window);
        RuleItemsModel* items = model.scanList()->items(QStringLiteral("caches"));
        model.scanList()->setExpanded(QStringLiteral("caches"), true);
        QVERIFY(!window->grabWindow().isNull());
        QCOMPARE(visibleNamed(window, "itemCheck"), 2);
        QVERIFY(items->ruleEnabled());

        QSignalSpy ruleSwitched(items, &RuleItemsModel::ruleEnabledChanged);
        model.toggle(QStringLiteral("caches"));
        QCOMPARE(ruleSwitched.count(), 1);
        QVERIFY(!items->ruleEnabled());
        QVERIFY(!window->grabWindow().isNull());
        for (QQuickItem* box : itemsNamed(window, "itemCheck")) QVERIFY2(!box->isEnabled(), "a box under an off switch is disabled");
        for (QQuickItem* row : itemsNamed(window, "itemRow"))
            if (row->isVisible()) QVERIFY2(row->opacity() < 1, "an item under an off switch is dimmed");
        QSignalSpy selection(&model.itemSelection(), &tarnwick::ItemSelection::changed);
        items->setChecked(0, false);
        QCOMPARE(selection.count(), 0);
        QCOMPARE(role(items, 0, RuleItemsModel::CheckedRole).toBool(), true);

        // A rescan keeps the state; switched on, the boxes work again.
        QVERIFY(scanAndWait(model));
        QVERIFY(!items->ruleEnabled());
        model.toggle(QStringLiteral("caches"));
        QVERIFY(items->ruleEnabled());
        QVERIFY(!window->grabWindow().isNull());
        for (QQuickItem* box : itemsNamed(window, "itemCheck")) QVERIFY(box->isEnabled());
        items->setChecked(0, false);
        QCOMPARE(selection.count(), 1);
    }

    // A row whose last item went (never cleaned again, or cleaned) folds: its items pane goes and
    // leaves no gap, and it stays folded when a later scan finds items again.
    void aRowWhoseLastItemWentFolds() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        tree.cache("other/c", 20'000);
        PreferencesStore store(tree.iniFile());
        AppModel model({.env = tree.environment(), .store = &store,
                        .rules = {folderRule("caches", "caches"), folderRule("other", "other")}});
        QQmlApplicationEngine engine;
        QQuickWindow* window = openAfterFirstScan(engine, model);
        QVERIFY(window);
        ScanListModel* rows = model.scanList();
        const QModelIndex caches = rows->index(rowOf(rows, QStringLiteral("caches")));
        rows->setExpanded(QStringLiteral("caches"), true);
        QVERIFY(!window->grabWindow().isNull());
        QCOMPARE(itemsNamed(window, "itemsPane").size(), 1);
        const auto rowsTop = [window] { return itemsNamed(window, "row").last()->mapToScene(QPointF(0, 0)).y(); };
        QQuickItem* firstRow = itemsNamed(window, "row").first();
        const qreal rowBottom = firstRow->mapToScene(QPointF(0, firstRow->height())).y();

        QSignalSpy scanned(&model, &AppModel::scanFinished);
        model.neverClean(QStringLiteral("caches"), 0);
        QVERIFY(scanned.wait(kWaitMs));
        QCOMPARE(rows->data(caches, ScanListModel::ExpandedRole).toBool(), false);
        QVERIFY(!window->grabWindow().isNull());
        QCOMPARE(itemsNamed(window, "itemsPane").size(), 0);
        // Only the divider (1) lies between the folded row and the next one.
        QVERIFY2(rowsTop() - rowBottom <= 1.5, qPrintable(QStringLiteral("gap of %1").arg(rowsTop() - rowBottom)));

        tree.cache("caches/d", 30'000);
        QVERIFY(scanAndWait(model));
        QCOMPARE(rows->data(caches, ScanListModel::ItemCountRole).toInt(), 1);
        QCOMPARE(rows->data(caches, ScanListModel::ExpandedRole).toBool(), false);
    }

    // "Never Clean This" stores the item's path with "~", keeps what the command line stored
    // meanwhile, and the rescan that follows no longer lists the item; a later clean leaves it.
    // Removing the exclusion lists it again.
    void neverCleanIsStoredAndTheItemGoes() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        tree.cache("caches/b", 90'000);
        PreferencesStore store(tree.iniFile());
        AppModel model({.env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}});
        QVERIFY(scanAndWait(model));
        RuleItemsModel* items = model.scanList()->items(QStringLiteral("caches"));
        QCOMPARE(role(items, 0, RuleItemsModel::TitleRole).toString(), QStringLiteral("~/Library/caches/b"));
        PreferencesStore(tree.iniFile()).updateSettings([](ostrel::CleanerSettings& s) { s.excludedPaths.push_back("/opt/kept"); });

        QSignalSpy scanned(&model, &AppModel::scanFinished);
        QSignalSpy settingsChanged(&model, &AppModel::settingsChanged);
        model.neverClean(QStringLiteral("caches"), 0);
        const std::vector<std::string> expected{"/opt/kept", "~/Library/caches/b"};
        QCOMPARE(PreferencesStore(tree.iniFile()).loadSettings().settings.excludedPaths, expected);
        QCOMPARE(model.settings().excludedPaths, expected);
        QCOMPARE(settingsChanged.count(), 1);
        QCOMPARE(model.phase(), AppModel::Scanning);
        QVERIFY(scanned.wait(kWaitMs));
        QCOMPARE(items->count(), 1);
        QCOMPARE(role(items, 0, RuleItemsModel::TitleRole).toString(), QStringLiteral("~/Library/caches/a"));
        QVERIFY(items->note().isEmpty());

        // Asked twice (a stale row), nothing is added twice.
        model.neverClean(QStringLiteral("caches"), 5);
        QCOMPARE(model.settings().excludedPaths, expected);

        // A new run reads it back; the clean leaves b.
        AppModel again({.env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}});
        QCOMPARE(again.settings().excludedPaths, expected);
        QVERIFY(cleanAndWait(model));
        QVERIFY(!fs::exists(tree.home() / "Library/caches/a"));
        QVERIFY(fs::exists(tree.home() / "Library/caches/b"));

        model.removeExcludedPath(QStringLiteral("~/Library/caches/b"));
        QCOMPARE(PreferencesStore(tree.iniFile()).loadSettings().settings.excludedPaths, std::vector<std::string>{"/opt/kept"});
        QVERIFY(scanAndWait(model));
        QCOMPARE(items->count(), 1);
        QCOMPARE(role(items, 0, RuleItemsModel::TitleRole).toString(), QStringLiteral("~/Library/caches/b"));
    }

    // A name that is not valid UTF-8 is stored byte for byte, as the command line stores it: the
    // clean leaves the item, and the settings screen's entry removes it again.
    void anExclusionWhoseNameIsNotTextKeepsEveryByte() {
        TestTree tree;
        tree.cache(std::string("caches/bad\xff" "name"), 4'000);
        PreferencesStore store(tree.iniFile());
        AppModel model({.env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}});
        QVERIFY(scanAndWait(model));
        model.neverClean(QStringLiteral("caches"), 0);
        const std::vector<std::string> expected{"~/Library/caches/bad\xff" "name"};
        QCOMPARE(PreferencesStore(tree.iniFile()).loadSettings().settings.excludedPaths, expected);
        QCOMPARE(model.settings().excludedPaths, expected);
        QVERIFY(cleanAndWait(model));
        QVERIFY(fs::exists(tree.home() / "Library/caches/bad\xff" "name"));
        model.removeExcludedPath(model.settingsValue().excludedPaths().front());
        QVERIFY(PreferencesStore(tree.iniFile()).loadSettings().settings.excludedPaths.empty());
        // QTemporaryDir removes by text names, which cannot name this file.
        fs::remove_all(tree.home() / "Library/caches");
    }

    void changesReadWithTheirSign_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("gain") << qint64(3'290'000'000) << QStringLiteral("+3.29 GB");
        QTest::newRow("loss") << qint64(-120'000'000) << QStringLiteral("\u2212" "120 MB");
        QTest::newRow("none") << qint64(0) << QStringLiteral("0 MB");
        QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << QStringLiteral("\u2212" "9,223,372,036.85 GB");
    }

    void changesReadWithTheirSign() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        TestTree tree;
        AppModel model({.env = tree.environment()});
        QCOMPARE(model.formatChange(bytes), text);
    }

    // On a tmpfs nothing else writes to, the disk gains exactly what was freed: the done state
    // shows that gain and no note. The total counts the freed bytes.
    void theDoneStateShowsTheDisksChange() {
        TestTree tree;
        // The whole home: the guard removes nothing below a mount inside it.
        TmpfsMount volume(tree.home());
        if (!volume.ok) QSKIP("mounting a tmpfs is not allowed here");
        tree.cache("caches/a", 1'000'000);
        tree.cache("caches/b", 2'000'000);
        PreferencesStore store(tree.iniFile());
        AppModel model({.env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}});
        QVERIFY(scanAndWait(model));
        QCOMPARE(model.diskChangeText(), QString());
        QVERIFY(cleanAndWait(model));
        const auto& report = *model.lastReport();
        QVERIFY2(report.failures.empty(), report.failures.empty() ? "" : report.failures.front().message.c_str());
        QVERIFY(report.freedBytes >= 3'000'000);
        QCOMPARE(report.volumes.size(), std::size_t(1));
        QCOMPARE(report.volumes.front().mount, volume.path);
        QCOMPARE(ostrel::diskChange(report.volumes), report.freedBytes);
        QCOMPARE(model.diskChangeText(), QStringLiteral("Disk free space: +") + model.formatBytes(report.freedBytes));
        QCOMPARE(model.diskChangeNote(), QString());
        QCOMPARE(model.lifetimeSaved(), report.freedBytes);
        QCOMPARE(model.ringCaption(), QStringLiteral("Recovered Space"));

        // The next scan leaves the done state, and the line goes with it.
        QVERIFY(scanAndWait(model));
        QCOMPARE(model.diskChangeText(), QString());
    }

    // With the Trash on, the items go to the home Trash, the done state says so, and the lifetime
    // total stays: nothing was freed until the Trash is emptied.
    void aTrashCleanSaysSoAndAddsNothingToTheTotal() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        store.addToLifetimeSaved(1000);
        AppModel model({.env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}});
        auto settings = model.settings();
        settings.useTrash = true;
        model.setSettings(settings);
        QVERIFY(store.loadSettings().settings.useTrash);
        QVERIFY(scanAndWait(model));
        const qint64 found = model.selectedBytes();

        QVERIFY(cleanAndWait(model));
        const auto& report = *model.lastReport();
        QVERIFY2(report.failures.empty(), report.failures.empty() ? "" : report.failures.front().message.c_str());
        QCOMPARE(report.trashed.size(), std::size_t(1));
        QCOMPARE(report.freedBytes, 0);
        QVERIFY(!fs::exists(tree.home() / "Library/caches/a"));
        QVERIFY(fs::exists(tree.home() / ".local/share/Trash/files/a"));
        QCOMPARE(model.lifetimeSaved(), 1000);
        QCOMPARE(PreferencesStore(tree.iniFile()).readLifetimeSaved().total, 1000);
        QCOMPARE(model.ringCaption(), QStringLiteral("Moved to Trash"));
        QCOMPARE(model.ringFigure(), model.formatBytes(found));
        QCOMPARE(model.ringStatus(), QStringLiteral("In Trash"));
        QCOMPARE(model.trashText(), model.formatBytes(found) + QStringLiteral(" moved to Trash. It frees its space once the Trash is emptied."));
        QCOMPARE(model.diskChangeText(), QString());

        // A dry run with the Trash on says what it would move.
        tree.cache("caches/c", 40'000);
        settings.dryRun = true;
        model.setSettings(settings);
        QVERIFY(scanAndWait(model));
        QVERIFY(cleanAndWait(model));
        QCOMPARE(model.ringCaption(), QStringLiteral("Would move to Trash"));
        QCOMPARE(model.ringStatus(), QStringLiteral("Dry run"));
        QVERIFY(model.trashText().endsWith(QStringLiteral(" would be moved to Trash; nothing was moved.")));
        QVERIFY(fs::exists(tree.home() / "Library/caches/c"));
        QCOMPARE(model.lifetimeSaved(), 1000);
    }

    // The settings page lists the exclusions with remove buttons and switches the Trash on.
    void theSettingsPageListsExclusionsAndSwitchesTheTrash() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        AppModel model({.env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}});
        auto settings = model.settings();
        settings.excludedPaths = {"~/Library/Caches/keep", "/opt/tools/cache"};
        model.setSettings(settings);
        QQmlApplicationEngine engine;
        QQuickWindow* window = openAfterFirstScan(engine, model);
        QVERIFY(window);
        window->findChild<QObject*>("rootView")->setProperty("page", 1);
        QVERIFY(!window->grabWindow().isNull());
        const auto paths = itemsNamed(window, "exclusionPath");
        QCOMPARE(paths.size(), 2);
        QCOMPARE(paths.at(1)->property("text").toString(), QStringLiteral("/opt/tools/cache"));

        const auto click = [window](QQuickItem* target) {
            QVERIFY(target);
            scrollIntoView(target);
            QVERIFY(!window->grabWindow().isNull());
            const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        };
        click(itemsNamed(window, "removeExclusion").first());
        QCOMPARE(store.loadSettings().settings.excludedPaths, std::vector<std::string>{"/opt/tools/cache"});
        QVERIFY(!window->grabWindow().isNull());
        QCOMPARE(itemsNamed(window, "exclusionPath").size(), 1);

        QQuickItem* trash = itemsNamed(window, "useTrashSwitch").first();
        QCOMPARE(trash->property("checked").toBool(), false);
        click(trash);
        QVERIFY(model.settings().useTrash);
        QVERIFY(store.loadSettings().settings.useTrash);
        QCOMPARE(trash->property("checked").toBool(), true);
    }

    // The window: the chevron and Return expand a row; a list of 5,000 items makes delegates for
    // the rows in view only, also when scrolled to its end; a checkbox click unchecks one item and
    // the row's size follows.
    void anExpandedRowListsItsItemsLazily() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        TestTree tree;
        tree.cache("caches/a", 40'000);
        std::vector<ostrel::CleanItem> many;
        for (int i = 0; i < 5000; ++i)
            many.push_back({tree.home() / "Library/many" / ("item " + std::to_string(i)), i == 0 ? 3'000'000'000 : 5000 + i,
                            std::nullopt, std::nullopt});
        PreferencesStore store(tree.iniFile());
        AppModel model({.env = tree.environment(), .store = &store,
                        .rules = {itemRule("many", many), folderRule("caches", "caches")}});
        QQmlApplicationEngine engine;
        QQuickWindow* window = openAfterFirstScan(engine, model);
        QVERIFY(window);
        QVERIFY(!window->grabWindow().isNull());
        QCOMPARE(itemsNamed(window, "itemsPane").size(), 0);

        const auto click = [window](QQuickItem* target) {
            QVERIFY(target);
            // Scrolled into view first, as the user would: the page is taller than the window.
            for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
                auto* content = up->property("contentItem").value<QQuickItem*>();
                if (!up->property("contentY").isValid() || !content) continue;
                const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
                up->setProperty("contentY", std::max<qreal>(0, top + target->height() / 2 - up->height() / 2));
                break;
            }
            QVERIFY(!window->grabWindow().isNull());
            const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        };
        click(itemsNamed(window, "disclosure").first());
        QVERIFY(!window->grabWindow().isNull());
        QCOMPARE(itemsNamed(window, "itemsPane").size(), 1);
        auto* list = itemsNamed(window, "itemsList").first();
        QCOMPARE(list->property("count").toInt(), 5000);
        const int made = itemsNamed(window, "itemRow").size();
        QVERIFY2(made > 0 && made < 40, qPrintable(QString::number(made) + " delegates for 5,000 items"));

        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QVERIFY(!window->grabWindow().isNull());
        QVERIFY2(itemsNamed(window, "itemRow").size() < 60, "scrolling reuses delegates");
        bool lastShown = false;
        for (QQuickItem* title : itemsNamed(window, "itemTitle"))
            lastShown |= title->isVisible() && title->property("text").toString() == QStringLiteral("~/Library/many/item 1");
        QVERIFY2(lastShown, "the smallest item, last in the list, is in view");
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QVERIFY(!window->grabWindow().isNull());

        // One click unchecks the first (largest) item; the row's size and the ring follow.
        QCOMPARE(itemsNamed(window, "sizeText").first()->property("text").toString(), QStringLiteral("3.04 GB"));
        const qint64 before = model.selectedBytes();
        // The first row's own delegate: a delegate the view pooled while it showed the end stays
        // where it was, visible in name only, and is no row a click could reach.
        QQuickItem* first = nullptr;
        QVERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0)));
        QVERIFY(first);
        QList<QQuickItem*> checks;
        collect(first, QStringLiteral("itemCheck"), checks);
        QCOMPARE(checks.size(), 1);
        QQuickItem* box = checks.first();
        click(box);
        QCOMPARE(model.selectedBytes(), before - 3'000'000'000);
        QCOMPARE(box->property("checked").toBool(), false);
        QVERIFY(!window->grabWindow().isNull());
        QCOMPARE(itemsNamed(window, "sizeText").first()->property("text").toString(), QStringLiteral("37.5 MB of 3.04 GB"));
        QCOMPARE(itemsNamed(window, "ringFigure").first()->property("text").toString(), model.selectedBytesText());
        click(box);
        QCOMPARE(model.selectedBytes(), before);

        // Return on the row's focused chevron folds it again, and opens it once more.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window, kWaitMs));
        itemsNamed(window, "disclosure").first()->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(!window->grabWindow().isNull());
        QCOMPARE(visibleNamed(window, "itemsPane"), 0);
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(!window->grabWindow().isNull());
        QCOMPARE(visibleNamed(window, "itemsPane"), 1);
        // The rule's switch is untouched by it.
        QVERIFY(model.settings().isEnabled(model.scans().front().rule));
        // The list makes the delegates of its cache area in idle time; the engine must not go while
        // one is half made.
        QTRY_COMPARE(engine.incubationController()->incubatingObjectCount(), 0);
    }
};

QTEST_MAIN(ItemsTest)
#include "items_test.moc"
