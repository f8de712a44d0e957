#pragma once
// AppKit calls that Qt does not offer; built only on macOS.

#include <QStringList>

class QWindow;

namespace tarnwick {

/// Hides the title bar and its text and lets the content, background included, reach the top edge.
void macHideTitleBar(QWindow* window);

/// NSOpenPanel: folders only, several at once, prompt "Add"; empty when cancelled.
QStringList macPickFolders(QWindow* parent);

}  // namespace tarnwick
