#pragma once
// What the application needs of the desktop it runs on: the file manager's name, the folder
// picker, the window's frame and whether a GPU may draw. The only place in the application that
// differs per system; CMake builds the one implementation of the system (linux/ or macos/).

#include <QString>
#include <QStringList>

class QWindow;

namespace tarnwick::platform {

/// The command that shows an item in the system's file manager: "Show in Finder", "Show in Files".
QString revealLabel();

/// The modal folder picker: folders only, several at once, confirm button "Add". Returns the
/// chosen folders' paths, or nothing when the user cancels.
QStringList pickFolders(QWindow* parent);

/// Whether a GPU may draw the window: on Linux a render node (/dev/dri/renderD*) this user may
/// open; always true where the system draws on the GPU without one (macOS).
bool hasGpu();

/// Fits a shown window to the system's look (on macOS the content reaches the top edge under a
/// hidden title bar); nothing elsewhere.
void fitWindow(QWindow* window);

}  // namespace tarnwick::platform
