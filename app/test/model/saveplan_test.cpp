// "Save Plan…" through the model: the plan of what is checked, as `clean --apply` reads it, written
// where the chooser says, and a sentence for what happened.

#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "model/AppModel.h"
#include "quillmere/Plan.h"
#include "quillmere/PreferencesStore.h"
#include "support/ModelWaits.h"
#include "support/TestTree.h"

using tarnwick::AppModel;
using quillmere::store::PreferencesStore;
using namespace tarnwick::test;
namespace fs = std::filesystem;

class SavePlanTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void savesTheCheckedItemsOfTheRulesACleanWouldTake() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        tree.cache("a/one/data", 40000);
        tree.cache("a/two/data", 20000);
        tree.cache("b/three/data", 8000);
        tree.cache("c/four/data", 8000);
        QString chosen;
        AppModel model({.env = tree.environment(),
                        .store = &store,
                        .rules = {folderRule("a", "a"), folderRule("b", "b", {"com.example.editor"}), folderRule("c", "c")},
                        .choosePlanFile = [&chosen] { return chosen; }});
        QVERIFY2(!model.canSavePlan(), "nothing reviewed before the first scan");
        tree.running->insert("com.example.editor");
        QVERIFY(scanAndWait(model));
        model.toggle(QStringLiteral("c"));
        const auto* scanA = &model.scans().front();
        model.itemSelection().setChecked(scanA->items[1], false);  // a/two
        QVERIFY(model.canSavePlan());

        // Cancelled: nothing is written and nothing said.
        QSignalSpy said(&model, &AppModel::planMessageChanged);
        model.savePlan();
        QCOMPARE(said.count(), 0);

        chosen = QString::fromStdString((tree.root() / "plans/plan.json").string());
        fs::create_directories(tree.root() / "plans");
        model.savePlan();
        QCOMPARE(said.count(), 1);
        QVERIFY2(model.planMessage().startsWith(QStringLiteral("Wrote the plan of 1 item")), qPrintable(model.planMessage()));
        const auto read = quillmere::store::readPlan(chosen.toStdString(), std::chrono::system_clock::now(), std::nullopt);
        QVERIFY2(read.plan, read.problem.c_str());
        // Only the checked item of the enabled rule that nothing blocks; the scan's own time.
        QCOMPARE(read.plan->items.size(), std::size_t(1));
        QCOMPARE(read.plan->items[0].path, tree.home() / "Library/a/one");
        QCOMPARE(read.plan->items[0].identity, ostrel::identityOf(tree.home() / "Library/a/one"));
        QCOMPARE(read.plan->settings, model.settings());
        QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(read.plan->scannedAt.time_since_epoch()).count(),
                 model.lastScanTime().toMSecsSinceEpoch());

        // A place that cannot take the file says why and writes nothing.
        QVERIFY(!model.savePlanTo(QString::fromStdString((tree.root() / "plans").string())));
        QVERIFY2(model.planMessage().contains(QStringLiteral("could not write the plan"), Qt::CaseInsensitive), qPrintable(model.planMessage()));
        QVERIFY(fs::is_directory(tree.root() / "plans"));
    }
};

QTEST_MAIN(SavePlanTest)
#include "saveplan_test.moc"
