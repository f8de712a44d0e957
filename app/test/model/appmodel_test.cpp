// AppModel on synthetic trees with isolated preference files: start-up, persistence, selection,
// scans, cleans and the folder picker.

#include <QSignalSpy>
#include <QTest>
#include <QProcess>
#include <QSettings>
#include <QPromise>
#include <QThreadPool>
#include <filesystem>
#include <memory>

#include "model/AppModel.h"
#include "ostrel/HomePath.h"
#include "quillmere/CleanLock.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "model/ScanListModel.h"
#include "text/DisplayText.h"
#include "shell/Startup.h"
#include "ostrel/Rules.h"
#include "support/TestTree.h"
#include "support/ModelWaits.h"

using tarnwick::AppModel;
using tarnwick::ThresholdListModel;
using quillmere::store::PreferencesStore;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

AppModel::Setup setupFor(const TestTree& tree, PreferencesStore& store, std::vector<ostrel::CleanRule> rules,
                         tarnwick::FolderPicker picker = {}) {
    return AppModel::Setup{
        .env = tree.environment(), .store = &store, .pickFolders = std::move(picker), .rules = std::move(rules)};
}

const ostrel::RuleScan* scanOf(const AppModel& model, const std::string& id) {
    for (const auto& scan : model.scans())
        if (scan.id() == id) return &scan;
    return nullptr;
}

// A demo model of one rule, "on", whose environment (a tree with one item for it) is still being
// made: `making` makes it.
struct WhileMaking {
    TestTree tree;
    PreferencesStore store{tree.iniFile()};
    QPromise<tarnwick::PreparedEnvironment> making;
    std::unique_ptr<AppModel> model;
    QSignalSpy scanned;

    WhileMaking() : model(makeModel()), scanned(model.get(), &AppModel::scanFinished) {}

    std::unique_ptr<AppModel> makeModel() {
        tree.cache("on/a", 40'000);
        making.start();
        auto setup = setupFor(tree, store, {folderRule("on", "on")});
        setup.env = tarnwick::emptyEnvironment();
        setup.demoMode = true;
        setup.pendingEnv = making.future();
        return std::make_unique<AppModel>(std::move(setup));
    }
};

}  // namespace

class AppModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void firstLaunchUsesDefaultsAndWritesNothing() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("a", "a")}));
        QCOMPARE(model.settings(), ostrel::CleanerSettings());
        QCOMPARE(model.lifetimeSaved(), 0);
        QVERIFY(model.isDark());
        QCOMPARE(model.phase(), AppModel::Idle);
        QVERIFY(model.scans().empty());
        QVERIFY(!model.lastReport());
        QVERIFY(!model.lastScan());
        QVERIFY(model.errorMessage().isNull());
        QCOMPARE(model.statusText(), QStringLiteral("Ready"));
        QVERIFY2(!store.contains("settings") && !store.contains("lifetimeSaved"), "start-up must not write");
        QVERIFY(!QFile::exists(tree.iniFile()));
    }

    void unreadableStoredValuesFallBack_data() {
        QTest::addColumn<QVariant>("settings");
        QTest::addColumn<QVariant>("lifetime");
        QTest::addColumn<bool>("settingsUnreadable");
        QTest::addColumn<qint64>("expectLifetime");
        QTest::addColumn<bool>("totalUnreadable");
        QTest::newRow("json array") << QVariant(QByteArray("[1,2,3]")) << QVariant() << true << qint64(0) << false;
        QTest::newRow("string in an integer field")
            << QVariant(QByteArray(R"({"logDays":"7"})")) << QVariant() << true << qint64(0) << false;
        QTest::newRow("not json") << QVariant(QByteArray("{")) << QVariant() << true << qint64(0) << false;
        QTest::newRow("text instead of bytes")
            << QVariant(QStringLiteral(R"({"logDays":7})")) << QVariant() << true << qint64(0) << false;
        QTest::newRow("readable settings, total as INI text")
            << QVariant(QByteArray(R"({"logDays":7})")) << QVariant(QStringLiteral("123456789012")) << false
            << qint64(123456789012) << false;
        QTest::newRow("total not a number") << QVariant() << QVariant(QStringLiteral("lots")) << false << qint64(0)
                                            << true;
    }

    // Unreadable stored settings give the defaults as a whole and a notice; their bytes stay until
    // the user changes a setting. An unreadable total is shown as a problem.
    void unreadableStoredValuesFallBack() {
        QFETCH(QVariant, settings);
        QFETCH(QVariant, lifetime);
        QFETCH(bool, settingsUnreadable);
        QFETCH(qint64, expectLifetime);
        QFETCH(bool, totalUnreadable);
        TestTree tree;
        {
            QSettings raw(tree.iniFile(), QSettings::IniFormat);
            if (settings.isValid()) raw.setValue("settings", settings);
            if (lifetime.isValid()) raw.setValue("lifetimeSaved", lifetime);
        }
        const auto storedSettings = [&tree] { return QSettings(tree.iniFile(), QSettings::IniFormat).value("settings"); };
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("a", "a")}));
        ostrel::CleanerSettings expected;
        if (settings.isValid() && !settingsUnreadable) expected.logDays = 7;
        QCOMPARE(model.settings(), expected);
        QCOMPARE(model.lifetimeSaved(), expectLifetime);
        QCOMPARE(storedSettings(), settings);

        const QStringList lines = model.errorMessage().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), int(settingsUnreadable) + int(totalUnreadable));
        if (settingsUnreadable) {
            QVERIFY2(lines.first().startsWith(QStringLiteral("Stored settings in ")), qPrintable(lines.first()));
            QVERIFY2(lines.first().endsWith(QStringLiteral("; using the defaults. Open Settings and apply them to clean.")),
                     qPrintable(lines.first()));
        }
        if (totalUnreadable)
            QVERIFY2(lines.last().startsWith(QStringLiteral("The lifetime total stored in ")), qPrintable(lines.last()));
        if (!settingsUnreadable) return;

        // Assigning what is in force already is not a change: the stored bytes stay.
        model.setSettings(model.settings());
        QCOMPARE(storedSettings(), settings);
        QVERIFY(!model.errorMessage().isNull());
        QVERIFY(model.settingsUnread());
        // A real change is in force here, but the stored bytes stay: only Apply replaces them.
        model.toggle(QStringLiteral("montage"));
        QVERIFY(!model.settings().disabledRules.contains("montage"));
        QCOMPARE(storedSettings(), settings);
        QVERIFY(model.settingsUnread());
        QSignalSpy scanned(&model, &AppModel::scanFinished);
        model.applyAndRescan();
        QCOMPARE(store.loadSettings().settings, model.settings());
        QVERIFY(!store.loadSettings().problem);
        QVERIFY(model.errorMessage().isNull());
        QVERIFY(!model.settingsUnread());
        QVERIFY(scanned.wait(kWaitMs));
    }

    // What the command line stores while the app runs stays stored whatever the app changes next:
    // the app writes only the fields it changed, each in one read-change-write.
    void theAppNeverWritesFieldsItDidNotChange() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("a", "a")}));
        const auto elsewhere = [&](const std::function<void(ostrel::CleanerSettings&)>& change) {
            QVERIFY(!PreferencesStore(tree.iniFile()).updateSettings(change).problem);
        };
        elsewhere([](ostrel::CleanerSettings& s) { s.excludedPaths.push_back("~/x"); });
        model.toggle(QStringLiteral("logs"));  // a rule switch
        elsewhere([](ostrel::CleanerSettings& s) { s.disabledRules.insert("other"); s.logDays = 3; });
        auto value = model.settingsValue();  // a stepper and the Trash switch, as QML writes them
        value.setDerivedDataDays(30);
        value.setUseTrash(true);
        model.setSettingsValue(value);
        elsewhere([](ostrel::CleanerSettings& s) { s.excludedPaths.push_back("~/y"); });
        model.removeProjectRoot(QStringLiteral("~/Desktop"));

        const auto stored = store.loadSettings().settings;
        QCOMPARE(stored.excludedPaths, (std::vector<std::string>{"~/x", "~/y"}));
        QVERIFY(stored.disabledRules.contains("logs") && stored.disabledRules.contains("other"));
        QCOMPARE(stored.logDays, 3);
        QCOMPARE(stored.derivedDataDays, 30);
        QVERIFY(stored.useTrash);
        QCOMPARE(stored.projectRoots, std::vector<std::string>{"~/Documents"});
        QCOMPARE(model.settings(), stored);
    }

    // A threshold row writes the setting its rules read, stored at once; a setting no row has or a
    // value outside the steppers' range changes nothing. The rows stay; only their days change.
    void thresholdRowsWriteTheSettingTheirRulesRead() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("a", "a")}));
        ThresholdListModel* rows = model.thresholdList();
        QCOMPARE(rows->count(), 19);
        const auto rowOf = [&](const QString& setting) {
            for (int i = 0; i < rows->count(); ++i)
                if (rows->data(rows->index(i), ThresholdListModel::SettingRole).toString() == setting) return i;
            return -1;
        };
        const int gradle = rowOf(QStringLiteral("gradleCacheDays"));
        QVERIFY(gradle >= 0);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        model.setThreshold(QStringLiteral("gradleCacheDays"), 45);
        QCOMPARE(store.loadSettings().settings.gradleCacheDays, 45);
        QCOMPARE(rows->data(rows->index(gradle), ThresholdListModel::DaysRole).toLongLong(), 45);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), gradle);
        QCOMPARE(reset.count(), 0);

        const auto before = store.loadSettings().settings;
        for (const auto& [setting, days] : {std::pair{QStringLiteral("gradleCacheDays"), qint64(0)},
                                            std::pair{QStringLiteral("gradleCacheDays"), qint64(366)},
                                            std::pair{QStringLiteral("largeFileMB"), qint64(20)},
                                            std::pair{QStringLiteral("no.such.rule"), qint64(20)},
                                            std::pair{QString(), qint64(20)}}) {
            model.setThreshold(setting, days);
            QCOMPARE(model.settings(), before);
        }
        QCOMPARE(store.loadSettings().settings, before);

        // A rule whose threshold has no field of its own keeps it under its id.
        ThresholdListModel own({[] {
            ostrel::CleanRule rule;
            rule.id = "node.modules";
            rule.threshold = ostrel::RuleThreshold{"node.modules", 30, "Node projects unused for"};
            return rule;
        }()});
        QCOMPARE(own.data(own.index(0), ThresholdListModel::DaysRole).toLongLong(), 30);
        ostrel::CleanerSettings settings;
        settings.ruleDays["node.modules"] = 12;
        own.settingsChanged(settings);
        QCOMPARE(own.data(own.index(0), ThresholdListModel::DaysRole).toLongLong(), 12);
    }

    // The defaults that stand in for unreadable settings clean for real, which the user may have
    // turned off: no clean runs on them until the user applies them, which stores them readably.
    void unreadSettingsCleanNothingUntilApplied() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        QSettings(tree.iniFile(), QSettings::IniFormat).setValue("settings", QByteArray(R"({"dryRun":"yes"})"));
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("caches", "caches")}));
        QVERIFY(scanAndWait(model));
        QVERIFY(model.selectedBytes() > 0);
        QVERIFY2(!model.canClean(), "the button stays off");

        QSignalSpy phases(&model, &AppModel::phaseChanged);
        QVERIFY2(cleanAndWait(model), "a refused clean still reports that it is over");
        QVERIFY(fs::exists(tree.home() / "Library" / "caches" / "a"));
        QVERIFY(!model.lastReport());
        QCOMPARE(phases.count(), 0);
        QCOMPARE(QSettings(tree.iniFile(), QSettings::IniFormat).value("settings"), QVariant(QByteArray(R"({"dryRun":"yes"})")));

        QSignalSpy canClean(&model, &AppModel::progressChanged);
        QSignalSpy scanned(&model, &AppModel::scanFinished);
        model.applyAndRescan();
        QVERIFY(!store.loadSettings().problem);
        QCOMPARE(store.loadSettings().settings, ostrel::CleanerSettings());
        QVERIFY(!model.settingsUnread());
        QVERIFY(canClean.count() > 0);
        QVERIFY(model.errorMessage().isNull());
        QVERIFY(scanned.wait(kWaitMs));
        QVERIFY(model.canClean());
        QVERIFY(cleanAndWait(model));
        QVERIFY(!fs::exists(tree.home() / "Library" / "caches" / "a"));
    }

    void settingsAssignmentSavesAlwaysButNotifiesOnlyOnChange() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("a", "a")}));
        QSignalSpy changed(&model, &AppModel::settingsChanged);
        QSignalSpy selection(&model, &AppModel::selectionChanged);

        model.setSettings(model.settings());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(selection.count(), 0);
        QVERIFY2(store.contains("settings"), "an equal assignment still saves");

        auto next = model.settings();
        next.logDays = 30;
        model.setSettings(next);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store.loadSettings().settings.logDays, 30);

        // A field written from QML goes through the value type and the same setter.
        auto value = model.settingsValue();
        value.setLogDays(31);
        model.setSettingsValue(value);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(PreferencesStore(tree.iniFile()).loadSettings().settings.logDays, 31);

        QSignalSpy dark(&model, &AppModel::isDarkChanged);
        model.setIsDark(true);
        QCOMPARE(dark.count(), 0);
        model.setIsDark(false);
        QCOMPARE(dark.count(), 1);
        QVERIFY2(!store.contains("isDark"), "the appearance is not persisted");
    }

    void toggleTwiceRestoresAndSavesEachTime() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("a", "a")}));
        const auto before = model.settings().disabledRules;
        QSignalSpy changed(&model, &AppModel::settingsChanged);

        model.toggle(QStringLiteral("montage"));
        QVERIFY(!model.settings().disabledRules.contains("montage"));
        QVERIFY(!store.loadSettings().settings.disabledRules.contains("montage"));
        model.toggle(QStringLiteral("montage"));
        QCOMPARE(model.settings().disabledRules, before);
        QCOMPARE(store.loadSettings().settings.disabledRules, before);
        QCOMPARE(changed.count(), 2);
    }

    void disabledAndBlockedScansCountInTotalOnly() {
        TestTree tree;
        tree.cache("on/a", 40'000);
        tree.cache("off/b", 80'000);
        tree.cache("blocked/c", 120'000);
        tree.cache("empty/.keep", 0);
        tree.running->insert("com.apple.dt.Xcode");
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store,
                                {folderRule("on", "on"), folderRule("off", "off"),
                                 folderRule("blocked", "blocked", {"com.apple.dt.Xcode"}), folderRule("empty", "empty")}));
        model.toggle(QStringLiteral("off"));
        QVERIFY(scanAndWait(model));

        QCOMPARE(model.scans().size(), std::size_t(4));
        const qint64 on = scanOf(model, "on")->bytes();
        const qint64 off = scanOf(model, "off")->bytes();
        const qint64 blocked = scanOf(model, "blocked")->bytes();
        QVERIFY(on > 0 && off > 0 && blocked > 0);
        QCOMPARE(scanOf(model, "blocked")->blockedReason, std::optional<std::string>("Xcode is open"));
        QCOMPARE(model.totalBytes(), on + off + blocked);
        QCOMPARE(model.selectedBytes(), on);
        std::vector<std::string> selected;
        for (const auto& scan : model.selectedScans()) selected.push_back(scan.id());
        QCOMPARE(selected, (std::vector<std::string>{"on", "empty"}));  // empty scans stay selected
        QCOMPARE(model.progress(), double(on) / double(on + off + blocked));
        QVERIFY(model.canClean());

        // The rows the list shows: one per scan, switch states follow the settings at once.
        auto* rows = model.scanList();
        QCOMPARE(rows->rowCount(), 4);
        QCOMPARE(rows->data(rows->index(1), tarnwick::ScanListModel::RuleEnabledRole).toBool(), false);
        QCOMPARE(rows->data(rows->index(2), tarnwick::ScanListModel::DetailRole).toString(),
                 QStringLiteral("Xcode is open \u00b7 skipped until closed"));
        QCOMPARE(rows->data(rows->index(3), tarnwick::ScanListModel::IsLastRole).toBool(), true);
        QCOMPARE(rows->data(rows->index(0), tarnwick::ScanListModel::IsLastRole).toBool(), false);
        QSignalSpy rowChanged(rows, &QAbstractItemModel::dataChanged);
        model.toggle(QStringLiteral("off"));
        QCOMPARE(rowChanged.count(), 1);
        QCOMPARE(rows->data(rows->index(1), tarnwick::ScanListModel::RuleEnabledRole).toBool(), true);
        QCOMPARE(model.selectedBytes(), on + off);

        // Every rule switched off: nothing selected, nothing to clean.
        for (const char* id : {"on", "off", "blocked", "empty"}) model.toggle(QString::fromLatin1(id));
        QCOMPARE(model.selectedBytes(), 0);
        QCOMPARE(model.progress(), 0.0);
        QVERIFY(!model.canClean());
        QCOMPARE(model.selectedBytesText(), QStringLiteral("0 MB"));
    }

    // A rule whose tools the platform lacks has a row that says so, and is never selected or
    // counted, whatever its switch and its items; on macOS the same rule counts as any other.
    void rulesUnavailableOnThePlatformCountForNothing_data() {
        QTest::addColumn<bool>("linux");
        QTest::newRow("Linux") << true;
        QTest::newRow("macOS") << false;
    }

    void rulesUnavailableOnThePlatformCountForNothing() {
        QFETCH(bool, linux);
        TestTree tree;
        tree.cache("on/a", 40'000);
        PreferencesStore store(tree.iniFile());
        auto setup = setupFor(tree, store,
                              {itemRule(ostrel::Rules::xcodeDerivedData().id, {{tree.home() / "Library" / "dd", 5'000'000, std::nullopt, std::nullopt}}),
                               folderRule("on", "on")});
        setup.env.platform = linux ? ostrel::OperatingSystem::Linux : ostrel::OperatingSystem::macOS;
        AppModel model(std::move(setup));
        QVERIFY(scanAndWait(model));

        const qint64 xcode = scanOf(model, ostrel::Rules::xcodeDerivedData().id)->bytes();
        const qint64 on = scanOf(model, "on")->bytes();
        QCOMPARE(xcode, 5'000'000);
        QCOMPARE(model.selectedBytes(), linux ? on : on + xcode);
        QCOMPARE(model.totalBytes(), linux ? on : on + xcode);
        QCOMPARE(model.selectedScans().size(), linux ? std::size_t(1) : std::size_t(2));
        auto* rows = model.scanList();
        QCOMPARE(rows->data(rows->index(0), tarnwick::ScanListModel::AvailableRole).toBool(), !linux);
        QCOMPARE(rows->data(rows->index(1), tarnwick::ScanListModel::AvailableRole).toBool(), true);
        QCOMPARE(rows->data(rows->index(0), tarnwick::ScanListModel::DetailRole).toString(),
                 linux ? QStringLiteral("Not available on Linux") : QStringLiteral("Named items \u00b7 1 item"));
        if (linux)
            QCOMPARE(rows->data(rows->index(0), tarnwick::ScanListModel::SpokenRole).toString(),
                     QStringLiteral("Rule ") + QString::fromStdString(ostrel::Rules::xcodeDerivedData().id) +
                         QStringLiteral(", not available on Linux"));
    }

    // The demo tree is written while the window opens: a scan asked for meanwhile shows as running
    // and walks the environment once it is ready; a tree that could not be made shows why.
    void scansWaitForAnEnvironmentStillBeingMade_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("made") << false;
        QTest::newRow("not made") << true;
    }

    void scansWaitForAnEnvironmentStillBeingMade() {
        QFETCH(bool, fails);
        WhileMaking f;
        auto& [tree, store, making, owned, scanned] = f;
        AppModel& model = *owned;
        model.scan();
        model.scan();
        QCOMPARE(model.phase(), AppModel::Scanning);
        QCOMPARE(model.statusText(), QStringLiteral("Scanning\u2026"));
        QVERIFY(!scanned.wait(100));

        if (fails)
            making.addResult(tarnwick::PreparedEnvironment{tarnwick::emptyEnvironment(), std::string("disk full")});
        else
            making.addResult(tarnwick::PreparedEnvironment{tree.environment(), std::nullopt});
        making.finish();
        QVERIFY(emittedEventually(scanned, 1, kWaitMs));
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(scanned.count(), 1);  // the later of the two scans asked for stores its result
        QCOMPARE(model.phase(), AppModel::Idle);
        QCOMPARE(scanOf(model, "on")->items.size(), fails ? std::size_t(0) : std::size_t(1));
        QCOMPARE(model.statusText(), fails ? QStringLiteral("Demo data could not be made: disk full")
                                           : QStringLiteral("Ready (demo data)"));
        QCOMPARE(model.canClean(), !fails);
    }

    // The launch's first scan follows the environment on the pool: while the UI thread is still
    // busy making the window, the environment and the scan both finish, and one pass over the
    // posted events puts the result on the model (the window's first frame then shows it).
    void theFirstScanOfAnEnvironmentBeingMadeNeedsNoUiThreadMeanwhile() {
        WhileMaking f;
        auto& [tree, store, making, owned, scanned] = f;
        AppModel& model = *owned;
        model.scan();
        making.addResult(tarnwick::PreparedEnvironment{tree.environment(), std::nullopt});
        making.finish();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(scanned.count(), 1);
        QCOMPARE(scanOf(model, "on")->items.size(), std::size_t(1));
        QCOMPARE(model.statusText(), QStringLiteral("Ready (demo data)"));
    }

    void detailLinesAndTooltips_data() {
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("tooltipLines");
        QTest::newRow("no items") << 0 << false << QStringLiteral("Sub") << 0;
        QTest::newRow("one item") << 1 << false << QStringLiteral("Sub \u00b7 1 item") << 1;
        QTest::newRow("two items") << 2 << false << QStringLiteral("Sub \u00b7 2 items") << 2;
        QTest::newRow("500 items") << 500 << false << QStringLiteral("Sub \u00b7 500 items") << 8;
        QTest::newRow("blocked") << 3 << true << QStringLiteral("Unity Hub is open \u00b7 skipped until closed") << 3;
    }

    void detailLinesAndTooltips() {
        QFETCH(int, items);
        QFETCH(bool, blocked);
        QFETCH(QString, detail);
        QFETCH(int, tooltipLines);
        ostrel::RuleScan scan;
        scan.rule.subtitle = "Sub";
        for (int i = 0; i < items; ++i)
            scan.items.push_back({fs::path("/h/item " + std::to_string(i)), 1000, std::nullopt, std::nullopt});
        if (blocked) scan.blockedReason = "Unity Hub is open";
        tarnwick::ItemSelection selection;
        tarnwick::ScanListModel rows(&selection);
        rows.setItemContext("/h", {}, {});
        QCOMPARE(rows.detailLine(scan), detail);
        const QString tooltip = rows.tooltip(scan);
        QCOMPARE(tooltip.isEmpty() ? 0 : int(tooltip.count('\n')) + 1, tooltipLines);
        QVERIFY(!tooltip.endsWith('\n'));
        // "~" for the home folder, as the item list shows it, and a break opportunity after each "/".
        if (items > 0) QVERIFY2(tooltip.startsWith(QStringLiteral("~/\u200bitem 0")), qPrintable(tooltip));
        // The keyboard's and screen reader's version: why the rule is safe, then the plain paths.
        const QStringList details = rows.details(scan).split('\n');
        QCOMPARE(details.first(), QStringLiteral("Sub"));
        QCOMPARE(details.size(), 1 + tooltipLines);
        if (items > 0) QCOMPARE(details.at(1), QStringLiteral("~/item 0"));
    }

    void wrappablePathsBreakOnlyBetweenTheirParts() {
        QCOMPARE(tarnwick::text::wrappablePath(QStringLiteral("~/Library/Developer/CoreSimulator/Devices")),
                 QStringLiteral("~/\u200bLibrary/\u200bDeveloper/\u200bCoreSimulator/\u200bDevices"));
        QCOMPARE(tarnwick::text::wrappablePath(QStringLiteral("Simulator Devices")), QStringLiteral("Simulator Devices"));
    }

    // The dry-run switch's write: one field through the store (what the command line stored since
    // stays), the clean button reads "Preview Clean" with a notice beside it before anything runs,
    // and the clean removes nothing.
    void aDryRunSaysSoBeforeTheClean() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("caches", "caches")}));
        QVERIFY(scanAndWait(model));
        QCOMPARE(model.cleanButtonText(), QStringLiteral("Clean Now"));
        QVERIFY(model.dryRunNotice().isEmpty());

        PreferencesStore(tree.iniFile()).updateSettings([](ostrel::CleanerSettings& s) { s.logDays = 5; });
        QSignalSpy changed(&model, &AppModel::settingsChanged);
        auto value = model.settingsValue();
        value.setDryRun(true);
        model.setSettingsValue(value);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.cleanButtonText(), QStringLiteral("Preview Clean"));
        QVERIFY2(model.dryRunNotice().contains(QStringLiteral("removes nothing")), qPrintable(model.dryRunNotice()));
        const auto stored = PreferencesStore(tree.iniFile()).loadSettings().settings;
        QVERIFY(stored.dryRun);
        QCOMPARE(stored.logDays, 5);

        // The command line's threshold came along: the scan shown was found without it.
        QVERIFY(model.resultsOutdated());
        QVERIFY(scanAndWait(model));
        QVERIFY(cleanAndWait(model));
        QVERIFY(model.lastWasDryRun());
        QVERIFY(fs::exists(tree.home() / "Library/caches/a"));

        value = model.settingsValue();
        value.setDryRun(false);
        model.setSettingsValue(value);
        QCOMPARE(model.cleanButtonText(), QStringLiteral("Clean Now"));
        QVERIFY(!PreferencesStore(tree.iniFile()).loadSettings().settings.dryRun);
        QCOMPARE(PreferencesStore(tree.iniFile()).loadSettings().settings.logDays, 5);
    }

    // A project folder removed after the scan: the results shown were found under it, so they are
    // not cleaned, by the button or otherwise, until a scan with the settings in force has run; that
    // scan offers only what the remaining folders hold.
    void settingsThatFindDifferentlyHoldTheCleanUntilTheNextScan() {
        TestTree tree;
        tree.cache("Desktop/OldGame", 40'000);
        tree.cache("Documents/Game", 30'000);
        ostrel::CleanRule projects = folderRule("projects", "unused");
        projects.find = [](const ostrel::CleanerEnvironment& env, const ostrel::CleanerSettings& settings) {
            std::vector<fs::path> found;
            for (const auto& root : settings.projectRoots)
                for (const auto& entry : fs::directory_iterator(ostrel::expandHome(root, env.home)))
                    found.push_back(entry.path());
            std::sort(found.begin(), found.end());
            return found;
        };
        PreferencesStore store(tree.iniFile());
        store.updateSettings([](ostrel::CleanerSettings& s) { s.projectRoots = {"~/Library/Desktop", "~/Library/Documents"}; });
        AppModel model(setupFor(tree, store, {projects}));
        QVERIFY(scanAndWait(model));
        QCOMPARE(model.scans().front().items.size(), std::size_t(2));
        QVERIFY(model.canClean());

        model.removeProjectRoot(QStringLiteral("~/Library/Desktop"));
        QVERIFY(model.resultsOutdated());
        QVERIFY(!model.canClean());
        QVERIFY(!model.canSavePlan());
        QCOMPARE(model.ringStatus(), QStringLiteral("Settings changed"));
        QVERIFY(model.ringWarning());
        QVERIFY2(model.errorMessage().contains(QStringLiteral("settings changed since the last scan")), qPrintable(model.errorMessage()));
        QVERIFY(cleanAndWait(model));
        QVERIFY(fs::exists(tree.home() / "Library/Desktop/OldGame"));
        QVERIFY(fs::exists(tree.home() / "Library/Documents/Game"));
        QVERIFY2(model.errorMessage().contains(QStringLiteral("nothing was removed")), qPrintable(model.errorMessage()));

        QVERIFY(scanAndWait(model));
        QVERIFY(!model.resultsOutdated());
        QCOMPARE(model.ringStatus(), QStringLiteral("Ready"));
        QVERIFY(model.errorMessage().isNull());
        QCOMPARE(model.scans().front().items.size(), std::size_t(1));
        // A change that only a clean judges (a rule's switch) leaves the results as they are.
        model.toggle(QStringLiteral("other"));
        QVERIFY(!model.resultsOutdated());
        QVERIFY(model.canClean());
        QVERIFY(cleanAndWait(model));
        QVERIFY(fs::exists(tree.home() / "Library/Desktop/OldGame"));
        QVERIFY(!fs::exists(tree.home() / "Library/Documents/Game"));
    }

    // A clean that failed for some items says so: the message names the first in words, the ring
    // shows the part that was done and warns instead of "Saved". The message belongs to the clean
    // that caused it: the next scan or clean clears it.
    void cleanFailuresShowThePartDoneUntilTheNextAction() {
        TestTree tree;
        tree.cache("ok/a", 40'000);
        // Outside home, tmp and scratch: the guard refuses each of them.
        std::vector<ostrel::CleanItem> refused;
        for (int i = 0; i < 3; ++i) {
            const fs::path path = tree.root() / "outside" / ("f" + std::to_string(i));
            tree.file("outside/f" + std::to_string(i), 4096);
            refused.push_back({path, 30'000 - i, std::nullopt, std::nullopt});
        }
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("ok", "ok"), itemRule("bad", refused)}));
        QVERIFY(scanAndWait(model));
        QVERIFY(cleanAndWait(model));

        QVERIFY(model.lastReport());
        QCOMPARE(model.lastReport()->failures.size(), std::size_t(3));
        const QString expected = QStringLiteral("3 of 4 items could not be removed: ") + QString::fromStdString(refused.front().url.string()) +
                                 QStringLiteral(" (refused: outside the folders a clean may remove from) and 2 more.");
        QCOMPARE(model.errorMessage(), expected);
        QVERIFY(fs::exists(tree.root() / "outside" / "f0"));
        QCOMPARE(model.ringStatus(), QStringLiteral("Partly cleaned"));
        QVERIFY(model.ringWarning());
        const double done = static_cast<double>(model.lastReport()->freedBytes);
        QCOMPARE(model.progress(), done / (done + 30'000 + 29'999 + 29'998));
        QVERIFY(model.progress() < 0.5);

        QVERIFY(scanAndWait(model));
        QVERIFY2(model.errorMessage().isNull(), qPrintable(model.errorMessage()));
        QVERIFY(!model.ringWarning());

        QVERIFY(cleanAndWait(model));
        QCOMPARE(model.errorMessage(), QStringLiteral("3 of 3 items could not be removed: ") + QString::fromStdString(refused.front().url.string()) +
                                           QStringLiteral(" (refused: outside the folders a clean may remove from) and 2 more."));
        QCOMPARE(model.progress(), 0.0);
        model.toggle(QStringLiteral("bad"));
        tree.cache("ok/b", 10'000);
        QVERIFY(scanAndWait(model));
        QVERIFY(cleanAndWait(model));
        QVERIFY(model.lastReport()->failures.empty());
        QVERIFY(model.errorMessage().isNull());
        QCOMPARE(model.ringStatus(), QStringLiteral("Saved"));
        QCOMPARE(model.progress(), 1.0);
    }

    // What the system said of an item, with "~" for the home folder and the item said first.
    void failuresInWords_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the item itself") << "/home/ann/Library/Caches/x" << "/home/ann/Library/Caches/x: Permission denied"
                                         << "~/Library/Caches/x (permission denied)";
        QTest::newRow("a place inside it") << "/home/ann/Library/Caches/x" << "/home/ann/Library/Caches/x/locked/y: Read-only file system"
                                           << "~/Library/Caches/x (read-only file system at ~/Library/Caches/x/locked/y)";
        QTest::newRow("the guard") << "/home/ann/x" << "Refused to delete unsafe path: /home/ann/x"
                                   << "~/x (refused: outside the folders a clean may remove from)";
        QTest::newRow("the tool") << "/home/ann/rt" << "Command failed: simctl runtime delete rt-1" << "~/rt (the simulator tool failed)";
        QTest::newRow("a home of the same beginning") << "/home/anna/x" << "/home/anna/x: Device or resource busy"
                                                       << "/home/anna/x (device or resource busy)";
        QTest::newRow("other words") << "/home/ann/x" << "EIO while reading /home/ann/x" << "~/x (EIO while reading ~/x)";
    }

    void failuresInWords() {
        QFETCH(QString, url);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        const ostrel::CleanFailure failure{url.toStdString(), message.toStdString()};
        QCOMPARE(tarnwick::text::failure(failure, "/home/ann"), expected);
    }

    // An item a running program works in is left, not failed, and the message says which and why.
    void aCleanNamesTheItemsLeftBecauseAProgramUsesThem() {
        TestTree tree;
        tree.cache("caches/free/a", 40'000);
        tree.cache("caches/held/a", 40'000);
        PreferencesStore store(tree.iniFile());
        auto setup = setupFor(tree, store, {folderRule("caches", "caches")});
        setup.env.inUseBy = ostrel::CleanerEnvironment::live().inUseBy;
        AppModel model(std::move(setup));
        QProcess program;
        program.setWorkingDirectory(QString::fromStdString((tree.home() / "Library/caches/held").string()));
        program.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(program.waitForStarted());
        QVERIFY(scanAndWait(model));
        QVERIFY(cleanAndWait(model));
        QVERIFY(model.lastReport()->failures.empty());
        QCOMPARE(model.errorMessage(),
                 QStringLiteral("Left alone, in use by sleep (pid %1): ~/Library/caches/held.")
                     .arg(program.processId()));
        QVERIFY(!fs::exists(tree.home() / "Library/caches/free"));
        QVERIFY(fs::exists(tree.home() / "Library/caches/held"));
        program.kill();
        program.waitForFinished();
    }

    void afterACleanTheReportStaysAndTheScansAreFresh() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        tree.cache("caches/b", 90'000);
        PreferencesStore store(tree.iniFile());
        store.addToLifetimeSaved(1000);
        AppModel model(setupFor(tree, store, {folderRule("caches", "caches")}));
        QVERIFY(scanAndWait(model));
        const qint64 found = model.totalBytes();
        const auto lastScan = model.lastScan();
        QVERIFY(lastScan);
        QSignalSpy phases(&model, &AppModel::phaseChanged);

        QVERIFY(cleanAndWait(model));
        QCOMPARE(model.phase(), AppModel::Done);
        QCOMPARE(model.statusText(), QStringLiteral("Done"));
        QCOMPARE(model.progress(), 1.0);
        QVERIFY(model.lastReport());
        QCOMPARE(model.lastReport()->freedBytes, found);
        QCOMPARE(model.lastReport()->removed.size(), std::size_t(2));
        QCOMPARE(model.lastScan(), lastScan);
        QVERIFY2(scanOf(model, "caches")->items.empty(), "the rescan shows the disk after the clean");
        QVERIFY(!fs::exists(tree.home() / "Library" / "caches" / "a"));
        QCOMPARE(model.lifetimeSaved(), 1000 + found);
        QCOMPARE(PreferencesStore(tree.iniFile()).readLifetimeSaved().total, 1000 + found);
        QCOMPARE(model.freedBytesText(), model.formatBytes(found));
        QCOMPARE(phases.count(), 2);  // cleaning, done; the rescan keeps done

        // The next explicit scan clears the report and goes back to idle.
        QVERIFY(scanAndWait(model));
        QVERIFY(!model.lastReport());
        QCOMPARE(model.phase(), AppModel::Idle);
    }

    // The history is shared with the command line: the app adds its own cleans and lists the last
    // five of anyone's.
    void eachCleanIsRecordedAndTheLastFiveAreListed() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        const quillmere::store::History history(tree.root() / "state/history.jsonl");
        const auto now = std::chrono::system_clock::now();
        for (int i = 1; i <= 6; ++i) {
            quillmere::store::HistoryEntry earlier;
            earlier.time = now - std::chrono::hours(10 - i);
            earlier.origin = i % 2 ? "cli" : "schedule";
            earlier.freedBytes = i * 1'000'000;
            QVERIFY(!history.append(earlier));
        }
        auto setup = setupFor(tree, store, {folderRule("caches", "caches")});
        setup.history = &history;
        AppModel model(std::move(setup));
        QTRY_VERIFY(!model.recentCleansText().isEmpty());
        QStringList lines = model.recentCleansText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines[0].endsWith(QStringLiteral("  Freed 6 MB, 0 items (schedule)")), qPrintable(lines[0]));
        QVERIFY2(lines[4].endsWith(QStringLiteral("  Freed 2 MB, 0 items (schedule)")), qPrintable(lines[4]));
        QVERIFY2(lines[3].endsWith(QStringLiteral("(command line)")), qPrintable(lines[3]));

        QVERIFY(scanAndWait(model));
        QSignalSpy changed(&model, &AppModel::recentCleansChanged);
        QVERIFY(cleanAndWait(model));
        const auto read = history.read();
        QCOMPARE(read.entries.size(), std::size_t(7));
        const auto& mine = read.entries.back();
        QCOMPARE(mine.origin, std::string("app"));
        QCOMPARE(mine.dryRun, false);
        QCOMPARE(mine.freedBytes, model.lastReport()->freedBytes);
        QCOMPARE(mine.items, 1);
        QVERIFY(mine.freeBefore && mine.freeAfter);
        QTRY_COMPARE(changed.count(), 1);
        lines = model.recentCleansText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines[0].endsWith(QStringLiteral(" items (app)")) || lines[0].endsWith(QStringLiteral(" item (app)")),
                 qPrintable(lines[0]));
        QVERIFY2(!model.recentCleansText().contains(QStringLiteral("Freed 2 MB")), "the sixth newest is left out");
        QVERIFY(model.errorMessage().isNull());

        // A clean whose items went to the Trash says so, not "Freed 0 MB, 0 items".
        tree.cache("caches/b", 40'000);
        auto settings = model.settings();
        settings.useTrash = true;
        model.setSettings(settings);
        QVERIFY(scanAndWait(model));
        QVERIFY(cleanAndWait(model));
        QCOMPARE(history.read().entries.back().trashedItems, 1);
        lines = model.recentCleansText().split(QLatin1Char('\n'));
        QVERIFY2(lines[0].contains(QStringLiteral("  Moved 1 item (")) && lines[0].endsWith(QStringLiteral(") to the Trash (app)")),
                 qPrintable(lines[0]));
    }

    // After a clean that moved items to the Trash the summary offers Put Back: it brings them back
    // by the store's rules, says so, rescans, and is offered no more for that clean.
    void putBackBringsTheTrashedItemsBackOnce() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        const quillmere::store::History history(tree.root() / "state/history.jsonl");
        auto setup = setupFor(tree, store, {folderRule("caches", "caches")});
        setup.history = &history;
        AppModel model(std::move(setup));
        auto settings = model.settings();
        settings.useTrash = true;
        model.setSettings(settings);
        QVERIFY(scanAndWait(model));
        QVERIFY(!model.canPutBack());
        QVERIFY(cleanAndWait(model));
        QVERIFY(!fs::exists(tree.home() / "Library" / "caches" / "a"));
        QVERIFY(model.canPutBack());

        QSignalSpy finished(&model, &AppModel::putBackFinished);
        model.putBack();
        QVERIFY2(!model.canPutBack(), "offered once");
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(model.putBackText(), QStringLiteral("Put back 1 item."));
        QVERIFY(fs::exists(tree.home() / "Library" / "caches" / "a"));
        QCOMPARE(model.phase(), AppModel::Done);
        // The ring tells of the put-back now, not of a Trash that no longer holds the item.
        QCOMPARE(model.ringCaption(), QStringLiteral("Put Back from Trash"));
        QCOMPARE(model.ringFigure(), model.formatBytes(model.lastReport()->trashedBytes));
        QCOMPARE(model.ringStatus(), QStringLiteral("Back in place"));
        QVERIFY(!model.ringWarning());
        QVERIFY2(model.trashText().isEmpty(), qPrintable(model.trashText()));
        QCOMPARE(model.progress(), 1.0);
        QVERIFY(!model.canPutBack());
        QCOMPARE(history.read().putBacks.size(), std::size_t(1));
    }

    void aDryRunSaysSoAndLeavesTheLifetimeTotalAlone() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        store.addToLifetimeSaved(5000);
        AppModel model(setupFor(tree, store, {folderRule("caches", "caches")}));
        auto settings = model.settings();
        settings.dryRun = true;
        model.setSettings(settings);
        QVERIFY(scanAndWait(model));
        QSignalSpy lifetime(&model, &AppModel::lifetimeSavedChanged);

        QVERIFY(cleanAndWait(model));
        QVERIFY(model.lastReport());
        QVERIFY(model.lastReport()->wasDryRun);
        QVERIFY2(model.lastReport()->freedBytes > 0, "a dry run still reports what it would free");
        QCOMPARE(model.lifetimeSaved(), 5000);
        QCOMPARE(PreferencesStore(tree.iniFile()).readLifetimeSaved().total, 5000);
        QCOMPARE(lifetime.count(), 0);
        QVERIFY(fs::exists(tree.home() / "Library" / "caches" / "a"));
        QCOMPARE(model.freedBytesText(), model.formatBytes(model.lastReport()->freedBytes));
        // The ring and the status line say that nothing was removed.
        QCOMPARE(model.ringCaption(), QStringLiteral("Would free"));
        QCOMPARE(model.ringFigure(), model.freedBytesText());
        QCOMPARE(model.ringStatus(), QStringLiteral("Dry run"));
        QCOMPARE(model.statusText(), QStringLiteral("Dry run, nothing removed"));

        // A real clean after it, while still done, switches both back.
        QSignalSpy status(&model, &AppModel::statusChanged);
        settings.dryRun = false;
        model.setSettings(settings);
        QVERIFY(cleanAndWait(model));
        QVERIFY(status.count() > 0);
        QCOMPARE(model.ringCaption(), QStringLiteral("Recovered Space"));
        QCOMPARE(model.ringStatus(), QStringLiteral("Saved"));
        QCOMPARE(model.statusText(), QStringLiteral("Done"));
        QVERIFY(!fs::exists(tree.home() / "Library" / "caches" / "a"));
    }

    // The command line adds to the same total: the app reads it again before showing it and adds a
    // clean's bytes to what is stored at that moment, never writing back an older figure.
    void theLifetimeTotalIsAddedToWhatIsStoredNow() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        store.addToLifetimeSaved(1000);
        AppModel model(setupFor(tree, store, {folderRule("caches", "caches")}));
        QCOMPARE(model.lifetimeSaved(), 1000);
        PreferencesStore commandLine(tree.iniFile());

        commandLine.addToLifetimeSaved(300);
        QVERIFY(scanAndWait(model));
        QCOMPARE(model.lifetimeSaved(), 1300);  // read again as the scan started

        commandLine.addToLifetimeSaved(700);
        QVERIFY(cleanAndWait(model));
        const qint64 freed = model.lastReport()->freedBytes;
        QVERIFY(freed > 0);
        QCOMPARE(model.lifetimeSaved(), 2000 + freed);
        QCOMPARE(commandLine.readLifetimeSaved().total, 2000 + freed);

        commandLine.addToLifetimeSaved(5);
        model.refreshLifetimeSaved();  // the window came to the front
        QCOMPARE(model.lifetimeSaved(), 2005 + freed);
        QVERIFY(model.errorMessage().isNull());
    }

    void anUnreadableTotalIsNeverOverwritten() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        QSettings(tree.iniFile(), QSettings::IniFormat).setValue("lifetimeSaved", QStringLiteral("lots"));
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("caches", "caches")}));
        QVERIFY(scanAndWait(model));
        QVERIFY(cleanAndWait(model));
        QVERIFY(model.lastReport()->freedBytes > 0);
        QCOMPARE(QSettings(tree.iniFile(), QSettings::IniFormat).value("lifetimeSaved"), QVariant(QStringLiteral("lots")));
        QCOMPARE(model.lifetimeSaved(), 0);
        QVERIFY2(model.errorMessage().startsWith(QStringLiteral("The lifetime total stored in ")) &&
                     model.errorMessage().endsWith(QStringLiteral("it was left as it is")),
                 qPrintable(model.errorMessage()));
    }

    // A store that cannot be read or written says so in the message line, one line per kind, each
    // gone once the next write or read of its kind succeeds. The clean itself goes on.
    void storeProblemsShowInTheMessageLine() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        fs::create_directory(tree.iniFile().toStdString());  // a folder where the store's file should be
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("caches", "caches")}));
        const auto lines = [&model] { return model.errorMessage().split('\n'); };
        QCOMPARE(lines().size(), 2);
        QVERIFY2(lines().at(0).startsWith(QLatin1String("Stored settings in ")), qPrintable(lines().at(0)));
        QVERIFY2(lines().at(1).startsWith(QLatin1String("The lifetime total in ")), qPrintable(lines().at(1)));

        // Changes stay in force here while the stored settings cannot be read; Apply tries to store
        // them and says why it could not.
        model.toggle(QStringLiteral("caches"));
        model.toggle(QStringLiteral("caches"));
        QCOMPARE(lines().size(), 2);
        model.applyAndRescan();
        QCOMPARE(lines().size(), 3);
        QVERIFY2(lines().at(1).startsWith(QLatin1String("Stored settings in ")) &&
                     lines().at(1).endsWith(QLatin1String("nothing was changed")),
                 qPrintable(lines().at(1)));
        // Defaults that could not even be saved are still not the user's: no clean runs on them.
        QVERIFY(scanAndWait(model));
        QVERIFY(!model.canClean());
        QVERIFY(cleanAndWait(model));
        QVERIFY(!model.lastReport());
        QVERIFY(fs::exists(tree.home() / "Library" / "caches" / "a"));

        fs::remove(tree.iniFile().toStdString());
        model.toggle(QStringLiteral("montage"));
        // Apply stores the settings, and the scan it starts reads the total again.
        model.applyAndRescan();
        QVERIFY2(model.errorMessage().isNull(), qPrintable(model.errorMessage()));
        QVERIFY(!model.settingsUnread());

        // The store going away after the settings were read: the clean reads them again when it
        // runs, as the command line's does, and removes nothing on settings it cannot read.
        QVERIFY(scanAndWait(model));
        fs::remove(tree.iniFile().toStdString());
        fs::create_directory(tree.iniFile().toStdString());
        QVERIFY(cleanAndWait(model));
        QVERIFY(!model.lastReport());
        QCOMPARE(model.phase(), AppModel::Idle);
        QVERIFY(fs::exists(tree.home() / "Library" / "caches" / "a"));
        QVERIFY2(lines().at(0).startsWith(QLatin1String("Stored settings in ")) &&
                     lines().at(0).endsWith(QLatin1String("nothing was removed. Open Settings and apply them to clean.")),
                 qPrintable(model.errorMessage()));
    }

    // One clean per user at a time: the app's clean holds the lock while it works, and one that
    // finds the lock taken removes nothing and says why.
    void aCleanTakesTheUsersCleanLock() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        ostrel::CleanItem runtime{tree.home() / "runtime", 5000, std::nullopt, std::string("rt-1")};
        PreferencesStore store(tree.iniFile());
        store.addToLifetimeSaved(1000);
        AppModel model(setupFor(tree, store, {folderRule("caches", "caches"), itemRule("rt", {runtime})}));
        QVERIFY(scanAndWait(model));
        std::string error;

        auto held = quillmere::store::CleanLock::tryAcquire(store.cleanLockFile(), &error);
        QVERIFY2(held, error.c_str());
        QVERIFY(cleanAndWait(model));
        QCOMPARE(model.errorMessage(), QStringLiteral("Another clean is running; nothing was removed. Try again when it has finished."));
        QCOMPARE(model.phase(), AppModel::Idle);
        QVERIFY(!model.lastReport());
        QVERIFY(fs::exists(tree.home() / "Library" / "caches" / "a"));
        QCOMPARE(model.lifetimeSaved(), 1000);
        QVERIFY(model.canClean());
        held.reset();
        // The refusal belongs to that attempt: the next action starts without it.
        QSignalSpy messages(&model, &AppModel::errorMessageChanged);
        QVERIFY(scanAndWait(model));
        QVERIFY(model.errorMessage().isNull());
        QCOMPARE(messages.count(), 1);

        // While the app's clean waits at the simulator tool, the command line cannot start one.
        tree.toolGate->close();
        QSignalSpy cleaned(&model, &AppModel::cleanFinished);
        model.cleanSelected();
        QVERIFY2(tree.toolGate->reached(1, kWaitMs), "the clean should have come to the runtime item");
        QVERIFY(!quillmere::store::CleanLock::tryAcquire(store.cleanLockFile(), &error));
        QVERIFY2(error.empty(), error.c_str());
        tree.toolGate->open();
        QVERIFY(cleaned.wait(kWaitMs));
        QVERIFY(model.errorMessage().isNull());
        QVERIFY(!fs::exists(tree.home() / "Library" / "caches" / "a"));
        QVERIFY(quillmere::store::CleanLock::tryAcquire(store.cleanLockFile(), &error));
    }

    void aCleanWithoutItsLockRemovesNothing() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        tree.file("config", 10);  // a file where the store's folder, and the lock beside it, should be
        PreferencesStore store(QString::fromStdString((tree.root() / "config" / "prefs.ini").string()));
        AppModel model(setupFor(tree, store, {folderRule("caches", "caches")}));
        QVERIFY(scanAndWait(model));
        QVERIFY(cleanAndWait(model));
        QVERIFY(!model.lastReport());
        QVERIFY(fs::exists(tree.home() / "Library" / "caches" / "a"));
        QVERIFY2(model.errorMessage().startsWith(QStringLiteral("Could not lock ")) &&
                     model.errorMessage().endsWith(QStringLiteral("; nothing was removed.")),
                 qPrintable(model.errorMessage()));
    }

    void scanningAndCleaningPhasesWhileTheEngineWorks() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        auto gate = std::make_shared<Gate>();
        ostrel::CleanItem runtime{tree.home() / "runtime", 5000, std::nullopt, std::string("rt-1")};
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("caches", "caches", {}, gate), itemRule("rt", {runtime})}));

        gate->close();
        QSignalSpy scanned(&model, &AppModel::scanFinished);
        model.scan();
        QCOMPARE(model.phase(), AppModel::Scanning);
        QCOMPARE(model.statusText(), QStringLiteral("Scanning\u2026"));
        QVERIFY(model.busy());
        QVERIFY(!model.canClean());
        QCoreApplication::processEvents();  // what is queued cannot end a scan the gate holds
        QCOMPARE(model.phase(), AppModel::Scanning);
        gate->open();
        QVERIFY(scanned.wait(kWaitMs));
        QCOMPARE(model.phase(), AppModel::Idle);

        tree.toolGate->close();
        QSignalSpy cleaned(&model, &AppModel::cleanFinished);
        model.cleanSelected();
        QCOMPARE(model.phase(), AppModel::Cleaning);
        QCOMPARE(model.statusText(), QStringLiteral("Cleaning\u2026"));
        QCoreApplication::processEvents();  // nor a clean the tool's gate holds
        QCOMPARE(model.phase(), AppModel::Cleaning);
        tree.toolGate->open();
        QVERIFY(cleaned.wait(kWaitMs));
        QCOMPARE(model.phase(), AppModel::Done);
    }

    void aScanOvertakenByALaterOneStoresNothing() {
        TestTree tree;
        tree.cache("old/a", 40'000);
        tree.cache("new/b", 80'000);
        auto gate = std::make_shared<Gate>();
        // The rule reads the folder the settings name; only the scan made with logDays 1 waits.
        auto rule = folderRule("r", "old");
        rule.find = [held = folderRule("r", "old", {}, gate).find, fresh = folderRule("r", "new").find](
                        const ostrel::CleanerEnvironment& env, const ostrel::CleanerSettings& settings) {
            return settings.logDays == 1 ? held(env, settings) : fresh(env, settings);
        };
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {rule}));
        auto settings = model.settings();
        settings.logDays = 1;
        model.setSettings(settings);
        gate->close();
        QSignalSpy scanned(&model, &AppModel::scanFinished);
        model.scan();
        settings.logDays = 2;
        model.setSettings(settings);
        model.scan();

        QVERIFY(emittedEventually(scanned, 1, kWaitMs));
        QCOMPARE(model.phase(), AppModel::Idle);
        QCOMPARE(scanOf(model, "r")->items.at(0).url.filename(), fs::path("b"));

        // The first scan finishes last; its result, made with the old settings, is dropped.
        gate->open();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(scanned.count(), 1);
        QCOMPARE(model.phase(), AppModel::Idle);
        QCOMPARE(scanOf(model, "r")->items.at(0).url.filename(), fs::path("b"));
    }

    void pickerEntriesAbbreviateTheHomeFolder_data() {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("added");
        QTest::newRow("home itself") << QStringList{"/Users/ann"} << QStringList{"~"};
        QTest::newRow("below home") << QStringList{"/Users/ann/Games/Space"} << QStringList{"~/Games/Space"};
        QTest::newRow("trailing slash") << QStringList{"/Users/ann/Games/"} << QStringList{"~/Games"};
        QTest::newRow("outside home") << QStringList{"/Volumes/Work/Unity"} << QStringList{"/Volumes/Work/Unity"};
        QTest::newRow("home as a prefix only") << QStringList{"/Users/anna/Work"} << QStringList{"/Users/anna/Work"};
        QTest::newRow("already listed") << QStringList{"/Users/ann/Desktop"} << QStringList{};
        QTest::newRow("several, one twice")
            << QStringList{"/Users/ann/A", "/opt/B", "/Users/ann/A/"} << QStringList{"~/A", "/opt/B"};
        QTest::newRow("cancelled") << QStringList{} << QStringList{};
        QTest::newRow("the whole machine") << QStringList{"/", "/Users/ann/A", "//"} << QStringList{"~/A"};
    }

    void pickerEntriesAbbreviateTheHomeFolder() {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, added);
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        auto setup = setupFor(tree, store, {folderRule("a", "a")}, [chosen] { return chosen; });
        setup.env.home = "/Users/ann";
        AppModel model(std::move(setup));
        QSignalSpy changed(&model, &AppModel::settingsChanged);

        model.addProjectRoot();
        QStringList expected{"~/Desktop", "~/Documents"};
        expected += added;
        QCOMPARE(model.settingsValue().projectRoots(), expected);
        QCOMPARE(changed.count(), added.size());
        QCOMPARE(store.contains("settings"), !added.isEmpty());
        QCOMPARE(model.pickerMessage().isEmpty(), !chosen.contains(QStringLiteral("/")));
    }

    void removingAFolderRemovesEveryEqualEntryAtOnce() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        AppModel model(setupFor(tree, store, {folderRule("a", "a")}));
        auto settings = model.settings();
        settings.projectRoots = {"~/X", "~/Desktop", "~/X", "~/Documents"};
        model.setSettings(settings);
        QSignalSpy changed(&model, &AppModel::settingsChanged);
        model.removeProjectRoot(QStringLiteral("~/X"));
        QCOMPARE(model.settings().projectRoots, (std::vector<std::string>{"~/Desktop", "~/Documents"}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store.loadSettings().settings.projectRoots, model.settings().projectRoots);
    }

    void textsUseTheLocalesSeparators() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        store.addToLifetimeSaved(1'234'567'890'123);
        AppModel model(setupFor(tree, store, {folderRule("a", "a")}));
        QCOMPARE(model.lifetimeSavedText(), QStringLiteral("1,234.57 GB"));
        model.setLocale(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(model.lifetimeSavedText(), QStringLiteral("1.234,57 GB"));
        QCOMPARE(model.freedBytesText(), QStringLiteral("0 MB"));
    }

    void demoModeShowsInTheIdleStatusOnly() {
        TestTree tree;
        PreferencesStore store(tree.iniFile());
        auto setup = setupFor(tree, store, {folderRule("a", "a")});
        setup.demoMode = true;
        AppModel model(std::move(setup));
        QCOMPARE(model.statusText(), QStringLiteral("Ready (demo data)"));
        QSignalSpy done(&model, &AppModel::scanFinished);
        model.scan();
        QCOMPARE(model.statusText(), QStringLiteral("Scanning\u2026"));
        QVERIFY(done.wait(kWaitMs));
        QCOMPARE(model.statusText(), QStringLiteral("Ready (demo data)"));
        QVERIFY(model.lastScanText().startsWith(QStringLiteral("Last scan: ")));
    }
};

QTEST_MAIN(AppModelTest)
#include "appmodel_test.moc"
