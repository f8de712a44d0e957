#pragma once
// Setting up the QML engine for the Tarnwick views; shared by the application and its tests.

#include <QUrl>

class QQmlEngine;
class QQmlApplicationEngine;
class QQuickWindow;

namespace tarnwick {

class AppModel;

/// The window's QML file inside the module's resources.
QUrl appWindowUrl();

/// Adds the module's import path and the icon provider ("image://icon/...").
void prepareEngine(QQmlEngine& engine);

/// When the window's page (the dashboard or the settings) is made.
enum class PageTiming {
    withWindow,       ///< with the rest of the window, before loadAppWindow returns
    afterFirstFrame,  ///< once the window's first frame is synchronised, while it is drawn
};

/// Loads the window for `model`; nullptr when loading failed. With PageTiming::afterFirstFrame
/// the first frame shows the background, the sidebar and the header while the page is made, and
/// the window's `pageReady` turns true once it is.
QQuickWindow* loadAppWindow(QQmlApplicationEngine& engine, AppModel* model,
                            PageTiming pageTiming = PageTiming::withWindow);

}  // namespace tarnwick
