#include "shell/MemoryUse.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>

#include "model/AppModel.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarnwick {

void shareAllocatorArenas() {
#if defined(__GLIBC__)
    // The UI thread allocates most; scan threads mostly wait on the file system, so a few shared
    // arenas cost them no measurable time.
    ::mallopt(M_ARENA_MAX, 4);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void releaseMemoryAfterFirstScan(QQuickWindow* window, AppModel* model) {
    auto* watch = new QObject(window);
    QPointer<AppModel> watched(model);
    // frameSwapped comes from the render thread where there is one; the check runs on the UI thread.
    QObject::connect(window, &QQuickWindow::frameSwapped, watch, [window, watched, watch] {
        if (!watched || !watched->lastScan() || watch->property("done").toBool()) return;
        const QVariant page = window->property("pageReady");
        if (page.isValid() && !page.toBool()) return;
        watch->setProperty("done", true);
        watch->deleteLater();
        releaseFreedMemory();
    }, Qt::QueuedConnection);
}

}  // namespace tarnwick
