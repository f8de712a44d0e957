import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T
import "Shadow.js" as Shadow

// The gauge: a faint track, the selected fraction as a gradient arc from the top, clockwise,
// and the figure in the middle.
Item {
    id: ring

    required property T.AppModel model
    readonly property bool dark: model.isDark
    readonly property real lineWidth: 9
    readonly property real radius: Math.min(width, height) / 2
    // Room around the circle for the half of the stroke outside it and for the shadow.
    readonly property real margin: 24

    // The drawn fraction, eased towards the model's value.
    property real shown: model.progress
    Behavior on shown {
        NumberAnimation { duration: 800; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
    }

    implicitWidth: 270
    implicitHeight: 270

    objectName: "ring"
    Accessible.role: Accessible.StaticText
    Accessible.name: model.ringSummary
    Accessible.focusable: true

    // Keyboard focus rests here while the clean button or Rescan cannot take it (during a scan or
    // a clean, and after one that left nothing to clean): the place in the Tab order stays, and a
    // screen reader reads each new state of the gauge as its name changes.
    Rectangle {
        objectName: "focusRing"
        visible: ring.activeFocus
        anchors.centerIn: parent
        width: 2 * ring.radius + ring.lineWidth + 10
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: T.Palette.blueText(ring.dark)
    }

    // The track is a plain outline, drawn from the first frame on: a canvas painted before the
    // window has a surface stays blank until something asks it to paint again.
    Rectangle {
        id: track
        objectName: "ringTrack"
        anchors.centerIn: parent
        width: 2 * ring.radius + ring.lineWidth
        height: width
        radius: width / 2
        color: "transparent"
        border.width: ring.lineWidth
        border.color: T.Palette.primaryAt(ring.dark, 0.08)
    }

    // The arc and its green glow in one canvas, painted again only when the fraction or the size
    // changes. The glow is a gradient band along the arc with a half disc at each end, so the first
    // frame needs no blur.
    Canvas {
        id: arc
        objectName: "ringArc"
        anchors.centerIn: parent
        width: ring.width + 2 * ring.margin
        height: ring.height + 2 * ring.margin
        property real fraction: Math.min(1, Math.max(ring.shown, 0.001))
        // How far the glow reaches from the middle of the stroke.
        readonly property real reach: 16
        onFractionChanged: requestPaint()
        onWidthChanged: requestPaint()
        onAvailableChanged: if (available) requestPaint()

        function glowAt(d) { return Shadow.band(Math.abs(d), ring.lineWidth / 2, 5) }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const cx = width / 2
            const cy = height / 2
            const r = ring.radius
            const start = -Math.PI / 2
            const end = start + fraction * 2 * Math.PI
            const green = [T.Palette.green.r, T.Palette.green.g, T.Palette.green.b]

            const glow = ctx.createRadialGradient(cx, cy, r - reach, cx, cy, r + reach)
            Shadow.fill(glow, -reach, reach, glowAt, green, 0.35)
            ctx.lineWidth = 2 * reach
            ctx.lineCap = "butt"
            ctx.strokeStyle = glow
            ctx.beginPath()
            ctx.arc(cx, cy, r, start, end, false)
            ctx.stroke()
            if (fraction < 1) {
                // Beyond each end, the glow falls off with the distance from the end point.
                for (const [angle, outward] of [[start, -1], [end, 1]]) {
                    const px = cx + r * Math.cos(angle)
                    const py = cy + r * Math.sin(angle)
                    const away = Math.atan2(outward * Math.cos(angle), -outward * Math.sin(angle))
                    const cap = ctx.createRadialGradient(px, py, 0, px, py, reach)
                    Shadow.fill(cap, 0, reach, glowAt, green, 0.35)
                    ctx.fillStyle = cap
                    ctx.beginPath()
                    ctx.moveTo(px, py)
                    ctx.arc(px, py, reach, away - Math.PI / 2, away + Math.PI / 2, false)
                    ctx.closePath()
                    ctx.fill()
                }
            }

            // Blue at the start, green half-way round, blue again at the full turn.
            const gradient = ctx.createConicalGradient(cx, cy, Math.PI / 2)
            gradient.addColorStop(0, T.Palette.blue)
            gradient.addColorStop(0.5, T.Palette.green)
            gradient.addColorStop(1, T.Palette.blue)
            ctx.lineWidth = ring.lineWidth
            ctx.lineCap = "round"
            ctx.strokeStyle = gradient
            ctx.beginPath()
            ctx.arc(cx, cy, r, start, end, false)
            ctx.stroke()
        }
    }

    ColumnLayout {
        id: centre
        anchors.centerIn: parent
        width: ring.width - 2 * ring.lineWidth - 24
        spacing: 6

        readonly property bool working: ring.model.busy

        BusyIndicator {
            id: spinner
            objectName: "spinner"
            visible: centre.working
            running: visible
            // The caption beside it says what runs; hidden, it is out of the tree.
            Accessible.name: ring.model.ringCaption
            Accessible.ignored: !visible
            Layout.alignment: Qt.AlignHCenter
            contentItem: Item {
                implicitWidth: 32
                implicitHeight: 32
                Canvas {
                    id: spinnerArc
                    anchors.fill: parent
                    property color tint: T.Palette.secondary(ring.dark)
                    onTintChanged: requestPaint()
                    onAvailableChanged: if (available) requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.lineWidth = 3
                        ctx.lineCap = "round"
                        ctx.strokeStyle = tint
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, width / 2 - 2, 0, 1.5 * Math.PI, false)
                        ctx.stroke()
                    }
                    RotationAnimator on rotation {
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                        running: spinner.running
                    }
                }
            }
        }

        Text {
            objectName: "ringCaption"
            Layout.alignment: Qt.AlignHCenter
            text: ring.model.ringCaption
            font.pixelSize: centre.working ? T.TextStyle.body : T.TextStyle.callout
            color: T.Palette.secondary(ring.dark)
        }

        Text {
            objectName: "ringFigure"
            visible: !centre.working
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: ring.model.ringFigure
            font.pixelSize: 44
            font.bold: true
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.ceil(44 * 0.6)
            elide: Text.ElideRight
            maximumLineCount: 1
            color: T.Palette.primary(ring.dark)
        }

        Text {
            objectName: "ringStatus"
            visible: !centre.working
            Layout.alignment: Qt.AlignHCenter
            text: ring.model.ringStatus
            font.pixelSize: T.TextStyle.title3
            font.weight: Font.DemiBold
            color: ring.model.ringWarning ? T.Palette.orangeText(ring.dark) : T.Palette.greenText(ring.dark)
        }
    }
}
