// The application entry: decides the environment, owns the one AppModel and opens the window.

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QPointer>
#include <QtQml/qqmlextensionplugin.h>
#include <string>
#include <vector>

#include "AppModel.h"
#include "Engine.h"
#include "FolderPicker.h"
#include "PreferencesStore.h"
#include "Startup.h"

#ifdef Q_OS_MACOS
#include "MacWindow.h"
#endif

Q_IMPORT_QML_PLUGIN(TarnwickPlugin)

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(tarnwick::kOrganizationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(tarnwick::kApplicationName));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Tarnwick/quillmere.svg")));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    tarnwick::PreferencesStore store;
    auto startup = tarnwick::chooseEnvironment(arguments);
    QPointer<QQuickWindow> window;
    tarnwick::AppModel model({std::move(startup.env), startup.demoMode, &store,
                              [&window] { return tarnwick::pickFolders(window.data()); }, {}});

    QQmlApplicationEngine engine;
    window = tarnwick::loadAppWindow(engine, &model);
    if (!window) return 1;
#ifdef Q_OS_MACOS
    tarnwick::macHideTitleBar(window);
#endif
    return app.exec();
}
