#pragma once
// Finding the items of a loaded window by object name. Repeater and ListView rows have no QObject
// parent to search through, so the search walks the visual tree.

#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace tarnwick::test {

/// Appends `from` and every item below it named `name` to `found`, in visual order.
void collect(QQuickItem* from, const QString& name, QList<QQuickItem*>& found);
/// Every item of the window named `name`, in visual order.
QList<QQuickItem*> itemsNamed(QQuickWindow* window, const char* name);
/// Scrolls the nearest flickable that holds `target` so that `target` lies in its view, as a user
/// scrolls to a control before clicking it. Does nothing when no flickable holds it.
void scrollIntoView(QQuickItem* target);

}  // namespace tarnwick::test
