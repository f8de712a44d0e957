/*
 * Asks where a plan should be saved, with a QFileDialog whose exec() runs its own event loop until
 * the user answers, and hands back only the path; nothing is written here.
 */
#include "shell/PlanFileDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QWindow>

namespace tarnwick {

QString choosePlanFile(QWindow* parent) {
    QFileDialog dialog;
    dialog.setWindowTitle(QCoreApplication::translate("PlanFileDialog", "Save Plan"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QCoreApplication::translate("PlanFileDialog", "Plans (*.json)"));
    dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.setLabelText(QFileDialog::Accept, QCoreApplication::translate("PlanFileDialog", "Save"));
    dialog.setDirectory(QDir::home());
    dialog.selectFile(QStringLiteral("plan.json"));
    if (parent) {
        // winId() forces the native window into being; before that windowHandle() may be null and
        // there would be nothing to tie to the parent.
        dialog.winId();
        if (QWindow* handle = dialog.windowHandle()) handle->setTransientParent(parent);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

}  // namespace tarnwick
