#include "FolderPicker.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QWindow>

#ifdef Q_OS_MACOS
#include "MacWindow.h"
#endif

namespace tarnwick {

QStringList pickFolders(QWindow* parent) {
#ifdef Q_OS_MACOS
    return macPickFolders(parent);
#else
    QFileDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Add Unity Project Folders"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The portal and native dialogs choose one folder at a time; Qt's own dialog can take several
    // once its views allow extended selection.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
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
    return dialog.selectedFiles();
#endif
}

}  // namespace tarnwick
