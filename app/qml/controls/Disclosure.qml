import QtQuick
import QtQuick.Controls
import Tarnwick as T

// The chevron that shows or hides the items of a row; it points down while they show.
AbstractButton {
    id: disclosure

    required property T.AppModel appModel
    required property string ruleID
    required property string title
    required property bool expanded

    objectName: "disclosure"
    padding: 4
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.description: "Lists the items this rule would remove, each with its own checkbox"
    // Qt 6.4 has no expanded state for screen readers: the name says what a press does.
    Accessible.name: (expanded ? "Hide the items of " : "Show the items of ") + title
    // Return and Enter press it as Space does, like every button of the app.
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Icon {
        name: "chevron.right"
        size: 14
        color: T.Palette.secondary(disclosure.appModel.isDark)
        rotation: disclosure.expanded ? 90 : 0
        Behavior on rotation { NumberAnimation { duration: 120 } }
    }
    T.FocusRing { control: disclosure; dark: disclosure.appModel.isDark }

    onClicked: appModel.scans.setExpanded(ruleID, !expanded)
}
