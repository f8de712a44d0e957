// A figure, not a test: what expanding a rule of many items costs. Makes a real temporary tree of
// that many files, scans it, opens the window and prints the time until the expanded list is
// drawn, the delegates it made, the frame times while scrolling through it, and the process's
// memory (resident now and peak) before and after.
//   tarnwick_items_bench [items, default 5000]
// Run it under a virtual X server for real rendering, as scripts/screenshots.sh does:
//   QT_QPA_PLATFORM=xcb xvfb-run -a build/release/app/test/tarnwick_items_bench

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "model/AppModel.h"
#include "support/ModelWaits.h"
#include "support/SceneItems.h"
#include "support/TestTree.h"
#include "quillmere/PreferencesStore.h"

Q_IMPORT_QML_PLUGIN(TarnwickPlugin)

namespace {

double residentMB() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

double peakMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024 / 1e6;  // kibibytes on Linux
}

void memory(const char* when) { std::printf("memory %-28s resident %7.1f MB   peak %7.1f MB\n", when, residentMB(), peakMB()); }

// Lays out, syncs and draws one frame; its duration in milliseconds.
double frame(QQuickWindow* window) {
    QElapsedTimer timer;
    timer.start();
    (void)window->grabWindow();
    return double(timer.nsecsElapsed()) / 1e6;
}

void frames(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s %4zu frames   median %6.2f ms   p95 %6.2f ms   max %6.2f ms\n", what, ms.size(), ms[ms.size() / 2],
                ms[ms.size() * 95 / 100], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QLocale::setDefault(QLocale::c());
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    std::printf("platform %s, %d items\n", qPrintable(QGuiApplication::platformName()), count);

    tarnwick::test::TestTree tree;
    for (int i = 0; i < count; ++i) tree.cache("many/cache-" + std::to_string(i), 1000 + i);
    quillmere::store::PreferencesStore store(tree.iniFile());
    tarnwick::AppModel model({.env = tree.environment(), .store = &store, .rules = {tarnwick::test::folderRule("many", "many")}});
    memory("at start");

    QQmlApplicationEngine engine;
    QQuickWindow* window = tarnwick::test::openAfterFirstScan(engine, model, 120000);
    if (!window) return 1;
    QTest::qWait(1000);  // the ring's animation
    std::vector<double> idle;
    for (int i = 0; i < 9; ++i) idle.push_back(frame(window));
    memory("window open, scan shown");

    QElapsedTimer timer;
    timer.start();
    model.scanList()->setExpanded(QStringLiteral("many"), true);
    (void)window->grabWindow();
    const double expand = double(timer.nsecsElapsed()) / 1e6;
    const auto lists = tarnwick::test::itemsNamed(window, "itemsList");
    if (lists.isEmpty()) return 1;
    QQuickItem* list = lists.first();
    std::printf("expand to a drawn list of %d items          %8.2f ms   (%lld delegates made)\n",
                list->property("count").toInt(), expand, static_cast<long long>(tarnwick::test::itemsNamed(window, "itemRow").size()));
    memory("expanded");

    // Row by row over the first 400 rows, then in 100 jumps across the whole list.
    std::vector<double> rowSteps, jumps;
    const qreal rowHeight = 40;
    for (int i = 1; i <= 400; ++i) {
        list->setProperty("contentY", i * rowHeight);
        rowSteps.push_back(frame(window));
    }
    const qreal end = list->property("contentHeight").toReal() - list->height();
    for (int i = 1; i <= 100; ++i) {
        list->setProperty("contentY", end * i / 100);
        jumps.push_back(frame(window));
    }
    frames("frame, nothing changed", idle);
    frames("frame, scrolled by one row", rowSteps);
    frames("frame, jumped 1/100 of the list", jumps);
    std::printf("delegates alive after scrolling to the end: %lld\n", static_cast<long long>(tarnwick::test::itemsNamed(window, "itemRow").size()));
    memory("scrolled to the end");
    return 0;
}
