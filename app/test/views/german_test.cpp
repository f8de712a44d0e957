// The window in German, as a user whose language is German starts it: every screen and state the
// user can reach (the first scan running, the dashboard, a rule's items and an item's menu, a
// blocked rule, a dry run, a refused clean, a clean running and done, a clean into the Trash and
// its Put Back, settings, history) shows no English text, neither drawn nor told to a screen
// reader, and its figures are German ones. Also which language a user's list of languages gets.
//
// English is recognised with the translation itself: a text is English when it is the English
// source of a message whose German differs, or when it holds a word that only the English sources
// use (paths, which name folders as they are on disk, aside).

#include <QAccessible>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>
#include <optional>

#include "model/AppModel.h"
#include "model/RuleItemsModel.h"
#include "model/ScanListModel.h"
#include "ostrel/DemoFixture.h"
#include "ostrel/Records.h"
#include "quillmere/CleanLock.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "shell/QmlEngine.h"
#include "shell/Translation.h"
#include "support/ModelWaits.h"
#include "support/TestTree.h"

Q_IMPORT_QML_PLUGIN(TarnwickPlugin)

using tarnwick::AppModel;
using namespace tarnwick::test;

namespace {

// What the German translation file says, read as the translators left it.
struct Catalogue {
    QSet<QString> englishOnly;       // sources whose German differs, with "%n" and "%1" as they are
    QSet<QString> englishWords;      // words of the sources that no German text uses
    QList<QRegularExpression> forms;  // the sources with placeholders, as patterns of whole texts
};

QStringList wordsOf(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z][a-z]{2,}"));
    QStringList out;
    for (auto it = word.globalMatch(text); it.hasNext();) out << it.next().captured();
    return out;
}

Catalogue readCatalogue(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    QXmlStreamReader xml(&file);
    Catalogue catalogue;
    QSet<QString> sourceWords;
    QSet<QString> germanWords;
    QString source;
    QStringList german;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("source")) source = xml.readElementText();
        if (xml.isStartElement() && (xml.name() == QLatin1String("translation") || xml.name() == QLatin1String("numerusform"))) {
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (!text.isEmpty()) german << text;
        }
        if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            for (const QString& w : wordsOf(source)) sourceWords.insert(w);
            for (const QString& g : german)
                for (const QString& w : wordsOf(g)) germanWords.insert(w);
            if (!german.contains(source)) {
                catalogue.englishOnly.insert(source);
                if (source.contains(QLatin1Char('%'))) {
                    QString pattern = QRegularExpression::escape(source);
                    pattern.replace(QRegularExpression(QStringLiteral("%(L?n|\\d)")), QStringLiteral(".*"));
                    catalogue.forms << QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"));
                }
            }
            source.clear();
            german.clear();
        }
    }
    if (xml.hasError()) qFatal("%s: %s", qPrintable(path), qPrintable(xml.errorString()));
    for (const QString& w : sourceWords)
        if (!germanWords.contains(w)) catalogue.englishWords.insert(w);
    return catalogue;
}

// What a text says once its markup and the paths in it are taken out: a path names folders as they
// are on disk, in whatever language they were made. A line that starts with one is a path whole.
QString withoutPaths(QString text) {
    text.remove(QRegularExpression(QStringLiteral("<[^>]+>")));
    text.remove(QChar(0x200b));
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1Char('~')) || line.startsWith(QLatin1Char('/')); });
    return lines.join(QLatin1Char('\n')).remove(QRegularExpression(QStringLiteral("\\S*[/~]\\S*")));
}

// Why `text` is English, or nothing. Words of `names` (of the folders and files the scan found)
// are names, not words of the window.
QString englishIn(const QString& text, const Catalogue& catalogue, const QSet<QString>& names) {
    const QString plain = text.trimmed();
    if (plain.isEmpty()) return {};
    if (catalogue.englishOnly.contains(plain)) return QStringLiteral("an English source");
    for (const auto& form : catalogue.forms)
        if (form.match(plain).hasMatch()) return QStringLiteral("the English form ") + form.pattern();
    for (const QString& w : wordsOf(withoutPaths(plain)))
        if (catalogue.englishWords.contains(w) && !names.contains(w)) return QStringLiteral("the English word \"") + w + QLatin1Char('"');
    return {};
}

