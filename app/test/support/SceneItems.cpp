#include "support/SceneItems.h"

#include <algorithm>

namespace tarnwick::test {

void collect(QQuickItem* from, const QString& name, QList<QQuickItem*>& found) {
    if (from->objectName() == name) found << from;
    for (QQuickItem* child : from->childItems()) collect(child, name, found);
}

QList<QQuickItem*> itemsNamed(QQuickWindow* window, const char* name) {
    QList<QQuickItem*> found;
    collect(window->contentItem(), QString::fromLatin1(name), found);
    return found;
}

void scrollIntoView(QQuickItem* target) {
    for (QQuickItem* view = target->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable")) continue;
        auto* content = view->property("contentItem").value<QQuickItem*>();
        if (!content) return;
        const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
        const qreal viewHeight = view->height();
        const qreal contentY = view->property("contentY").toReal();
        if (top >= contentY && top + target->height() <= contentY + viewHeight) return;
        const qreal most = std::max<qreal>(0, view->property("contentHeight").toReal() - viewHeight);
        view->setProperty("contentY", std::clamp<qreal>(top + target->height() / 2 - viewHeight / 2, 0, most));
        return;
    }
}

}  // namespace tarnwick::test
