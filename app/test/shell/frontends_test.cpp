// The app and the command line on the same user's store and history: what one front end says of a
// fact, the other says in the same words.

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "model/AppModel.h"
#include "quillmere/CleanLock.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "support/ModelWaits.h"
#include "support/TestTree.h"

using tarnwick::AppModel;
using namespace tarnwick::test;

namespace {

// A tree whose store and history lie where the command line looks for them with `environment()`.
struct SharedUser {
    TestTree tree;
    quillmere::store::PreferencesStore store{tree.root() / "config/quillmere/preferences.conf"};
    quillmere::store::History history{tree.root() / "state/quillmere/history.jsonl"};

    QProcessEnvironment environment() const {
        QProcessEnvironment env;
        for (const auto& [name, value] :
             {std::pair{"HOME", tree.home().string()}, {"TMPDIR", (tree.root() / "tmp").string()},
              {"XDG_CONFIG_HOME", (tree.root() / "config").string()}, {"XDG_STATE_HOME", (tree.root() / "state").string()},
              {"XDG_CACHE_HOME", (tree.home() / "Library/Caches").string()}, {"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}})
            env.insert(QString::fromLatin1(name), QString::fromStdString(value));
        // Both front ends write local times; they must agree on the zone.
        if (qEnvironmentVariableIsSet("TZ")) env.insert(QStringLiteral("TZ"), qEnvironmentVariable("TZ"));
        return env;
    }

    struct Run {
        int status = -1;
        QString out;
        QString err;
    };
    Run quillmere(const QStringList& args) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(QUILLMERE_BINARY), args);
        if (!process.waitForFinished(kWaitMs)) return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    std::unique_ptr<AppModel> model() {
        tree.cache("caches/a", 40'000);
        tree.cache("caches/b", 20'000);
        return std::make_unique<AppModel>(AppModel::Setup{
            .env = tree.environment(), .store = &store, .rules = {folderRule("caches", "caches")}, .history = &history});
    }
};

// `line` with its first letter in lower case: how a sentence that starts a line in the app reads
// in the middle of one of the command line's.
QString inLine(QString line) {
    if (!line.isEmpty()) line[0] = line[0].toLower();
    return line;
}

// The first sentence of `message` (up to its first ". "), as the command line would warn with it
// after "quillmere: "; empty when there is no second sentence.
QString asWarning(const QString& message) {
    const qsizetype end = message.indexOf(QStringLiteral(". "));
    return end > 0 ? QStringLiteral("quillmere: ") + inLine(message.left(end + 1)) : QString();
}

}  // namespace

class FrontEndsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // A clean the app made, as its recent cleans and `quillmere history` list it.
    void aCleanInTheHistory() {
        SharedUser user;
        auto model = user.model();
        QSignalSpy read(model.get(), &AppModel::historyRead);
        QVERIFY(scanAndWait(*model));
        QVERIFY(cleanAndWait(*model));
        QTRY_VERIFY_WITH_TIMEOUT(!model->recentCleansText().isEmpty(), kWaitMs);
        // "2026-12-16 15:04  Freed 60 KB, 2 items (app)": the time, the summary and the origin.
        const QString line = model->recentCleansText();
        const qsizetype from = line.indexOf(QStringLiteral("  ")) + 2;
        const qsizetype to = line.lastIndexOf(QStringLiteral(" ("));
        QVERIFY2(from > 1 && to > from, qPrintable(line));
        const QString when = line.left(from - 2);
        const QString summary = inLine(line.mid(from, to - from));
        QVERIFY2(summary.contains(QStringLiteral("2 items")), qPrintable(line));

        const auto listed = user.quillmere({"history"});
        QCOMPARE(listed.status, 0);
        // "2026-12-16 15:04  app       freed 60 KB, 2 items; free ...": the same time and summary.
        QVERIFY2(listed.out.startsWith(when) && listed.out.contains(QStringLiteral("  ") + summary),
                 qPrintable(QStringLiteral("app: %1\ncommand line: %2").arg(line, listed.out)));
    }

    // A clean refused because another holds the user's clean lock: the app's message line starts
    // with the sentence the command line warns with.
    void aRefusedClean() {
        SharedUser user;
        auto model = user.model();
        QVERIFY(scanAndWait(*model));
        std::string error;
        auto held = quillmere::store::CleanLock::tryAcquire(user.store.cleanLockFile(), &error);
        QVERIFY2(held, error.c_str());

        QVERIFY(cleanAndWait(*model));
        const QString message = model->errorMessage();
        const QString warning = asWarning(message);
        QVERIFY2(!warning.isEmpty(), qPrintable(message));

        const auto refused = user.quillmere({"clean", "--yes", "--no-wait"});
        QCOMPARE(refused.status, 2);
        QVERIFY2(refused.err.contains(warning),
                 qPrintable(QStringLiteral("app: %1\ncommand line: %2").arg(message, refused.err)));
        QVERIFY(std::filesystem::exists(user.tree.home() / "Library/caches/a"));
    }

    // A put-back refused for the same reason: the same sentence again.
    void aRefusedPutBack() {
        SharedUser user;
        auto model = user.model();
        auto settings = model->settings();
        settings.useTrash = true;
        model->setSettings(settings);
        QVERIFY(scanAndWait(*model));
        QVERIFY(cleanAndWait(*model));
        QVERIFY(model->canPutBack());
        std::string error;
        auto held = quillmere::store::CleanLock::tryAcquire(user.store.cleanLockFile(), &error);
        QVERIFY2(held, error.c_str());

        QSignalSpy finished(model.get(), &AppModel::putBackFinished);
        model->putBack();
        QVERIFY(emittedEventually(finished));
        const QString message = model->putBackText();
        const QString warning = asWarning(message);
        QVERIFY2(!warning.isEmpty(), qPrintable(message));
        QVERIFY2(model->canPutBack(), "nothing was tried: it is offered again");

        const auto refused = user.quillmere({"restore", "--no-wait"});
        QCOMPARE(refused.status, 2);
        QVERIFY2(refused.err.contains(warning),
                 qPrintable(QStringLiteral("app: %1\ncommand line: %2").arg(message, refused.err)));
        QVERIFY(!std::filesystem::exists(user.tree.home() / "Library/caches/a"));
    }

    // A put-back of a clean that moved nothing to the Trash (a dry run): both say it in the one
    // sentence, each naming the clean its own way (the app by its time, the command line by its id).
    void aPutBackOfADryRun() {
        SharedUser user;
        auto model = user.model();
        auto settings = model->settings();
        settings.dryRun = true;
        model->setSettings(settings);
        QVERIFY(scanAndWait(*model));
        QVERIFY(cleanAndWait(*model));
        const auto read = user.history.read();
        QVERIFY(!read.entries.empty() && read.entries.back().dryRun);
        const std::string id = read.entries.back().id;

        QSignalSpy finished(model.get(), &AppModel::putBackFinished);
        model->putBackClean(QString::fromStdString(id));
        QVERIFY(emittedEventually(finished));
        const QString message = model->putBackText();
        const QString reason = QStringLiteral(": it was a dry run: nothing went to the Trash.");
        QVERIFY2(message.startsWith(QStringLiteral("Nothing to put back from the clean of ")) && message.endsWith(reason),
                 qPrintable(message));

        const auto refused = user.quillmere({"restore", "--clean", QString::fromStdString(id)});
        QCOMPARE(refused.status, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("quillmere: nothing to put back from the clean ") +
                                      QString::fromStdString(id)) &&
                     refused.err.contains(reason),
                 qPrintable(QStringLiteral("app: %1\ncommand line: %2").arg(message, refused.err)));
    }
};

QTEST_MAIN(FrontEndsTest)
#include "frontends_test.moc"