// Every text the window draws (visible items with a text) and every name and description a screen
// reader is given, popups and menus included.
QStringList shownTexts(QQuickWindow* window) {
    QStringList texts;
    QList<QQuickItem*> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (!item->isVisible() || item->opacity() <= 0) continue;
        const QVariant text = item->property("text");
        if (text.userType() == QMetaType::QString) texts << text.toString();
        pending += item->childItems();
    }
    QAccessible::setActive(true);
    QList<QAccessibleInterface*> nodes{QAccessible::queryAccessibleInterface(window)};
    while (!nodes.isEmpty()) {
        QAccessibleInterface* node = nodes.takeFirst();
        if (!node) continue;
        if (!node->state().invisible) texts << node->text(QAccessible::Name) << node->text(QAccessible::Description);
        for (int i = 0; i < node->childCount(); ++i) nodes << node->child(i);
    }
    return texts;
}

// Holds the scan or clean in progress until the end of the scope, also when a check fails.
struct Held {
    Gate& gate;
    explicit Held(Gate& g) : gate(g) { gate.close(); }
    ~Held() { gate.open(); }
};

}  // namespace

class GermanTest : public QObject {
    Q_OBJECT

    Catalogue catalogue_;
    QTemporaryDir work_;
    std::unique_ptr<quillmere::store::PreferencesStore> store_;
    std::unique_ptr<quillmere::store::History> history_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::unique_ptr<AppModel> model_;
    QQmlApplicationEngine engine_;
    QQuickWindow* window_ = nullptr;
    QSet<QString> seen_;
    int checked_ = 0;

    // Fails with every English text the window shows now, in `state`.
    void expectGerman(const char* state) {
        QVERIFY(window_);
        QVERIFY(!window_->grabWindow().isNull());
        QSet<QString> names;
        for (const auto& scan : model_->scans())
            for (const auto& item : scan.items)
                for (const auto& part : item.url)
                    for (const QString& w : wordsOf(QString::fromStdString(part.string()))) names.insert(w);
        QStringList english;
        for (const QString& text : shownTexts(window_)) {
            if (text.trimmed().isEmpty() || seen_.contains(text)) continue;
            seen_.insert(text);
            ++checked_;
            if (const QString why = englishIn(text, catalogue_, names); !why.isEmpty()) english << text + QStringLiteral("  (") + why + QLatin1Char(')');
        }
        QVERIFY2(english.isEmpty(), qPrintable(QStringLiteral("English in %1:\n  ").arg(QLatin1String(state)) +
                                               english.join(QStringLiteral("\n  "))));
    }

    void setPage(int page) { window_->findChild<QObject*>(QStringLiteral("rootView"))->setProperty("page", page); }

    QQuickItem* find(const char* name) const {
        QList<QQuickItem*> pending{window_->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == QLatin1String(name)) return item;
            pending += item->childItems();
        }
        return nullptr;
    }

    // The items pane of rule `id`, once it shows.
    QQuickItem* paneOf(const QString& id) const {
        QList<QQuickItem*> pending{window_->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == QLatin1String("itemsPane") && item->isVisible() && item->property("ruleID").toString() == id)
                return item;
            pending += item->childItems();
        }
        return nullptr;
    }

