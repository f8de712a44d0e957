#pragma once

#include <QString>

class QWindow;

namespace tarnwick {

/// The modal save dialog for a reviewed plan: one file, "plan.json" in the home folder proposed,
/// confirm button "Save", asking before it replaces a file. Returns the chosen file's path, or an
/// empty string when the user cancels.
QString choosePlanFile(QWindow* parent);

}  // namespace tarnwick
