import QtQuick
import QtQuick.Controls
import Tarnwick as T

// A switch that shows a value of the model and holds none of its own. A click, Space, Return,
// Enter and a screen reader's Toggle or Press each ask the model through flipRequested(), and the
// switch moves when the model's value does. Qt 6.4's stock switch answers Toggle by flipping its
// drawing without a signal, which would show a state that no clean follows.
Switch {
    id: modelSwitch

    /// The model's value, bound one way.
    required property bool on
    property bool dark: true

    /// Asks the model for the other value.
    signal flipRequested()

    function flip() {
        if (enabled) flipRequested()
    }

    checked: on
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: on
    // Functions, not Accessible handlers, so that each action is listed once (see PlainButton).
    function accessibleToggleAction() { flip() }
    function accessiblePressAction() { flip() }
    // Space flips it as on every switch; Return and Enter as well, like the buttons.
    Keys.onReturnPressed: flip()
    Keys.onEnterPressed: flip()
    // A click or Space has moved the drawing already: the model decides, and the switch shows its
    // answer again.
    onToggled: {
        flipRequested()
        checked = Qt.binding(() => modelSwitch.on)
    }

    T.FocusRing { control: modelSwitch; dark: modelSwitch.dark }

    indicator: Rectangle {
        implicitWidth: 30
        implicitHeight: 17
        x: modelSwitch.leftPadding
        y: modelSwitch.topPadding + (modelSwitch.availableHeight - height) / 2
        radius: height / 2
        color: modelSwitch.checked ? T.Palette.blue : T.Palette.primaryAt(modelSwitch.dark, 0.16)
        border.color: T.Palette.primaryAt(modelSwitch.dark, modelSwitch.checked ? 0 : 0.12)
        Behavior on color { ColorAnimation { duration: 120 } }
        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: modelSwitch.checked ? parent.width - width - 2 : 2
            color: "white"
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }
    }

    contentItem: Text {
        leftPadding: modelSwitch.indicator.width + modelSwitch.spacing
        text: modelSwitch.text
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: T.TextStyle.callout
        color: T.Palette.primary(modelSwitch.dark)
    }
}
