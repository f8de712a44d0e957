// The application on Linux and other free desktops: Qt's own dialogs, the render nodes of /dev/dri.
#include "platform/SystemShell.h"
#include <QCoreApplication>

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QWindow>

#include "ostrel/HomePath.h"

namespace tarnwick::platform {

QString revealLabel() { return QCoreApplication::translate("SystemShell", "Show in Files"); }

QStringList pickFolders(QWindow* parent) {
    QFileDialog dialog;
    dialog.setWindowTitle(QCoreApplication::translate("SystemShell", "Add Unity Project Folders"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The portal and native dialogs choose one folder at a time; Qt's own dialog can take several
    // once its views allow extended selection.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QCoreApplication::translate("SystemShell", "Add"));
    dialog.setDirectory(QDir::home());
    for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
        if (view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView"))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    if (parent) {
        dialog.winId();
        if (QWindow* handle = dialog.windowHandle()) handle->setTransientParent(parent);
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    // While a path is typed, the dialog's completion selects each folder the text passes through
    // ("/", "/tmp", ...) and keeps them selected, and the selection is what it hands back. A path
    // in the field (one entry, not the quoted list that choosing several writes) is what was meant.
    if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        QString typed = field->text().trimmed();
        if (!typed.isEmpty() && !typed.contains(QLatin1Char('"'))) {
            typed = QFile::decodeName(
                ostrel::expandHome(QFile::encodeName(typed).toStdString(), QFile::encodeName(QDir::homePath()).toStdString())
                    .c_str());
            const QFileInfo folder(dialog.directory().absoluteFilePath(typed));
            if (folder.isDir()) return {QDir::cleanPath(folder.absoluteFilePath())};
        }
    }
    return dialog.selectedFiles();
}

bool hasGpu() {
    const QDir nodes(QStringLiteral("/dev/dri"));
    for (const QString& name : nodes.entryList({QStringLiteral("renderD*")}, QDir::System)) {
        const QFileInfo node(nodes.filePath(name));
        if (node.isReadable() && node.isWritable()) return true;
    }
    return false;
}

void fitWindow(QWindow*) {}

}  // namespace tarnwick::platform
