#include "support/ModelWaits.h"

#include <QSignalSpy>
#include <QTest>

#include "shell/QmlEngine.h"
#include "support/TestTree.h"

namespace tarnwick::test {

bool scanAndWait(AppModel& model) {
    QSignalSpy done(&model, &AppModel::scanFinished);
    model.scan();
    return done.isEmpty() && done.wait(kWaitMs);
}

bool cleanAndWait(AppModel& model) {
    QSignalSpy done(&model, &AppModel::cleanFinished);
    model.cleanSelected();
    return done.isEmpty() && done.wait(kWaitMs);
}

QQuickWindow* openAfterFirstScan(QQmlApplicationEngine& engine, AppModel& model, int ms) {
    QSignalSpy first(&model, &AppModel::scanFinished);
    QQuickWindow* window = loadAppWindow(engine, &model);
    // Waiting for the window runs the event loop, which may already deliver the first scan.
    return window && QTest::qWaitForWindowExposed(window) && emittedEventually(first, 1, ms) ? window : nullptr;
}

}  // namespace tarnwick::test
