// The folder picker itself, driven while its modal dialog is open: folders only, several at once,
// confirm button "Add"; cancelling gives nothing.

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>
#include <functional>

#include "platform/SystemShell.h"

namespace {

// Runs `act` on the picker once it is the active modal dialog.
void whenPickerOpens(std::function<void(QFileDialog*)> act) {
    QTimer::singleShot(0, [act = std::move(act)]() mutable {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            whenPickerOpens(std::move(act));
            return;
        }
        act(dialog);
    });
}

}  // namespace

class PickerTest : public QObject {
    Q_OBJECT

private slots:
    void choosesSeveralFoldersWithAdd() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("One") && QDir(dir.path()).mkpath("Two") && QDir(dir.path()).mkpath("Three"));
        QFile(dir.filePath("file.txt")).open(QIODevice::WriteOnly);
        bool checked = false;
        whenPickerOpens([&](QFileDialog* dialog) {
            // Whatever fails below, the dialog must close so the test can report it.
            const auto closeOnFailure = qScopeGuard([dialog] {
                if (dialog->isVisible()) dialog->reject();
            });
            QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Add"));
            QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
            QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
            auto* list = dialog->findChild<QListView*>("listView");
            QVERIFY(list);
            QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
            dialog->setDirectory(dir.path());
            QTRY_VERIFY(list->model()->rowCount(list->rootIndex()) == 3);  // the file is not listed
            list->selectAll();
            auto* add = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            QVERIFY(add && add->isEnabled());
            checked = true;
            add->click();
        });
        QStringList chosen = tarnwick::platform::pickFolders(nullptr);
        QVERIFY(checked);
        chosen.sort();
        QCOMPARE(chosen, (QStringList{dir.filePath("One"), dir.filePath("Three"), dir.filePath("Two")}));
    }

    // Typing a path passes through "/" and its other folders, which the dialog's completion selects
    // on the way; only the typed folder is chosen.
    void aTypedPathChoosesThatFolderAlone() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Games/Space"));
        whenPickerOpens([&](QFileDialog* dialog) {
            const auto closeOnFailure = qScopeGuard([dialog] {
                if (dialog->isVisible()) dialog->reject();
            });
            auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(field);
            dialog->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            QTest::keyClicks(field, dir.filePath("Games/Space"));
            QTest::keyClick(field, Qt::Key_Return);
        });
        const QStringList chosen = tarnwick::platform::pickFolders(nullptr);
        QCOMPARE(chosen, QStringList{dir.filePath("Games/Space")});
    }

    void cancellingChoosesNothing() {
        whenPickerOpens([](QFileDialog* dialog) { dialog->reject(); });
        QVERIFY(tarnwick::platform::pickFolders(nullptr).isEmpty());
    }
};

QTEST_MAIN(PickerTest)
#include "picker_test.moc"
