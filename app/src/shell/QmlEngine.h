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

/// Loads the window for `model`; nullptr when loading failed.
QQuickWindow* loadAppWindow(QQmlApplicationEngine& engine, AppModel* model);

}  // namespace tarnwick
