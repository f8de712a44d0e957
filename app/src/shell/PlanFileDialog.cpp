/*
 * Runs Qt's save dialog and hands back only the chosen path; writing the plan is left to the
 * caller.
 */
#include "shell/PlanFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QWindow>

namespace tarnwick {

QString choosePlanFile(QWindow* parent) {
    QFileDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Save Plan"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Plans (*.json)"));
    // Added to a name typed without an extension: "week" comes back as "week.json".
    dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    dialog.setDirectory(QDir::home());
    dialog.selectFile(QStringLiteral("plan.json"));
    if (parent) {
        // Asking for the id creates the native window; until then windowHandle() is null and no
        // transient parent could be set.
        dialog.winId();
        if (QWindow* handle = dialog.windowHandle()) handle->setTransientParent(parent);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

}  // namespace tarnwick
