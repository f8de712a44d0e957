import QtQuick
import Tarnwick as T

// A rule's size over the last 30 days: a thin line through the model's points, (0, 0) at the left
// bottom to (1, 1) at the right top, with the newest point marked. Draws nothing for fewer than two.
// Decorative: the row's detail line says the same in words.
Canvas {
    id: spark

    property var points: []
    property bool dark: true
    property color lineColor: T.Palette.blueText(dark)

    implicitWidth: 64
    implicitHeight: 22
    Accessible.ignored: true

    // Drawn once per change, never animated; a canvas that was hidden or not yet ready when the
    // points came draws them once it can.
    onAvailableChanged: requestPaint()
    onVisibleChanged: if (visible) requestPaint()
    onPointsChanged: requestPaint()
    onLineColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (!points || points.length < 2)
            return
        const pad = 2.5
        const w = width - 2 * pad
        const h = height - 2 * pad
        const at = p => [pad + p.x * w, pad + (1 - p.y) * h]
        ctx.lineWidth = 1.5
        ctx.lineJoin = "round"
        ctx.lineCap = "round"
        ctx.strokeStyle = lineColor
        ctx.beginPath()
        for (let i = 0; i < points.length; ++i) {
            const [x, y] = at(points[i])
            if (i === 0)
                ctx.moveTo(x, y)
            else
                ctx.lineTo(x, y)
        }
        ctx.stroke()
        const [lx, ly] = at(points[points.length - 1])
        ctx.fillStyle = lineColor
        ctx.beginPath()
        ctx.arc(lx, ly, 2, 0, 2 * Math.PI)
        ctx.fill()
    }
}
