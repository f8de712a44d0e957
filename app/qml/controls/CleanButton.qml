import QtQuick
import QtQuick.Controls
import Tarnwick as T
import "Shadow.js" as Shadow

// The capsule that cleans the selection ("Preview Clean" while the settings ask for a dry run).
T.PlainButton {
    id: button

    required property T.AppModel model

    objectName: "cleanButton"
    enabled: model.canClean
    opacity: enabled ? 1 : 0.45
    topPadding: 15
    bottomPadding: 15
    dark: model.isDark
    ringInset: -4
    Accessible.name: model.cleanButtonText
    Accessible.description: model.dryRunNotice.length > 0 ? model.dryRunNotice : qsTr("Removes the selected items")

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 10
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "sparkles"
                size: 17
                color: "white"
            }
            Text {
                objectName: "cleanButtonText"
                anchors.verticalCenter: parent.verticalCenter
                text: button.model.cleanButtonText
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: "white"
            }
        }
    }

    background: Item {
        // The shadow: the capsule's outline blurred by 7 and moved 6 down, drawn as gradients
        // (a band along each straight side, a disc at each end).
        Canvas {
            id: shadow
            readonly property real reach: 21
            x: -reach
            y: -reach + 6
            width: parent.width + 2 * reach
            height: parent.height + 2 * reach
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onAvailableChanged: if (available) requestPaint()

            function falloff(d) { return Shadow.edge(d, 7) }

            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const h = height - 2 * reach
                const w = width - 2 * reach
                const r = h / 2
                const blue = [T.Palette.blue.r, T.Palette.blue.g, T.Palette.blue.b]
                // Down the canvas: from reach above the top edge to reach below the bottom one.
                const side = ctx.createLinearGradient(0, 0, 0, height)
                Shadow.fill(side, 0, height, y => falloff(Math.max(reach - y, y - (height - reach))), blue, 0.4)
                ctx.fillStyle = side
                ctx.fillRect(reach + r, 0, Math.max(0, w - 2 * r), height)
                for (const [cx, from, to] of [[reach + r, Math.PI / 2, 3 * Math.PI / 2], [reach + w - r, -Math.PI / 2, Math.PI / 2]]) {
                    const end = ctx.createRadialGradient(cx, height / 2, 0, cx, height / 2, r + reach)
                    Shadow.fill(end, -r, reach, falloff, blue, 0.4)
                    ctx.fillStyle = end
                    ctx.beginPath()
                    ctx.moveTo(cx, height / 2)
                    ctx.arc(cx, height / 2, r + reach, from, to, false)
                    ctx.closePath()
                    ctx.fill()
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: T.Palette.cleanStart }
                GradientStop { position: 1; color: T.Palette.cleanEnd }
            }
        }
    }

    onClicked: model.cleanSelected()
}
