import QtQuick
import Tarnwick as T

// The ring drawn around the control that keyboard focus is on; never for a mouse click.
Rectangle {
    required property Item control
    property real inset: -3
    property bool dark: true

    objectName: "focusRing"
    parent: control
    anchors.fill: parent
    anchors.margins: inset
    radius: Math.min(height / 2, 10)
    color: "transparent"
    border.width: 2
    border.color: T.Palette.blueText(dark)
    visible: control.visualFocus === true
    z: 10
}
