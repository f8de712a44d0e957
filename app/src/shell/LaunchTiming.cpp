#include "shell/LaunchTiming.h"

#include <QQuickWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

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
    // Stages of the first scan, advanced on the UI thread and the render thread: stored (1), taken
    // into the scene by a synchronisation that started after it was stored (2), drawn (3).
    auto stage = std::make_shared<std::atomic<int>>(model->lastScan() ? 1 : 0);
    auto shown = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [stage, shown] {
        if (!shown->exchange(true)) markMilestone("window shown");
        int synced = 2;
        if (stage->compare_exchange_strong(synced, 3)) markMilestone("first scan on screen");
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [stage] {
        int stored = 1;
        stage->compare_exchange_strong(stored, 2);
    }, Qt::DirectConnection);
    if (model->lastScan()) markMilestone("first scan stored");
    QObject::connect(model, &AppModel::scanFinished, model, [stage, window] {
        int none = 0;
        if (stage->compare_exchange_strong(none, 1)) {
            markMilestone("first scan stored");
            window->update();
        }
    });
}

}  // namespace tarnwick