private slots:
    void initTestCase() {
        // As the app starts for a user whose language is German: the translation goes in before the
        // model words its first sentence and before the views load.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(tarnwick::installTranslation(QLocale()), QStringLiteral("de"));
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        catalogue_ = readCatalogue(QStringLiteral(TARNWICK_GERMAN_TS));
        QVERIFY2(catalogue_.englishOnly.size() > 200, "the translation should be read by now");
        for (const char* word : {"items", "removed", "Trash", "Clean"})
            QVERIFY2(catalogue_.englishWords.contains(QLatin1String(word)), word);

        QVERIFY(work_.isValid());
        store_ = std::make_unique<quillmere::store::PreferencesStore>(work_.filePath(QStringLiteral("prefs.ini")));
        history_ = std::make_unique<quillmere::store::History>(
            std::filesystem::path(work_.filePath(QStringLiteral("state/history.jsonl")).toStdString()));
        // The real catalogue over the demo tree, with Unity Hub open so that one rule is blocked.
        auto made = ostrel::DemoFixture::make(std::filesystem::path(work_.filePath(QStringLiteral("demo")).toStdString()), 4,
                                              [](const std::string& id) { return id == ostrel::BundleID::unityHub; },
                                              std::make_shared<ostrel::FakeSimctl>());
        made.env.isRunning = [gate = gate_, running = made.env.isRunning](const std::string& id) {
            gate->wait();
            return running(id);
        };
        model_ = std::make_unique<AppModel>(AppModel::Setup{.env = std::move(made.env),
                                                            .demoMode = true,
                                                            .store = store_.get(),
                                                            .pickFolders = [] { return QStringList{}; },
                                                            .history = history_.get(),
                                                            .progressDelay = std::chrono::milliseconds(0)});
    }

    void cleanupTestCase() {
        gate_->open();
        // The words reach only the window that has them: the test looked at a real number of texts.
        qInfo("%d distinct texts checked", checked_);
    }

    // The user's list of languages decides, in its order; English, the texts' own, ends it.
    void languageChoice_data() {
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("German") << QStringList{"de-DE", "de"} << "de";
        QTest::newRow("Swiss German") << QStringList{"de-CH"} << "de";
        QTest::newRow("French, then German") << QStringList{"fr-FR", "fr", "de_DE"} << "de";
        QTest::newRow("English before German") << QStringList{"en-US", "en", "de"} << "";
        QTest::newRow("the C locale") << QStringList{"C"} << "";
        QTest::newRow("none available") << QStringList{"fr-FR"} << "";
    }
    void languageChoice() {
        QFETCH(QStringList, wanted);
        QFETCH(QString, chosen);
        QCOMPARE(tarnwick::chooseLanguage(wanted, {QStringLiteral("de")}), chosen);
    }

    void firstScanRunning() {
        std::optional<Held> held(*gate_);
        QSignalSpy scanned(model_.get(), &AppModel::scanFinished);
        window_ = tarnwick::loadAppWindow(engine_, model_.get());
        QVERIFY(window_);
        model_->scan();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        QTRY_VERIFY(find("workPanel") && find("workPanel")->isVisible());
        expectGerman("the first scan");
        held.reset();
        QVERIFY(emittedEventually(scanned));
    }

    void dashboard() {
        expectGerman("the dashboard");
        // Figures in German: a decimal comma, and the blocked rule says why in German.
        const QString total = model_->property("ringFigure").toString();
        QVERIFY2(total.contains(QLatin1Char(',')) && !total.contains(QLatin1Char('.')), qPrintable(total));
        bool blocked = false;
        for (int row = 0; row < model_->scanList()->rowCount(); ++row) {
            const QModelIndex at = model_->scanList()->index(row);
            if (!at.data(tarnwick::ScanListModel::BlockedRole).toBool()) continue;
            blocked = true;
            QVERIFY2(at.data(tarnwick::ScanListModel::DetailRole).toString().contains(QStringLiteral("ist geöffnet")),
                     qPrintable(at.data(tarnwick::ScanListModel::DetailRole).toString()));
        }
        QVERIFY(blocked);
    }

    void itemsAndTheirMenu() {
        QString rule;
        int most = 0;
        for (int row = 0; row < model_->scanList()->rowCount(); ++row) {
            const QModelIndex at = model_->scanList()->index(row);
            const int items = at.data(tarnwick::ScanListModel::ItemCountRole).toInt();
            if (items > most && !at.data(tarnwick::ScanListModel::BlockedRole).toBool()) {
                most = items;
                rule = at.data(tarnwick::ScanListModel::RuleIDRole).toString();
            }
        }
        QVERIFY(most > 1);
        // Each rule's items once, for the notes the rules give their items.
        for (int row = 0; row < model_->scanList()->rowCount(); ++row) {
            const QModelIndex at = model_->scanList()->index(row);
            if (at.data(tarnwick::ScanListModel::ItemCountRole).toInt() == 0) continue;
            const QString id = at.data(tarnwick::ScanListModel::RuleIDRole).toString();
            model_->scanList()->setExpanded(id, true);
            QTRY_VERIFY(paneOf(id));
            expectGerman(qPrintable(QStringLiteral("the items of ") + id));
            model_->scanList()->setExpanded(id, false);
        }
        model_->scanList()->setExpanded(rule, true);
        model_->scanList()->items(rule)->setChecked(1, false);
        QTRY_VERIFY(paneOf(rule));
        expectGerman("a rule's items, one unchecked");
        QQuickItem* pane = paneOf(rule);
        QMetaObject::invokeMethod(pane, "openMenu", Q_ARG(QVariant, 0), Q_ARG(QVariant, true),
                                  Q_ARG(QVariant, QVariant::fromValue(pane)), Q_ARG(QVariant, 10), Q_ARG(QVariant, 10),
                                  Q_ARG(QVariant, true));
        QObject* menu = pane->findChild<QObject*>(QStringLiteral("itemMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        expectGerman("an item's menu");
        QTest::keyClick(window_, Qt::Key_Escape);
        model_->toggle(rule);
        expectGerman("the items of a switched-off rule");
        model_->toggle(rule);
        model_->scanList()->setExpanded(rule, false);
    }

    void dryRunAndRefusal() {
        auto settings = model_->settings();
        settings.dryRun = true;
        model_->setSettings(settings);
        expectGerman("dry run on");
        QVERIFY(cleanAndWait(*model_));
        expectGerman("after a dry run");
        settings.dryRun = false;
        model_->setSettings(settings);
        std::string error;
        auto held = quillmere::store::CleanLock::tryAcquire(store_->cleanLockFile(), &error);
        QVERIFY(held);
        QSignalSpy refused(model_.get(), &AppModel::cleanFinished);
        model_->cleanSelected();
        QVERIFY(emittedEventually(refused));
        QVERIFY(!model_->property("errorMessage").toString().isEmpty());
        expectGerman("a clean refused while another runs");
    }

    void trashAndPutBack() {
        auto settings = model_->settings();
        settings.useTrash = true;
        model_->setSettings(settings);
        QVERIFY(scanAndWait(*model_));
        QVERIFY(cleanAndWait(*model_));
        QVERIFY(model_->property("canPutBack").toBool());
        expectGerman("after moving to the Trash");
        QSignalSpy back(model_.get(), &AppModel::putBackFinished);
        model_->putBack();
        QVERIFY(emittedEventually(back));
        expectGerman("after Put Back");
        settings.useTrash = false;
        model_->setSettings(settings);
    }

    void cleanRunningAndDone() {
        QVERIFY(scanAndWait(*model_));
        std::optional<Held> held(*gate_);
        QSignalSpy cleaned(model_.get(), &AppModel::cleanFinished);
        model_->cleanSelected();
        QTRY_VERIFY(find("workPanel") && find("workPanel")->isVisible());
        expectGerman("a clean running");
        held.reset();
        QVERIFY(emittedEventually(cleaned));
        QTRY_VERIFY(model_->phase() == AppModel::Done || model_->phase() == AppModel::Idle);
        expectGerman("after a clean");
    }

    void settingsAndHistory() {
        setPage(1);
        QTRY_VERIFY(find("applyRescan"));
        expectGerman("the settings page");
        setPage(2);
        QTRY_VERIFY(find("historyPage"));
        QTRY_VERIFY(model_->historyList()->rowCount() >= 2);
        expectGerman("the history page");
        setPage(0);
    }
};

QTEST_MAIN(GermanTest)
#include "german_test.moc"
