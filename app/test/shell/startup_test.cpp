// Start-up: the demo flag; the demo tree that a run makes and removes again, and never anything
// else; a demo run whose tree cannot be made, which stays on nothing instead of the user's files;
// an interrupt that quits like a closed window.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>

#include "model/AppModel.h"
#include "shell/QuitOnSignal.h"
#include "shell/Startup.h"
#include "support/TestTree.h"
#include "support/ModelWaits.h"
#include "quillmere/CleanSession.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Version.h"

using tarnwick::AppModel;
using ostrel::DemoTree;
using quillmere::store::PreferencesStore;
using namespace tarnwick::test;
namespace fs = std::filesystem;

Q_DECLARE_METATYPE(std::vector<std::string>)

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // The application itself, started as a user would: these options print and quit before any
    // window, display or scan. Without a display a window could not open at all, and a demo tree
    // would appear in the temporary folder.
    void helpAndVersionPrintWithoutAWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << QStringLiteral("--demo ");
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << QStringLiteral("-h, --help");
        QTest::newRow("with the demo") << QStringList{QStringLiteral("--demo"), QStringLiteral("--help")} << QStringLiteral("--version");
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << QStringLiteral("Quillmere ") + QString::fromLatin1(quillmere::kVersion) + QLatin1Char('\n');
    }

    void helpAndVersionPrintWithoutAWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        environment.insert(QStringLiteral("HOME"), temporary.path());
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(TARNWICK_BINARY), arguments);
        QVERIFY(app.waitForFinished(kWaitMs));
        const QString out = QString::fromUtf8(app.readAllStandardOutput());
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.exitCode() == 0, qPrintable(QString::fromUtf8(app.readAllStandardError())));
        QVERIFY2(out.contains(expected), qPrintable(out));
        QVERIFY(app.readAllStandardError().isEmpty());
        QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void demoFlagAnywhereAmongTheArguments_data() {
        QTest::addColumn<std::vector<std::string>>("arguments");
        QTest::addColumn<bool>("demo");
        QTest::newRow("none") << std::vector<std::string>{"/usr/bin/Tarnwick"} << false;
        QTest::newRow("first") << std::vector<std::string>{"/usr/bin/Tarnwick", "--demo"} << true;
        QTest::newRow("among others") << std::vector<std::string>{"Tarnwick", "-platform", "xcb", "--demo", "x"}
                                      << true;
        QTest::newRow("program path itself") << std::vector<std::string>{"--demo"} << true;
        QTest::newRow("similar words") << std::vector<std::string>{"Tarnwick", "--demo=1", "-demo", "--DEMO"}
                                       << false;
    }

    void demoFlagAnywhereAmongTheArguments() {
        QFETCH(std::vector<std::string>, arguments);
        QFETCH(bool, demo);
        QCOMPARE(tarnwick::hasDemoFlag(arguments), demo);
    }

    void withoutTheFlagTheRunIsLive() {
        const auto startup = tarnwick::chooseEnvironment({"Tarnwick"});
        QVERIFY(!startup.demoMode && !startup.demoTree && !startup.demoProblem);
        QCOMPARE(startup.env.home, ostrel::CleanerEnvironment::live().home);
    }

    void aDemoTreeIsRemovedWhenItsRunEnds() {
        TestTree tree;
        fs::path root;
        {
            const auto startup = tarnwick::chooseEnvironment({"Tarnwick", "--demo"}, tree.root());
            QVERIFY2(!startup.demoProblem, startup.demoProblem.value_or("").c_str());
            QVERIFY(startup.demoTree);
            root = startup.demoTree->root();
            QCOMPARE(root.parent_path(), tree.root());
            QCOMPARE(startup.env.home, root / "home");
            QVERIFY(fs::is_directory(root / "home" / "Library"));
            QVERIFY(!startup.env.isRunning("com.apple.dt.Xcode"));
        }
        QVERIFY2(!fs::exists(root), "the run's own tree goes with it");
        QVERIFY2(fs::is_directory(tree.home()), "nothing beside it goes");
    }

    // A demo keeps its settings, total and history in its own tree, taken up once the tree is
    // made: a demo clean grows the demo's total, never the user's.
    void aDemoRunKeepsItsTotalAndHistoryInItsTree() {
        TestTree tree;
        const DemoTree demo(tree.root(), 1);
        quillmere::store::DemoStores stores(demo.root());
        auto pending = QtFuture::makeReadyFuture(
            tarnwick::PreparedEnvironment{demo.environment(), std::nullopt, &stores.preferences, &stores.history});
        AppModel model({.env = tarnwick::emptyEnvironment(), .demoMode = true, .pendingEnv = pending});
        QSignalSpy scanned(&model, &AppModel::scanFinished);
        model.scan();
        QVERIFY(emittedEventually(scanned, 1, kWaitMs));
        QVERIFY(model.canClean());
        QSignalSpy cleaned(&model, &AppModel::cleanFinished);
        model.cleanSelected();
        QVERIFY(emittedEventually(cleaned, 1, kWaitMs));
        QVERIFY2(model.errorMessage().isNull(), qPrintable(model.errorMessage()));
        QVERIFY(model.lifetimeSaved() > 0);
        QCOMPARE(stores.preferences.readLifetimeSaved().total, std::optional<std::int64_t>(model.lifetimeSaved()));
        QCOMPARE(stores.history.read().entries.size(), std::size_t{1});
        QVERIFY(model.recentCleansText().contains(QStringLiteral("(app)")));
        QVERIFY2(!fs::exists(tree.iniFile().toStdString()), "the user's store is never opened");
    }

    // A demo starts with the rules the user switched off and the other settings at their defaults;
    // the user's store is only read.
    void aDemoStartsWithTheRulesTheUserSwitchedOff() {
        TestTree tree;
        PreferencesStore user(tree.iniFile());
        user.updateSettings([](ostrel::CleanerSettings& settings) {
            settings.disabledRules.insert("jetbrains.cache");
            settings.dryRun = true;
        });
        QFile file(tree.iniFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const auto modified = fs::last_write_time(tree.iniFile().toStdString());

        const auto startup = tarnwick::chooseEnvironment({"Tarnwick", "--demo"}, tree.root(), &user);
        QVERIFY2(!startup.demoProblem, startup.demoProblem.value_or("").c_str());
        QVERIFY(startup.demoStores);
        const auto demo = startup.demoStores->preferences.loadSettings();
        QVERIFY(!demo.problem);
        QVERIFY(demo.settings.disabledRules.contains("jetbrains.cache"));
        QVERIFY(!demo.settings.dryRun);

        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(fs::last_write_time(tree.iniFile().toStdString()), modified);
    }

    void aDemoTreeThatCannotBeMadeLeavesNothingToScan_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << "missing/deeper" << "No such file or directory";
        QTest::newRow("a file") << "file" << "Not a directory";
    }

    void aDemoTreeThatCannotBeMadeLeavesNothingToScan() {
        QFETCH(QString, parent);
        QFETCH(QString, reason);
        TestTree tree;
        tree.file("file", 10);
        const auto startup = tarnwick::chooseEnvironment({"Tarnwick", "--demo"}, tree.root() / parent.toStdString());
        QVERIFY(startup.demoMode);
        QVERIFY(!startup.demoTree);
        QVERIFY(startup.demoProblem);
        QVERIFY2(QString::fromStdString(*startup.demoProblem).contains(reason), startup.demoProblem->c_str());
        const auto& env = startup.env;
        QVERIFY2(env.home.empty() && env.tempDir.empty() && env.scratchRoot.empty(), "never the live folders");
        QVERIFY(!env.isRunning("com.apple.dt.Xcode"));
        QCOMPARE(env.simctl({"runtime", "list", "-j"}).status, -1);

        // The whole catalogue on it: nothing found, the reason in the status line, Clean disabled.
        PreferencesStore store(tree.iniFile());
        AppModel model({.env = env, .demoMode = true, .store = &store, .demoProblem = startup.demoProblem});
        const QString status = QStringLiteral("Demo data could not be made: ") + QString::fromStdString(*startup.demoProblem);
        QCOMPARE(model.statusText(), status);
        QVERIFY(!model.statusGreen());
        QSignalSpy scanned(&model, &AppModel::scanFinished);
        model.scan();
        QVERIFY(scanned.wait(kWaitMs));
        QVERIFY(!model.scans().empty());
        QCOMPARE(model.totalBytes(), 0);
        QVERIFY(!model.canClean());
        QCOMPARE(model.statusText(), status);
    }

    void theWindowDrawsInSoftwareWhereOpenGLWould_data() {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("openGLInSoftware");
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<bool>("software");
        QTest::newRow("a GPU") << false << false << true << false;
        QTest::newRow("no GPU") << false << false << false << true;
        QTest::newRow("OpenGL told to draw on the CPU") << false << true << true << true;
        QTest::newRow("the user's renderer, with a GPU") << true << false << true << false;
        QTest::newRow("the user's renderer, without one") << true << true << false << false;
    }

    void theWindowDrawsInSoftwareWhereOpenGLWould() {
        QFETCH(bool, chosen);
        QFETCH(bool, openGLInSoftware);
        QFETCH(bool, gpu);
        QFETCH(bool, software);
        QCOMPARE(tarnwick::prefersSoftwareScene({.rendererChosen = chosen, .openGLInSoftware = openGLInSoftware, .gpu = gpu}),
                 software);
    }

    void theFactsComeFromTheEnvironment() {
        const QByteArray savedBackend = qgetenv("QT_QUICK_BACKEND");
        const QByteArray savedSoftware = qgetenv("LIBGL_ALWAYS_SOFTWARE");
        const bool hadBackend = qEnvironmentVariableIsSet("QT_QUICK_BACKEND");
        const bool hadSoftware = qEnvironmentVariableIsSet("LIBGL_ALWAYS_SOFTWARE");
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("LIBGL_ALWAYS_SOFTWARE", "0");
        const auto chosen = tarnwick::graphicsFacts();
        qunsetenv("QT_QUICK_BACKEND");
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        const auto software = tarnwick::graphicsFacts();
        if (hadBackend) qputenv("QT_QUICK_BACKEND", savedBackend);
        if (hadSoftware) qputenv("LIBGL_ALWAYS_SOFTWARE", savedSoftware);
        else qunsetenv("LIBGL_ALWAYS_SOFTWARE");
        QVERIFY(chosen.rendererChosen);
        QVERIFY(!chosen.openGLInSoftware);
        QVERIFY(software.openGLInSoftware);
    }

    void anInterruptQuitsLikeAClosedWindow() {
        tarnwick::quitOnSignal();
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        // Only bounds a failure: without the handler, SIGTERM would end the test process itself.
        QTimer::singleShot(kWaitMs, [] { QCoreApplication::exit(1); });
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
