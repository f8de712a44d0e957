// A scan or clean in progress: what the model and the window show while it runs, and Cancel. The
// simulator tool and the rules' finders wait at gates, so each test holds the work exactly where
// it needs it.

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <memory>

#include "model/AppModel.h"
#include "quillmere/History.h"
#include "quillmere/Timeline.h"
#include "quillmere/PreferencesStore.h"
#include "support/ModelWaits.h"
#include "support/SceneItems.h"
#include "support/TestTree.h"

Q_IMPORT_QML_PLUGIN(TarnwickPlugin)

using tarnwick::AppModel;
using tarnwick::WorkProgress;
using quillmere::store::PreferencesStore;
using namespace tarnwick::test;

namespace {

ostrel::CleanItem runtime(const TestTree& tree, const std::string& id, std::int64_t bytes) {
    ostrel::CleanItem item;
    item.url = tree.home() / "Library/Developer/CoreSimulator/Volumes" / id;
    item.bytes = bytes;
    item.runtimeID = id;
    return item;
}

// Three simulator runtimes of 300, 200 and 100 kB, deleted by a tool that waits at the tree's gate.
struct RuntimeFixture {
    TestTree tree;
    PreferencesStore store{tree.iniFile()};
    quillmere::store::History history{tree.root() / "history.jsonl"};
    std::unique_ptr<AppModel> model;

