#include "shell/QmlEngine.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <atomic>
#include <memory>

#include "model/AppModel.h"
#include "shell/IconProvider.h"


namespace tarnwick {

QUrl appWindowUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Tarnwick/AppWindow.qml")); }

void prepareEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
}

QQuickWindow* loadAppWindow(QQmlApplicationEngine& engine, AppModel* model, PageTiming pageTiming) {
    prepareEngine(engine);
    const bool deferred = pageTiming == PageTiming::afterFirstFrame;
    engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)},
                                 {QStringLiteral("pageDeferred"), deferred}});
    engine.load(appWindowUrl());
    const auto roots = engine.rootObjects();
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (window && deferred) {
        // Once the first frame's scene is taken (on the render thread, where one is), the page is
        // made on the UI thread while that frame is drawn, and the next frame shows it.
        auto once = std::make_shared<std::atomic<bool>>(false);
        QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [window, once] {
            if (once->exchange(true)) return;
            QMetaObject::invokeMethod(window, [window] { window->setProperty("pageDeferred", false); },
                                      Qt::QueuedConnection);
        }, Qt::DirectConnection);
    }
    return window;
}

}  // namespace tarnwick
