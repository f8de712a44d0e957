import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Tarnwick as T

// A threshold: its label with the live value in bold, and a stepper from 1 to 365 days.
RowLayout {
    id: daysRow

    required property string label
    required property int value
    property bool dark: true
    readonly property int minimum: 1
    readonly property int maximum: 365

    // Asks for a new value; always within the range.
    signal stepped(int newValue)

    spacing: 8

    function stepUp() {
        if (value < maximum) stepped(Math.min(maximum, Math.max(minimum, value + 1)))
    }
    function stepDown() {
        if (value > minimum) stepped(Math.max(minimum, Math.min(maximum, value - 1)))
    }

    Text {
        objectName: "daysLabel"
        textFormat: Text.StyledText
        text: daysRow.label + " <b>" + daysRow.value + " days</b>"
        font.pixelSize: T.TextStyle.body
        color: T.Palette.primary(daysRow.dark)
    }

    // The stepper: one rounded cell split into an up and a down arrow button.
    Rectangle {
        id: stepper
        objectName: "stepper"
        Layout.preferredWidth: 15
        Layout.preferredHeight: 22
        radius: 5
        color: T.Palette.primaryAt(daysRow.dark, 0.08)
        border.color: T.Palette.primaryAt(daysRow.dark, 0.22)
        activeFocusOnTab: true
        Keys.onUpPressed: daysRow.stepUp()
        Keys.onDownPressed: daysRow.stepDown()
        Accessible.role: Accessible.SpinBox
        Accessible.name: daysRow.label

        Repeater {
            model: [true, false]
            delegate: AbstractButton {
                id: arrow
                required property bool modelData
                readonly property bool up: modelData
                objectName: up ? "stepUp" : "stepDown"
                x: 0
                y: up ? 0 : stepper.height / 2
                width: stepper.width
                height: stepper.height / 2
                enabled: up ? daysRow.value < daysRow.maximum : daysRow.value > daysRow.minimum
                autoRepeat: true
                focusPolicy: Qt.NoFocus
                onClicked: up ? daysRow.stepUp() : daysRow.stepDown()
                contentItem: Item {}
                background: Shape {
                    id: triangle
                    readonly property real cx: arrow.width / 2
                    readonly property real cy: arrow.height / 2 + (arrow.up ? 1 : -1)
                    readonly property real tip: arrow.up ? -2 : 2
                    opacity: arrow.enabled ? (arrow.pressed ? 0.6 : 1) : 0.3
                    ShapePath {
                        strokeWidth: -1
                        fillColor: T.Palette.primary(daysRow.dark)
                        startX: triangle.cx - 3.5; startY: triangle.cy - triangle.tip
                        PathLine { x: triangle.cx + 3.5; y: triangle.cy - triangle.tip }
                        PathLine { x: triangle.cx; y: triangle.cy + triangle.tip }
                    }
                }
            }
        }
    }
}
