import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects as GE
import Tarnwick as T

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

    Canvas {
        id: arc
        objectName: "ringArc"
        anchors.centerIn: parent
        width: ring.width + 2 * ring.margin
        height: ring.height + 2 * ring.margin
        visible: false
        property real fraction: Math.min(1, Math.max(ring.shown, 0.001))
        onFractionChanged: requestPaint()
        onWidthChanged: requestPaint()
        onAvailableChanged: if (available) requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const cx = width / 2
            const cy = height / 2
            const start = -Math.PI / 2
            // Blue at the start, green half-way round, blue again at the full turn.
            const gradient = ctx.createConicalGradient(cx, cy, Math.PI / 2)
            gradient.addColorStop(0, T.Palette.blue)
            gradient.addColorStop(0.5, T.Palette.green)
            gradient.addColorStop(1, T.Palette.blue)
            ctx.lineWidth = ring.lineWidth
            ctx.lineCap = "round"
            ctx.strokeStyle = gradient
            ctx.beginPath()
            ctx.arc(cx, cy, ring.radius, start, start + fraction * 2 * Math.PI, false)
            ctx.stroke()
        }
    }

    GE.DropShadow {
        anchors.fill: arc
        source: arc
        color: Qt.rgba(T.Palette.green.r, T.Palette.green.g, T.Palette.green.b, 0.35)
        radius: 10
        samples: 21
        horizontalOffset: 0
        verticalOffset: 0
        transparentBorder: true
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
            color: T.Palette.greenText(ring.dark)
        }
    }
}
