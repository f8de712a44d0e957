#pragma once
// Scans and cleans of an AppModel, waited for. Both deliver their results from the event loop,
// never inside the call, so a spy made before the call and waited on after it sees the one
// emission.

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "model/AppModel.h"

namespace tarnwick::test {

/// How long a test waits for a scan, a clean or a window.
inline constexpr int kWaitMs = 20000;

/// Starts a scan; true once its result is stored.
[[nodiscard]] bool scanAndWait(AppModel& model);
/// Cleans the selection; true once the clean and the scan after it are stored.
[[nodiscard]] bool cleanAndWait(AppModel& model);
/// Loads the application window over `model` in `engine`; the window once it is shown and the scan
/// every launch begins with is stored, else nullptr.
[[nodiscard]] QQuickWindow* openAfterFirstScan(QQmlApplicationEngine& engine, AppModel& model, int ms = kWaitMs);

}  // namespace tarnwick::test
