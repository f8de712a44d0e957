// Where the space is going, as the app shows it: every scan of the model adds to the timeline
// beside its history, each row carries its sparkline points and its growth this week, and the
// sidebar's forecast line appears only when the disk fills within 60 days.

#include <QPointF>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <optional>

#include "model/AppModel.h"
#include "model/ScanListModel.h"
#include "ostrel/Volumes.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Timeline.h"
#include "support/ModelWaits.h"
#include "support/TestTree.h"
#include "text/DisplayText.h"

using tarnwick::AppModel;
using tarnwick::ScanListModel;
using quillmere::store::PreferencesStore;
using quillmere::store::Timeline;
using quillmere::store::TimelinePoint;
using namespace tarnwick::test;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

constexpr qint64 kMB = 1'000'000;

QVariant role(const ScanListModel& list, const QString& ruleID, int role) {
    for (int row = 0; row < list.rowCount(); ++row)
        if (list.data(list.index(row), ScanListModel::RuleIDRole).toString() == ruleID)
            return list.data(list.index(row), role);
    return {};
}

}  // namespace

class AppTrendTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void rowsShowTheirSparklineAndGrowthAndTheSidebarItsForecast() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        const quillmere::store::History history(tree.root() / "state/history.jsonl");
        const Timeline timeline(history);
        const auto volume = ostrel::volumeSpace(tree.root() / "home");
        QVERIFY(volume);
        // The rule grew 1 MB a day for a week; the free space fell a ninth of what is left a day (as
        // far back as the volume could have held that much).
        const auto now = Clock::now();
        const qint64 perDay = volume->availableBytes / 9;
        for (int d = 10; d >= 1; --d) {
            std::optional<std::int64_t> free = volume->availableBytes + d * perDay;
            if (*free > volume->totalBytes) free.reset();
            QVERIFY(!timeline.add({now - std::chrono::hours(24 * d), free, volume->totalBytes,
                                   {{"caches", {(20 - d) * kMB, 3}}, {"gone", {kMB, 1}}}, volume->id}));
        }
        auto setup = AppModel::Setup{.env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}};
        setup.history = &history;
        AppModel model(std::move(setup));
        QCOMPARE(model.diskForecastText(), QString());
        QSignalSpy trend(&model, &AppModel::trendChanged);
        QVERIFY(scanAndWait(model));
        QCOMPARE(trend.count(), 1);

        // The scan itself is the newest point.
        const auto points = timeline.read().points;
        QCOMPARE(points.size(), std::size_t{11});
        QVERIFY(points.back().rules.contains("caches"));
        QVERIFY(points.back().freeBytes);

        const auto& list = *model.scanList();
        const QVariantList line = role(list, "caches", ScanListModel::SparklineRole).toList();
        QCOMPARE(line.size(), 11);
        const QPointF first = line.front().toPointF();
        const QPointF last = line.back().toPointF();
        QVERIFY2(qAbs(first.x() - 20.0 / 30) < 0.01, "ten days back of thirty");
        QVERIFY2(qAbs(last.x() - 1) < 0.01, "the scan just now is at the right");
        for (const auto& point : line) {
            const QPointF p = point.toPointF();
            QVERIFY(p.y() >= 0 && p.y() <= 1);
        }
        QCOMPARE(qMax(first.y(), line[9].toPointF().y()), 1.0);
        // A week of 1 MB a day, then the scan's own figure (the 40 kB left in the tree).
        const QString growth = role(list, "caches", ScanListModel::GrowthTextRole).toString();
        QVERIFY2(growth.endsWith(QStringLiteral(" this week")), qPrintable(growth));
        QVERIFY(role(list, "caches", ScanListModel::SpokenRole).toString().contains(growth));

        QCOMPARE(model.trend().disk.state, quillmere::store::Filling::filling);
        QVERIFY2(model.diskForecastText().startsWith(QStringLiteral("Disk full in about ")) &&
                     model.diskForecastText().endsWith(QStringLiteral(" days at this rate")),
                 qPrintable(model.diskForecastText()));
        QVERIFY(model.errorMessage().isNull());
    }

    void growthAndForecastTexts_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("growth");
        QTest::newRow("gain") << qint64(6'100'000'000) << QStringLiteral("+6.1 GB this week");
        QTest::newRow("loss") << qint64(-12 * kMB) << QStringLiteral("\u221212 MB this week");
    }
    void growthAndForecastTexts() {
        QFETCH(qint64, bytes);
        QFETCH(QString, growth);
        QCOMPARE(tarnwick::text::growthThisWeek(bytes, QLocale::c()), growth);
        QCOMPARE(tarnwick::text::diskFullForecast(8.6, 60), QStringLiteral("Disk full in about 9 days at this rate"));
        QCOMPARE(tarnwick::text::diskFullForecast(1, 60), QStringLiteral("Disk full in about 1 day at this rate"));
        QCOMPARE(tarnwick::text::diskFullForecast(0.2, 60), QStringLiteral("Disk full within a day at this rate"));
        QCOMPARE(tarnwick::text::diskFullForecast(59.7, 60), QString());
        QCOMPARE(tarnwick::text::diskFullForecast(400, 60), QString());
    }

    void aTimelineThatCannotBeWrittenSaysSoAndTheScanStands() {
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        const quillmere::store::History history(tree.root() / "state/history.jsonl");
        // A folder where the file belongs: nobody can replace it with a file.
        fs::create_directories(Timeline(history).file());
        auto setup = AppModel::Setup{.env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}};
        setup.history = &history;
        AppModel model(std::move(setup));
        QVERIFY(scanAndWait(model));
        QCOMPARE(model.scans().size(), std::size_t{1});
        QVERIFY2(model.errorMessage().contains(QStringLiteral("timeline")), qPrintable(model.errorMessage()));
        QVERIFY(role(*model.scanList(), "caches", ScanListModel::SparklineRole).toList().isEmpty());
        QCOMPARE(model.diskForecastText(), QString());
    }
};

QTEST_MAIN(AppTrendTest)
#include "apptrend_test.moc"
