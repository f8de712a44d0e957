// The desktop's notifications as they arrive at a notification service on the session bus (a
// test service of our own, on a bus of the test's own): the app's warning of a disk filling up,
// at most once a day across restarts, and the command line's word after a scheduled clean, which
// it sends only when a bus is there.

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "model/AppModel.h"
#include "ostrel/Volumes.h"
#include <filesystem>
#include "platform/Notifications.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Timeline.h"
#include "support/ModelWaits.h"
#include "support/TestTree.h"

using tarnwick::AppModel;
using quillmere::store::PreferencesStore;
using namespace tarnwick::test;

namespace {

// The test service, started for one test; what it was sent, one object per notification.
class NotificationService {
public:
    NotificationService() {
        process_.start(QStringLiteral(NOTIFICATION_SERVER), {});
        ready_ = process_.waitForStarted(kWaitMs) && readLine() == "ready";
    }
    ~NotificationService() {
        process_.kill();
        process_.waitForFinished(kWaitMs);
    }
    bool ready() const { return ready_; }

    /// The notifications received so far, waiting until there are `count` (or the wait ends).
    QList<QJsonObject> received(int count) {
        while (received_.size() < count) {
            const QByteArray line = readLine();
            if (line.isEmpty()) break;
            received_ << QJsonDocument::fromJson(line).object();
        }
        return received_;
    }

private:
    QByteArray readLine() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(kWaitMs)) return {};
        return process_.readLine().trimmed();
    }

    QProcess process_;
    bool ready_ = false;
    QList<QJsonObject> received_;
};

// A volume of the test's own, so that the real disk, which other programs fill and empty meanwhile,
// plays no part: 100 GB with 5 GB free.
const ostrel::VolumeSpace kVolume{"/Volumes/Test", 5'000'000'000, 100'000'000'000, 4242};

// Its timeline: the free space fell by 2 GB a day for ten days, so it is full in about two and a half.
void seedFillingDisk(const quillmere::store::History& history) {
    const quillmere::store::Timeline timeline(history);
    const auto now = std::chrono::system_clock::now();
    for (int d = 10; d >= 0; --d)
        QVERIFY(!timeline.add({now - std::chrono::hours(24 * d) - std::chrono::minutes(d == 0 ? 5 : 0),
                               kVolume.availableBytes + d * std::int64_t{2'000'000'000}, kVolume.totalBytes, {},
                               kVolume.id}));
}

}  // namespace

class NotificationsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the suite runs on a session bus of its own");
    }

    // The low-space and forecast warnings reach the service once each; later scans and a restarted
    // app within the day send them no more.
    void theDiskIsSaidToBeLowAndFillingOnceADay() {
        NotificationService service;
        QVERIFY(service.ready());
        TestTree tree;
        tree.cache("caches/a", 40'000);
        PreferencesStore store(tree.iniFile());
        const quillmere::store::History history(tree.root() / "state/history.jsonl");
        seedFillingDisk(history);

        for (int launch = 0; launch < 2; ++launch) {
            AppModel model(AppModel::Setup{.env = tree.environment(),
                                           .store = &store,
                                           .rules = {folderRule("caches", "caches")},
                                           .history = &history,
                                           .notify = &tarnwick::platform::postNotification});
            model.diskWatch()->setVolumeReader([](const std::filesystem::path&) { return kVolume; });
            QSignalSpy notified(model.diskWatch(), &tarnwick::DiskWatch::notified);
            QSignalSpy measured(model.diskWatch(), &tarnwick::DiskWatch::measured);
            for (int scan = 0; scan < 2; ++scan) {
                QVERIFY(scanAndWait(model));
                QVERIFY(emittedEventually(measured, scan + 1));
            }
            QCOMPARE(notified.count(), launch == 0 ? 2 : 0);
            QCOMPARE(model.volumeText(), model.formatBytes(kVolume.availableBytes) + QStringLiteral(" free of ") +
                                             model.formatBytes(kVolume.totalBytes));
        }
        const auto arrived = service.received(2);
        QCOMPARE(arrived.size(), 2);
        QCOMPARE(arrived[0]["app"].toString(), QStringLiteral("Quillmere"));
        QCOMPARE(arrived[0]["summary"].toString(), QStringLiteral("Disk space is low"));
        QCOMPARE(arrived[0]["body"].toString(), QStringLiteral("Only 5 GB (5%) free on /Volumes/Test. Open Quillmere to see what can be cleaned."));
        QCOMPARE(arrived[1]["summary"].toString(), QStringLiteral("Disk filling up"));
        QVERIFY2(arrived[1]["body"].toString().startsWith(QStringLiteral("At the rate of the last weeks the disk is full in about ")),
                 qPrintable(arrived[1]["body"].toString()));
    }

    // A scheduled clean, and one that a free-space threshold called for, say what they freed and
    // when; without a session bus the same clean succeeds and sends nothing.
    void theCommandLineTellsOfAScheduledClean() {
        struct Row {
            QStringList args;
            bool bus;
            QString summary;
        };
        NotificationService service;
        QVERIFY(service.ready());
        int expected = 0;
        for (const Row& row : {Row{{"--origin", "schedule"}, true, "Scheduled clean"},
                               Row{{"--origin", "schedule", "--if-free-below", "100%"}, true, "Low-space clean"},
                               Row{{"--origin", "schedule"}, false, {}},
                               Row{{}, true, {}}}) {
            TestTree tree;
            tree.file("home/Library/Caches/JetBrains/Rider2025.2/index/cache.bin", 64 * 1024);
            // The real disk's free space plays no part: only the clean speaks.
            PreferencesStore store(QString::fromStdString((tree.root() / "config/quillmere/preferences.conf").string()));
            QVERIFY(!store.updateSettings([](ostrel::CleanerSettings& stored) { stored.lowSpacePercent = 0; }).problem);
            QProcessEnvironment env;
            for (const auto& [name, value] :
                 {std::pair{"HOME", tree.home().string()}, {"TMPDIR", (tree.root() / "tmp").string()},
                  {"XDG_CONFIG_HOME", (tree.root() / "config").string()},
                  {"XDG_STATE_HOME", (tree.root() / "state").string()},
                  {"XDG_CACHE_HOME", (tree.home() / "Library/Caches").string()}, {"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}})
                env.insert(QString::fromLatin1(name), QString::fromStdString(value));
            if (row.bus) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
            QProcess clean;
            clean.setProcessEnvironment(env);
            clean.start(QStringLiteral(QUILLMERE_BINARY), QStringList{"clean", "--yes"} + row.args);
            QVERIFY(clean.waitForFinished(kWaitMs));
            QCOMPARE(clean.exitCode(), 0);
            QVERIFY2(!std::filesystem::exists(tree.home() / "Library/Caches/JetBrains/Rider2025.2"),
                     clean.readAllStandardError().constData());
            if (row.summary.isEmpty()) continue;
            const auto arrived = service.received(++expected);
            QCOMPARE(arrived.size(), expected);
            QCOMPARE(arrived.back()["summary"].toString(), row.summary);
            const QString body = arrived.back()["body"].toString();
            QVERIFY2(QRegularExpression(QStringLiteral("^Cleaned [0-9.]+ [KMG]B at [0-2][0-9]:[0-5][0-9]$")).match(body).hasMatch(),
                     qPrintable(body));
        }
        // A clean of the command line's own (the last row) and one without a bus sent nothing:
        // the service holds just the two. A notification to it now arrives next.
        QVERIFY(tarnwick::platform::postNotification(QStringLiteral("marker"), QString()));
        const auto arrived = service.received(expected + 1);
        QCOMPARE(arrived.size(), expected + 1);
        QCOMPARE(arrived.back()["summary"].toString(), QStringLiteral("marker"));
    }
};

QTEST_MAIN(NotificationsTest)
#include "notifications_test.moc"
