// The application entry: decides the environment, owns the one AppModel and opens the window.

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QPointer>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>
#include <string>
#include <vector>

#include "AppModel.h"
#include "Engine.h"
#include "FolderPicker.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Version.h"
#include "QuitOnSignal.h"
#include "Startup.h"

#ifdef Q_OS_MACOS
#include "MacWindow.h"
#endif

Q_IMPORT_QML_PLUGIN(TarnwickPlugin)

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(quillmere::store::kOrganizationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(quillmere::store::kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(quillmere::kVersion));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    // Names the installed desktop entry, so that Wayland desktops show its name and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(quillmere::kApplicationID));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Tarnwick/quillmere.svg")));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    quillmere::store::PreferencesStore store;
    auto startup = tarnwick::chooseEnvironment(arguments);
    // An interrupted demo run quits like a closed window, so its tree goes as well.
    if (startup.demoTree) tarnwick::quitOnSignal();
    int status = 1;
    {
        QPointer<QQuickWindow> window;
        tarnwick::AppModel model({.env = std::move(startup.env),
                                  .demoMode = startup.demoMode,
                                  .store = &store,
                                  .pickFolders = [&window] { return tarnwick::pickFolders(window.data()); },
                                  .demoProblem = std::move(startup.demoProblem)});
        QQmlApplicationEngine engine;
        window = tarnwick::loadAppWindow(engine, &model);
        if (window) {
#ifdef Q_OS_MACOS
            tarnwick::macHideTitleBar(window);
#endif
            status = app.exec();
        }
    }
    // A scan or clean still running works inside the demo tree; it ends before the tree goes.
    QThreadPool::globalInstance()->waitForDone();
    startup.demoTree.reset();
    return status;
}
