#include "shell/LaunchTiming.h"

#include <QQuickWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "model/AppModel.h"
#include "ostrel/System.h"

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point firstCall = Clock::now();

}  // namespace

bool hasTimingFlag(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--timing") != arguments.end();
}

double millisecondsSinceStart() {
    if (const auto ms = ostrel::platform::millisecondsSinceProcessStart(); ms && *ms >= 0) return *ms;
    return std::chrono::duration<double, std::milli>(Clock::now() - firstCall).count();
}

void markMilestone(const char* what) { std::fprintf(stderr, "timing: %.0f ms %s\n", millisecondsSinceStart(), what); }

void watchFirstScan(AppModel* model) {
    auto started = std::make_shared<bool>(false);
    QObject::connect(model, &AppModel::phaseChanged, model, [model, started] {
        if (model->phase() != AppModel::Scanning || *started) return;
        *started = true;
        markMilestone("first scan started");
    });
}

void watchLaunch(QQuickWindow* window, AppModel* model) {
    // Stages of the first scan, advanced on the UI thread and the render thread: stored with the
    // page that shows it made (1), taken into the scene by a synchronisation that started after
    // that (2), drawn (3). A window without a deferred page has its page from the start.
    auto stage = std::make_shared<std::atomic<int>>(0);
    auto shown = std::make_shared<std::atomic<bool>>(false);
    auto showable = [window, model] {
        const QVariant page = window->property("pageReady");
        return model->lastScan() && (!page.isValid() || page.toBool());
    };
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [stage, shown] {
        if (!shown->exchange(true)) markMilestone("window shown");
        int synced = 2;
        if (stage->compare_exchange_strong(synced, 3)) markMilestone("first scan on screen");
    }, Qt::DirectConnection);
    // Emitted on the UI thread before each frame's scene is taken.
    QObject::connect(window, &QQuickWindow::afterAnimating, window, [stage, showable] {
        int none = 0;
        if (showable()) stage->compare_exchange_strong(none, 1);
    });
    QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [stage] {
        int stored = 1;
        stage->compare_exchange_strong(stored, 2);
    }, Qt::DirectConnection);
    auto stored = std::make_shared<bool>(model->lastScan().has_value());
    if (*stored) markMilestone("first scan stored");
    QObject::connect(model, &AppModel::scanFinished, model, [stored, window] {
        if (std::exchange(*stored, true)) return;
        markMilestone("first scan stored");
        window->update();
    });
}

}  // namespace tarnwick
