import QtQuick

// Scrolls a page so that the control keyboard focus moves to is in view, clear of `topInset`
// (a header pinned over the top of the page).
Item {
    id: reveal

    required property Flickable flickable
    property real topInset: 0
    readonly property Item focused: Window.activeFocusItem

    onFocusedChanged: {
        const item = focused
        if (!item || !flickable || !flickable.contentItem) return
        let inside = false
        for (let up = item.parent; up; up = up.parent)
            if (up === flickable.contentItem) { inside = true; break }
        if (!inside) return
        const area = item.mapToItem(flickable.contentItem, 0, 0, item.width, item.height)
        const margin = 12
        const top = flickable.contentY + reveal.topInset
        const bottom = flickable.contentY + flickable.height
        let target = flickable.contentY
        if (area.y - margin < top) target = area.y - margin - reveal.topInset
        else if (area.y + area.height + margin > bottom) target = area.y + area.height + margin - flickable.height
        const highest = Math.max(0, flickable.contentHeight - flickable.height)
        flickable.contentY = Math.max(0, Math.min(highest, target))
    }
}
