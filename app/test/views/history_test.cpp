// The history page: every recorded clean with its time, origin, items, bytes and what went to the
// Trash, newest first, and Put Back for any of them, from the pointer, the keyboard and a screen
// reader. Cleans of the command line and of schedules are lines written to the same history.

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <filesystem>
#include <memory>

#include "model/AppModel.h"
#include "model/HistoryListModel.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "support/ModelWaits.h"
#include "support/SceneItems.h"
#include "support/TestTree.h"

Q_IMPORT_QML_PLUGIN(TarnwickPlugin)

using tarnwick::AppModel;
using tarnwick::HistoryListModel;
using quillmere::store::PreferencesStore;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

quillmere::store::HistoryEntry recorded(const std::string& origin, std::int64_t minutesAgo, std::int64_t bytes,
                                        std::int64_t items) {
    quillmere::store::HistoryEntry entry;
    entry.time = std::chrono::system_clock::now() - std::chrono::minutes(minutesAgo);
    entry.id = quillmere::store::newCleanID(entry.time);
    entry.origin = origin;
    entry.freedBytes = bytes;
    entry.items = items;
    return entry;
}

// A model that moves items to the Trash, over a history that already holds a scheduled clean and
// a threshold clean of the command line.
struct Fixture {
    TestTree tree;
    PreferencesStore store{tree.iniFile()};
    quillmere::store::History history{tree.root() / "state/history.jsonl"};
    std::unique_ptr<AppModel> model;

    Fixture() {
        QVERIFY(!history.append(recorded("schedule", 120, 2'000'000, 3)));
        QVERIFY(!history.append(recorded("threshold", 60, 1'000'000, 1)));
        tree.cache("caches/a", 40'000);
        model = std::make_unique<AppModel>(AppModel::Setup{
            .env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}, .history = &history});
        auto settings = model->settings();
        settings.useTrash = true;
        model->setSettings(settings);
    }

    QVariant row(int at, int role) const {
        auto* list = model->historyList();
        return list->data(list->index(at), role);
    }
    bool cleanAgain(const std::string& item) {
        tree.cache("caches/" + item, 40'000);
        QSignalSpy read(model.get(), &AppModel::historyRead);
        return scanAndWait(*model) && cleanAndWait(*model) && emittedEventually(read);
    }
};

}  // namespace

class HistoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Rows newest first with their origins; Put Back of an older clean brings back its items only,
    // and its row then says so while the newer clean is still offered.
    void rowsNameEachCleanAndPutBackAnyOfThem() {
        Fixture f;
        QVERIFY(f.cleanAgain("a"));
        QVERIFY(f.cleanAgain("b"));
        auto* list = f.model->historyList();
        QCOMPARE(list->count(), 4);
        const QStringList origins{"App", "App", "Threshold", "Schedule"};
        for (int at = 0; at < 4; ++at) QCOMPARE(f.row(at, HistoryListModel::OriginTextRole).toString(), origins[at]);
        QCOMPARE(f.row(3, HistoryListModel::BytesTextRole).toString(), f.model->formatBytes(2'000'000));
        QCOMPARE(f.row(3, HistoryListModel::ItemsTextRole).toString(), QStringLiteral("3 items"));
        QVERIFY2(f.row(1, HistoryListModel::TrashTextRole).toString().startsWith(QStringLiteral("Trash: 1 item, ")),
                 qPrintable(f.row(1, HistoryListModel::TrashTextRole).toString()));
        QVERIFY2(f.row(3, HistoryListModel::SpokenRole).toString().endsWith(QStringLiteral(", Schedule: Freed ") +
                                                                             f.model->formatBytes(2'000'000) +
                                                                             QStringLiteral(", 3 items")),
                 qPrintable(f.row(3, HistoryListModel::SpokenRole).toString()));
        for (int at = 0; at < 4; ++at)
            QCOMPARE(f.row(at, HistoryListModel::CanPutBackRole).toBool(), at < 2);

        const QString older = f.row(1, HistoryListModel::CleanIDRole).toString();
        QSignalSpy finished(f.model.get(), &AppModel::putBackFinished);
        QSignalSpy read(f.model.get(), &AppModel::historyRead);
        f.model->putBackClean(older);
        QVERIFY2(!f.row(0, HistoryListModel::CanPutBackRole).toBool(), "one put-back at a time");
        QVERIFY(emittedEventually(finished));
        QVERIFY(emittedEventually(read));
        QCOMPARE(f.model->putBackText(), QStringLiteral("Put back 1 item."));
        QVERIFY(fs::exists(f.tree.home() / "Library/caches/a"));
        QVERIFY(!fs::exists(f.tree.home() / "Library/caches/b"));
        QVERIFY(f.row(1, HistoryListModel::PutBackDoneRole).toBool());
        QVERIFY(!f.row(1, HistoryListModel::CanPutBackRole).toBool());
        QVERIFY(f.row(0, HistoryListModel::CanPutBackRole).toBool());
        QVERIFY(f.row(1, HistoryListModel::SpokenRole).toString().endsWith(QStringLiteral(". Put back")));
    }

    // Ctrl+Y and the sidebar's entry open the page; Tab reaches the list, the arrows move along it,
    // Return puts back the clean at hand, and each row is a named list item in the accessibility tree.
    void keyboardAndScreenReaderReachEveryClean() {
        Fixture f;
        QQmlApplicationEngine engine;
        QQuickWindow* window = openAfterFirstScan(engine, *f.model);
        QVERIFY(window);
        QVERIFY(cleanAndWait(*f.model));
        QAccessible::setActive(true);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));

        QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier);
        QTRY_COMPARE(itemsNamed(window, "historyPage").size(), 1);
        QTRY_COMPARE(itemsNamed(window, "historyRow").size(), 3);
        bool navigation = false;
        for (QQuickItem* entry : itemsNamed(window, "navButton"))
            navigation = navigation || QAccessible::queryAccessibleInterface(entry)->text(QAccessible::Name) == "History";
        QVERIFY2(navigation, "the sidebar lists the page");

        const auto rows = itemsNamed(window, "historyRow");
        QAccessibleInterface* first = QAccessible::queryAccessibleInterface(rows[0]);
        QCOMPARE(first->role(), QAccessible::ListItem);
        QVERIFY2(first->text(QAccessible::Name).contains(QStringLiteral(", App: Moved 1 item (")),
                 qPrintable(first->text(QAccessible::Name)));
        QCOMPARE(QAccessible::queryAccessibleInterface(rows[2])->text(QAccessible::Name).contains(", Schedule: Freed "), true);

        QQuickItem* focused = nullptr;
        for (int tab = 0; tab < 40 && !rows.contains(focused); ++tab) {
            QTest::keyClick(window, Qt::Key_Tab);
            focused = window->activeFocusItem();
        }
        QCOMPARE(focused, rows[0]);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(window->activeFocusItem(), rows[1]);
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(window->activeFocusItem(), rows[0]);

        QSignalSpy finished(f.model.get(), &AppModel::putBackFinished);
        QSignalSpy read(f.model.get(), &AppModel::historyRead);
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(emittedEventually(finished));
        QVERIFY(emittedEventually(read));
        QVERIFY(fs::exists(f.tree.home() / "Library/caches/a"));
        // The rows are made anew with what the history says now; the keyboard stays on the clean.
        QTRY_VERIFY(itemsNamed(window, "historyRow").contains(window->activeFocusItem()));
        QCOMPARE(itemsNamed(window, "historyRow").indexOf(window->activeFocusItem()), 0);
        QVERIFY(QAccessible::queryAccessibleInterface(window->activeFocusItem())->text(QAccessible::Name).endsWith(". Put back"));
    }
};

QTEST_MAIN(HistoryTest)
#include "history_test.moc"
