import QtQuick
import QtQuick.Controls
import Tarnwick as T

// The chevron that shows or hides the items of a row; it points down while they show.
T.PlainButton {
    id: disclosure

    required property T.AppModel appModel
    required property string ruleID
    required property string title
    required property bool expanded

    objectName: "disclosure"
    padding: 4
    dark: appModel.isDark
    Accessible.description: qsTr("Lists the items this rule would remove, each with its own checkbox")
    // Qt 6.4 has no expanded state for screen readers: the name says what a press does.
    Accessible.name: (expanded ? qsTr("Hide the items of %1") : qsTr("Show the items of %1")).arg(title)

    contentItem: Icon {
        name: "chevron.right"
        size: 14
        color: T.Palette.secondary(disclosure.dark)
        rotation: disclosure.expanded ? 90 : 0
        Behavior on rotation { NumberAnimation { duration: 120 } }
    }

    onClicked: appModel.scans.setExpanded(ruleID, !expanded)
}
