#pragma once

#include <QStringList>

class QWindow;

namespace tarnwick {

/// The modal folder picker: folders only, several at once, confirm button "Add". Returns the
/// chosen folders' paths, or nothing when the user cancels.
QStringList pickFolders(QWindow* parent);

}  // namespace tarnwick
