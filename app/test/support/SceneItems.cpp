#include "support/SceneItems.h"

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

}  // namespace tarnwick::test
