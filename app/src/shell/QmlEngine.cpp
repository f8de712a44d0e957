#include "shell/QmlEngine.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "model/AppModel.h"
#include "shell/IconProvider.h"


namespace tarnwick {

QUrl appWindowUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Tarnwick/AppWindow.qml")); }

void prepareEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
}

QQuickWindow* loadAppWindow(QQmlApplicationEngine& engine, AppModel* model) {
    prepareEngine(engine);
    engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)}});
    engine.load(appWindowUrl());
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

}  // namespace tarnwick
