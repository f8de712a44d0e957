import QtQuick
import QtQuick.Layouts
import Tarnwick as T

// Under the clean button: saves the plan of what is checked for a later `clean --apply`, and says
// where it went or why it did not.
ColumnLayout {
    id: savePlan

    required property T.AppModel model
    readonly property bool dark: model.isDark

    spacing: 4

    // Spans the column, so that the button keeps its place whether or not a message shows below.
    Item { Layout.fillWidth: true; Layout.preferredHeight: 0 }

    T.PlainButton {
        id: button
        objectName: "savePlanButton"
        Layout.alignment: Qt.AlignHCenter
        padding: 4
        enabled: savePlan.model.canSavePlan
        opacity: enabled ? 1 : 0.45
        dark: savePlan.dark
        Accessible.name: qsTr("Save Plan…")
        Accessible.description: qsTr("Writes the checked items to a file that quillmere clean --apply removes exactly")
        onClicked: savePlan.model.savePlan()
        contentItem: Text {
            text: qsTr("Save Plan…")
            font.pixelSize: T.TextStyle.callout
            color: T.Palette.blueText(savePlan.dark)
        }
    }
    Text {
        objectName: "planMessage"
        visible: text.length > 0
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: savePlan.model.planMessage
        font.pixelSize: T.TextStyle.caption
        color: T.Palette.secondary(savePlan.dark)
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
}
