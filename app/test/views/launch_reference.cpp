// The reference that bench/launch.sh compares the application's launch with: the smallest Qt Quick
// window (a background, a line of text), timed the way the application times itself, from the
// process's start to its first frame on screen. It prints that milestone and quits, or with
// "--stay" keeps running until it is ended, so that its memory can be read.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>
#include <utility>

#include "ostrel/System.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(import QtQuick
Window {
    width: 960
    height: 700
    visible: true
    color: "#121729"
    Text { anchors.centerIn: parent; text: "Hello"; color: "white"; font.pixelSize: 17 }
})");
    const auto roots = engine.rootObjects();
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!window) return 1;
    const bool stay = QCoreApplication::arguments().contains(QStringLiteral("--stay"));
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [stay] {
        static bool shown = false;
        if (std::exchange(shown, true)) return;
        std::fprintf(stderr, "timing: %.0f ms window shown\n", ostrel::platform::millisecondsSinceProcessStart().value_or(-1));
        if (!stay) QCoreApplication::quit();
    }, Qt::QueuedConnection);
    return app.exec();
}
