#include "shell/LaunchTiming.h"

#include <QQuickWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#ifdef __linux__
#include <unistd.h>
#endif

#include "model/AppModel.h"

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point firstCall = Clock::now();

#ifdef __linux__
// Field 22 of /proc/self/stat is the start time in clock ticks on the boot-time clock. The command
// name (field 2) may hold spaces and parentheses, so counting starts after its last ')'.
double linuxMillisecondsSinceStart() {
    std::ifstream stat("/proc/self/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int number = 3; number < 22 && fields >> field; ++number) {
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return -1;
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
    const double started = 1000.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return 1000.0 * static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e6 - started;
}
#endif

}  // namespace

bool hasTimingFlag(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--timing") != arguments.end();
}

double millisecondsSinceStart() {
#ifdef __linux__
    if (const double ms = linuxMillisecondsSinceStart(); ms >= 0) return ms;
#endif
    return std::chrono::duration<double, std::milli>(Clock::now() - firstCall).count();
}

void markMilestone(const char* what) { std::fprintf(stderr, "timing: %.0f ms %s\n", millisecondsSinceStart(), what); }

void watchLaunch(QQuickWindow* window, AppModel* model) {
    // Stages of the first scan, advanced on the UI thread and the render thread: stored (1), taken
    // into the scene by a synchronisation that started after it was stored (2), drawn (3).
    auto stage = std::make_shared<std::atomic<int>>(0);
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
    auto started = std::make_shared<bool>(false);
    QObject::connect(model, &AppModel::phaseChanged, model, [model, started] {
        if (model->phase() != AppModel::Scanning || *started) return;
        *started = true;
        markMilestone("first scan started");
    });
    QObject::connect(model, &AppModel::scanFinished, model, [stage, window] {
        int none = 0;
        if (stage->compare_exchange_strong(none, 1)) {
            markMilestone("first scan stored");
            window->update();
        }
    });
}

}  // namespace tarnwick
