// The application entry: decides the environment, owns the one AppModel and opens the window.

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <memory>
#include <optional>
#include <QtQml/qqmlextensionplugin.h>
#include <string>
#include <vector>

#include "model/AppModel.h"
#include "platform/Notifications.h"
#include "platform/SystemShell.h"
#include "shell/QmlEngine.h"
#include "shell/PlanFileDialog.h"
#include "shell/LaunchTiming.h"
#include "shell/MemoryUse.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Version.h"
#include "shell/QuitOnSignal.h"
#include "shell/Startup.h"
#include "shell/Translation.h"
#include "shell/TrayIcon.h"


Q_IMPORT_QML_PLUGIN(TarnwickPlugin)

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    // Answered before anything of Qt starts: no display is needed, no window opens, nothing scans.
    if (const auto answer = tarnwick::answerWithoutWindow(arguments, quillmere::kVersion)) {
        std::fputs(answer->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    tarnwick::shareAllocatorArenas();
    const bool timing = tarnwick::hasTimingFlag(arguments);
    if (timing) tarnwick::markMilestone("main entered");

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(quillmere::store::kOrganizationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(quillmere::store::kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(quillmere::kVersion));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    // Names the installed desktop entry, so that Wayland desktops show its name and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(quillmere::kApplicationID));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Tarnwick/quillmere.svg")));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // The user's language, before the model words its first sentence and before any view loads.
    tarnwick::installTranslation();
    if (tarnwick::prefersSoftwareScene(tarnwick::graphicsFacts()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    // The demo tree is written on a pool thread while the window opens; the first scan waits for
    // it there, and the window shows the scan as running meanwhile. A demo keeps its settings,
    // total and history in its tree; of the user's store it only reads the rules switched off.
    const bool demoMode = tarnwick::hasDemoFlag(arguments);
    std::optional<quillmere::store::PreferencesStore> store;
    std::optional<quillmere::store::History> history;
    std::optional<quillmere::store::PreferencesStore> userSettings;
    if (!demoMode) {
        store.emplace();
        history.emplace();
    } else {
        userSettings.emplace();
    }
    std::unique_ptr<ostrel::DemoTree> demoTree;
    std::unique_ptr<quillmere::store::DemoStores> demoStores;
    QFuture<tarnwick::PreparedEnvironment> pendingEnv;
    ostrel::CleanerEnvironment env = demoMode ? tarnwick::emptyEnvironment() : ostrel::CleanerEnvironment::live();
    if (demoMode) {
        // An interrupted demo run quits like a closed window, so its tree goes as well.
        tarnwick::quitOnSignal();
        pendingEnv = QtConcurrent::run([&demoTree, &demoStores, &arguments, &userSettings, timing] {
            auto startup = tarnwick::chooseEnvironment(arguments, std::nullopt, &*userSettings);
            demoTree = std::move(startup.demoTree);
            demoStores = std::move(startup.demoStores);
            if (timing) tarnwick::markMilestone("demo tree made");
            return tarnwick::PreparedEnvironment{std::move(startup.env), std::move(startup.demoProblem),
                                                 demoStores ? &demoStores->preferences : nullptr,
                                                 demoStores ? &demoStores->history : nullptr};
        });
    }
    int status = 1;
    {
        QPointer<QQuickWindow> window;
        tarnwick::AppModel model({.env = std::move(env),
                                  .demoMode = demoMode,
                                  .store = store ? &*store : nullptr,
                                  .pickFolders = [&window] { return tarnwick::platform::pickFolders(window.data()); },
                                  .pendingEnv = pendingEnv,
                                  .history = history ? &*history : nullptr,
                                  .choosePlanFile = [&window] { return tarnwick::choosePlanFile(window.data()); },
                                  .notify = &tarnwick::platform::postNotification});
        // The scan every launch begins with runs on the pool while the window is made.
        if (timing) tarnwick::watchFirstScan(&model);
        model.startFirstScan();
        QQmlApplicationEngine engine;
        window = tarnwick::loadAppWindow(engine, &model, tarnwick::PageTiming::afterFirstFrame);
        if (timing) tarnwick::markMilestone("window loaded");
        // Work finished while the window was made (the first scan, often) reaches it before its
        // first frame, which then shows the result instead of the scan running.
        QCoreApplication::sendPostedEvents();
        if (window && timing) tarnwick::watchLaunch(window, &model);
        if (window) tarnwick::releaseMemoryAfterFirstScan(window, &model);
        if (window) {
            tarnwick::platform::fitWindow(window);
            // Hidden unless the settings ask for it; it follows them from here on.
            tarnwick::TrayIcon tray(&model, window);
            status = app.exec();
        }
    }
    // A scan or clean still running, or the demo tree still being written, works inside that tree;
    // it ends before the tree goes. The pool's threads are done with `demoTree` after this.
    QThreadPool::globalInstance()->waitForDone();
    demoStores.reset();
    demoTree.reset();
    return status;
}
