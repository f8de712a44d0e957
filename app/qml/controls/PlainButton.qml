import QtQuick
import QtQuick.Controls
import Tarnwick as T

// A button without system chrome. Tab reaches it, a ring shows while keyboard focus is on it, and
// Space, Return, Enter and a screen reader's Press press it. Every button of the app is one.
AbstractButton {
    id: button

    property bool dark: true
    // Where the focus ring sits relative to the button's edges.
    property real ringInset: -3
    /// Where keyboard focus waits while this button is disabled (during the work it started); it
    /// comes back once the button is enabled, unless the user has moved it meanwhile. Without one,
    /// a disabled button drops the focus and Tab starts again from the top of the window.
    property Item focusRest: null
    property bool focusResting: false

    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button

    // Space is the controls' own key; Return and Enter press as well, as on a dialog's buttons.
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    // A screen reader's Press is a click too: Qt 6.4's buttons drop it unless it is handled here.
    // A function, not an Accessible.onPressAction handler: Qt lists a handled action beside the
    // one it offers for the role, and a screen reader would read Press twice.
    function accessiblePressAction() { if (enabled) clicked() }
    // Out of the tree while hidden (Put Back before any clean).
    Accessible.ignored: !visible

    onActiveFocusChanged: {
        if (!activeFocus && !enabled && focusRest && !focusResting) {
            focusResting = true
            focusRest.forceActiveFocus(Qt.OtherFocusReason)
        }
    }
    /// Takes keyboard focus, or, while disabled, leaves it at its rest until it can take it.
    function takeFocus() {
        if (enabled) {
            forceActiveFocus(Qt.TabFocusReason)
        } else if (focusRest) {
            focusResting = true
            focusRest.forceActiveFocus(Qt.OtherFocusReason)
        }
    }
    onEnabledChanged: {
        if (!enabled || !focusResting) return
        focusResting = false
        if (focusRest && focusRest.activeFocus) forceActiveFocus(Qt.TabFocusReason)
    }

    T.FocusRing { control: button; dark: button.dark; inset: button.ringInset }
}