    RuntimeFixture() {
        model = std::make_unique<AppModel>(AppModel::Setup{
            .env = tree.environment(),
            .store = &store,
            .rules = {itemRule("runtimes", {runtime(tree, "r1", 300'000), runtime(tree, "r2", 200'000),
                                            runtime(tree, "r3", 100'000)})},
            .history = &history,
            .progressDelay = std::chrono::milliseconds(0)});
    }
    // A failed check must not leave the clean's thread waiting for ever.
    ~RuntimeFixture() {
        tree.toolGate->open();
        QThreadPool::globalInstance()->waitForDone();
    }
};

// Counts the times the folders it watches are opened (the kernel's own count, whoever opens them).
class OpenCounter {
public:
    OpenCounter() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool watch(const std::filesystem::path& folder) {
        return fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ONLYDIR) >= 0;
    }
    /// The opens since the last call.
    int take() {
        int opens = 0;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                if (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) ++opens;
        return opens;
    }

private:
    int fd_;
};

struct OpenOnExit {
    std::shared_ptr<Gate> gate;
    ~OpenOnExit() {
        gate->open();
        QThreadPool::globalInstance()->waitForDone();
    }
};

// Items enough that a scan takes a while: 300 folders of the rule "slow", each watched by `opened`.
constexpr int kSlowItems = 300;
bool makeSlowItems(TestTree& tree, OpenCounter& opened) {
    for (int i = 0; i < kSlowItems; ++i) tree.cache("slow/a" + std::to_string(i) + "/f", 4'000);
    for (int i = 0; i < kSlowItems; ++i)
        if (!opened.watch(tree.home() / "Library/slow" / ("a" + std::to_string(i)))) return false;
    return true;
}

}  // namespace

class WorkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Cancel during a clean lets the item at hand finish and starts no other: exactly that item is
    // reported, added to the total and recorded, and the rest stay offered.
    void cancelledCleanBooksExactlyWhatItRemoved() {
        RuntimeFixture f;
        AppModel& model = *f.model;
        QVERIFY(scanAndWait(model));
        QCOMPARE(model.selectedBytes(), 600'000);
        QSignalSpy cleaned(&model, &AppModel::cleanFinished);
        f.tree.toolGate->close();
        model.cleanSelected();
        QVERIFY(f.tree.toolGate->reached(1, kWaitMs));
        WorkProgress& work = *model.work();
        QTRY_VERIFY(work.shown());
        QCOMPARE(work.kind(), WorkProgress::Clean);
        QCOMPARE(work.title(), QStringLiteral("Cleaning\u2026"));
        QVERIFY(work.determinate());
        QCOMPARE(work.detail(), QStringLiteral("0 of 3 items \u00b7 ") + model.formatBytes(0) + QStringLiteral(" of ") +
                                    model.formatBytes(600'000));
        work.cancel();
        QVERIFY(!work.canCancel());
        QCOMPARE(work.title(), QStringLiteral("Stopping after the item at hand\u2026"));
        f.tree.toolGate->open();
        QVERIFY(emittedEventually(cleaned));

        QVERIFY(!work.shown() && !work.running());
        QVERIFY(model.lastReport()->interrupted);
        QCOMPARE(model.lastReport()->removed.size(), 1u);
        QCOMPARE(model.lastReport()->freedBytes, 300'000);
        QCOMPARE(model.lifetimeSaved(), 300'000);
        QVERIFY2(model.errorMessage().startsWith(QStringLiteral("Interrupted: the remaining items were left untouched.")),
                 qPrintable(model.errorMessage()));
        QCOMPARE(f.store.readLifetimeSaved().total, std::optional<std::int64_t>(300'000));
        const auto lines = f.history.latest(5);
        QCOMPARE(lines.size(), 1u);
        QCOMPARE(lines.front().items, 1);
        QCOMPARE(lines.front().freedBytes, 300'000);
        QVERIFY2(!f.tree.toolGate->reached(2, 0), "no item may start after Cancel");
    }

    // Apply & Rescan while a clean runs, then the clean's Cancel: the clean still runs until its
    // item at hand is done, so the model stays busy (no second Clean Now) until the clean ends,
    // and then shows what it did.
    void cancelledCleanStaysBusyWhileARescanWaits() {
        RuntimeFixture f;
        AppModel& model = *f.model;
        QVERIFY(scanAndWait(model));
        QSignalSpy cleaned(&model, &AppModel::cleanFinished);
        f.tree.toolGate->close();
        model.cleanSelected();
        QVERIFY(f.tree.toolGate->reached(1, kWaitMs));
        model.applyAndRescan();
        WorkProgress& work = *model.work();
        QCOMPARE(work.kind(), WorkProgress::Clean);
        work.cancel();
        QCoreApplication::processEvents();
        QVERIFY2(model.busy(), "the clean has not ended");
        QVERIFY(!model.canClean());
        QVERIFY2(work.running() && work.kind() == WorkProgress::Clean, "the clean keeps its progress until it ends");
        f.tree.toolGate->open();
        QVERIFY(emittedEventually(cleaned));
        QVERIFY(model.lastReport() && model.lastReport()->interrupted);
        QCOMPARE(model.lastReport()->removed.size(), 1u);
        QCOMPARE(model.phase(), AppModel::Done);
    }

    // Cancel during a scan keeps the results shown before it, also once the dropped scan ends; the
    // engine's scan stops too: it measures none of the items its rule names after Cancel, asks
    // nobody what is in use, and leaves the timeline as it was.
    void cancelledScanKeepsTheResultsShown() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        quillmere::store::History history{tree.root() / "history.jsonl"};
        auto gate = std::make_shared<Gate>();
        OpenOnExit opener{gate};
        tree.cache("quick/b", 20'000);
        OpenCounter opened;
        QVERIFY(makeSlowItems(tree, opened));
        auto inUseAsked = std::make_shared<std::atomic<int>>(0);
        auto env = tree.environment();
        env.inUseBy = [inUseAsked](const std::vector<std::string>& places) {
            ++*inUseAsked;
            return std::vector<std::optional<ostrel::RunningProcess>>(places.size());
        };
        AppModel model(AppModel::Setup{.env = env,
                                       .store = &store,
                                       .rules = {folderRule("slow", "slow", {}, gate), folderRule("quick", "quick")},
                                       .history = &history,
                                       .progressDelay = std::chrono::milliseconds(0)});
        QVERIFY(scanAndWait(model));
        QVERIFY2(opened.take() >= kSlowItems, "a whole scan opens every item to measure it");
        QCOMPARE(inUseAsked->load(), 1);
        const auto timeline = quillmere::store::Timeline(history).read().points;
        QVERIFY(!timeline.empty());
        const qint64 before = model.totalBytes();
        tree.cache("quick/c", 50'000);
        gate->close();
        model.scan();
        WorkProgress& work = *model.work();
        QVERIFY(gate->reached(1, kWaitMs));
        QTRY_COMPARE(work.detail(), QStringLiteral("1 of 2 rules \u00b7 2 items, ") + model.formatBytes(model.work()->bytes()) +
                                        QStringLiteral(" found \u00b7 Rule quick"));
        QVERIFY(work.bytes() >= 70'000);
        QVERIFY(work.shown() && work.determinate());
        QCOMPARE(work.fraction(), 0.5);
        QSignalSpy scanned(&model, &AppModel::scanFinished);
        work.cancel();
        QCOMPARE(model.phase(), AppModel::Idle);
        QVERIFY(!work.running());
        gate->open();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(scanned.count(), 0);
        QCOMPARE(model.totalBytes(), before);
        QCOMPARE(opened.take(), 0);
        QCOMPARE(inUseAsked->load(), 1);
        QVERIFY2(quillmere::store::Timeline(history).read().points == timeline, "a cancelled scan is not recorded");
    }

    // A scan that nobody waits for any more stops as a cancelled one does: the one a second Rescan
    // superseded, and the one still running when the model goes (the window closed). Neither
    // measures the items its rule names after that, nor is recorded; the app does not
    // stay behind its closed window until a whole scan of the home ends.
    void aScanNobodyWaitsForStops() {
        enum class Left { superseded, modelGone, modelGoneAfterAClean };
        for (const Left left : {Left::superseded, Left::modelGone, Left::modelGoneAfterAClean}) {
            const bool modelGoes = left != Left::superseded;
            TestTree tree;
            PreferencesStore store(tree.iniFile());
            quillmere::store::History history{tree.root() / "history.jsonl"};
            auto gate = std::make_shared<Gate>();
            OpenOnExit opener{gate};
            OpenCounter opened;
            QVERIFY(makeSlowItems(tree, opened));
            auto model = std::make_unique<AppModel>(AppModel::Setup{.env = tree.environment(),
                                                                    .store = &store,
                                                                    .rules = {folderRule("slow", "slow", {}, gate)},
                                                                    .history = &history,
                                                                    .progressDelay = std::chrono::milliseconds(0)});
            QVERIFY(scanAndWait(*model));
            const int perScan = opened.take();
            QVERIFY(perScan >= kSlowItems);
            const auto timeline = quillmere::store::Timeline(history).read().points;
            gate->close();
            if (left == Left::modelGoneAfterAClean) {
                // The clean's own rescan is the scan left running; a dry run leaves the items there.
                auto settings = model->settings();
                settings.dryRun = true;
                model->setSettings(settings);
                model->cleanSelected();
                QTRY_VERIFY_WITH_TIMEOUT(gate->reached(2, 0), kWaitMs);
                opened.take();
            } else {
                model->scan();
            }
            QVERIFY(gate->reached(2, kWaitMs));
            QSignalSpy scanned(model.get(), &AppModel::scanFinished);
            if (modelGoes) {
                model.reset();
            } else {
                model->scan();
                QVERIFY(gate->reached(3, kWaitMs));
                gate->open();
                QVERIFY(emittedEventually(scanned));
            }
            gate->open();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            QVERIFY2(opened.take() == (modelGoes ? 0 : perScan),
                     modelGoes ? "the scan went on after the model went" : "the superseded scan went on");
            if (modelGoes) QVERIFY(quillmere::store::Timeline(history).read().points == timeline);
        }
    }

    // Rescan pressed while a put-back runs: the put-back's own rescan, begun after it, supersedes
    // that scan, and ends it as it would have ended: shown, with its progress gone and the model
    // idle, not left scanning for ever.
    void aRescanDuringAPutBackEnds() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        quillmere::store::History history{tree.root() / "history.jsonl"};
        auto gate = std::make_shared<Gate>();
        OpenOnExit opener{gate};
        AppModel model(AppModel::Setup{.env = tree.environment(),
                                       .store = &store,
                                       .rules = {folderRule("caches", "caches", {}, gate)},
                                       .history = &history,
                                       .progressDelay = std::chrono::milliseconds(0)});
        auto settings = model.settings();
        settings.useTrash = true;
        model.setSettings(settings);
        QVERIFY(scanAndWait(model));
        QVERIFY(cleanAndWait(model));
        QVERIFY(model.canPutBack());
        gate->close();
        QSignalSpy putBack(&model, &AppModel::putBackFinished);
        QSignalSpy scanned(&model, &AppModel::scanFinished);
        model.putBack();
        model.scan();
        // Two scans before, then the user's; the put-back's own once the event loop has taken its end.
        QVERIFY(gate->reached(3, kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(gate->reached(4, 0), kWaitMs);
        QCOMPARE(model.phase(), AppModel::Scanning);
        gate->open();
        QVERIFY(emittedEventually(putBack));
        QVERIFY(emittedEventually(scanned));
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY2(!model.busy(), "the scan asked for has ended");
        QVERIFY(!model.work()->running());
        QVERIFY(std::filesystem::exists(tree.home() / "Library/caches/a"));
        QVERIFY2(model.totalBytes() >= 40'000, "what was put back is shown as found again");
    }

    // The window shows the progress under the ring; the bar is in the accessibility tree as a
    // progress bar whose name carries the figures and whose value is the done part.
    void windowAndScreenReaderSeeTheProgress() {
        RuntimeFixture f;
        QQmlApplicationEngine engine;
        QQuickWindow* window = openAfterFirstScan(engine, *f.model);
        QVERIFY(window);
        QAccessible::setActive(true);
        f.tree.toolGate->close();
        QSignalSpy cleaned(f.model.get(), &AppModel::cleanFinished);
        f.model->cleanSelected();
        QVERIFY(f.tree.toolGate->reached(1, kWaitMs));
        QTRY_VERIFY(f.model->work()->shown());
        QVERIFY(!window->grabWindow().isNull());
        const auto bars = itemsNamed(window, "workBar");
        QCOMPARE(bars.size(), 1);
        QVERIFY(bars.front()->isVisible());
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(bars.front());
        QVERIFY(bar);
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QVERIFY2(bar->text(QAccessible::Name).startsWith(QStringLiteral("Cleaning\u2026 0% \u00b7 0 of 3 items")),
                 qPrintable(bar->text(QAccessible::Name)));
        const auto cancel = itemsNamed(window, "cancelWork");
        QCOMPARE(cancel.size(), 1);
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(cancel.front());
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Cancel"));
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(f.model->work()->cancelled());
        // The name follows the work as it goes (Qt tells the screen reader of each change).
        QVERIFY(bar->text(QAccessible::Name).startsWith(QStringLiteral("Stopping after the item at hand\u2026")));
        f.tree.toolGate->open();
        QVERIFY(emittedEventually(cleaned));
        QVERIFY(!window->grabWindow().isNull());
        QVERIFY(!bars.front()->isVisible());
    }
};

QTEST_MAIN(WorkTest)
#include "work_test.moc"
