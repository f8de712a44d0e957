import QtQuick
import QtQuick.Templates as QT
import QtQuick.Shapes
import Tarnwick as T

// A value with an up and a down arrow in one rounded cell. The arrows (held down they repeat), the
// Up and Down keys, the wheel and a screen reader's increase and decrease actions step it within
// its range.
QT.SpinBox {
    id: stepper

    property bool dark: true
    // The names under which screen readers look up the range.
    readonly property int minimumValue: from
    readonly property int maximumValue: to

    // Asks for a new value; always within the range.
    signal stepped(int newValue)

    onValueModified: stepped(value)

    implicitWidth: 22
    implicitHeight: 28
    padding: 0
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    editable: false

    // Functions, not Accessible handlers, so that each action is listed once (see PlainButton).
    function accessibleIncreaseAction() { if (value < to) { increase(); valueModified() } }
    function accessibleDecreaseAction() { if (value > from) { decrease(); valueModified() } }

    // Nothing to edit: the value shows in the label beside the stepper.
    contentItem: null

    background: Rectangle {
        radius: 7
        color: T.Palette.controlFill(stepper.dark, 0)
        border.width: 1
        border.color: T.Palette.primaryAt(stepper.dark, 0.16)

        Rectangle {
            x: 4
            width: parent.width - 8
            height: 1
            y: parent.height / 2
            color: T.Palette.primaryAt(stepper.dark, 0.12)
        }
    }

    up.indicator: StepperArrow {
        objectName: "stepUp"
        x: 0
        y: 0
        width: stepper.width
        height: stepper.height / 2
        upwards: true
        enabled: stepper.value < stepper.to
        pressed: stepper.up.pressed
        hovered: stepper.up.hovered
        dark: stepper.dark
    }

    down.indicator: StepperArrow {
        objectName: "stepDown"
        x: 0
        y: stepper.height / 2
        width: stepper.width
        height: stepper.height / 2
        upwards: false
        enabled: stepper.value > stepper.from
        pressed: stepper.down.pressed
        hovered: stepper.down.hovered
        dark: stepper.dark
    }

    T.FocusRing { control: stepper; dark: stepper.dark }

    // One half of the cell: its arrow, lit under the pointer and darker while pressed.
    component StepperArrow: Rectangle {
        id: arrow
        property bool upwards
        property bool pressed
        property bool hovered
        property bool dark

        radius: 6
        color: T.Palette.primaryAt(arrow.dark, arrow.pressed && arrow.enabled ? 0.16 : arrow.hovered && arrow.enabled ? 0.08 : 0)

        Shape {
            id: triangle
            anchors.fill: parent
            readonly property real cx: width / 2
            readonly property real cy: height / 2 + (arrow.upwards ? 1 : -1)
            readonly property real tip: arrow.upwards ? -2.5 : 2.5
            opacity: arrow.enabled ? 1 : 0.3
            ShapePath {
                strokeWidth: -1
                fillColor: T.Palette.primary(arrow.dark)
                startX: triangle.cx - 4; startY: triangle.cy - triangle.tip
                PathLine { x: triangle.cx + 4; y: triangle.cy - triangle.tip }
                PathLine { x: triangle.cx; y: triangle.cy + triangle.tip }
            }
        }
    }
}
