import QtQuick
import QtQuick.Layouts
import Tarnwick as T

// Under the ring once a clean is done: what went to the Trash, how the disk's free space really
// changed, and why that differs from the freed figure when it does.
ColumnLayout {
    id: summary

    required property T.AppModel model
    readonly property bool dark: model.isDark

    objectName: "cleanSummary"
    spacing: 4
    visible: trash.text.length > 0 || disk.text.length > 0 || putBackText.text.length > 0

    Text {
        id: trash
        objectName: "trashText"
        visible: text.length > 0
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: summary.model.trashText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
        font.pixelSize: T.TextStyle.callout
        color: T.Palette.secondary(summary.dark)
    }
    T.PushButton {
        objectName: "putBack"
        visible: summary.model.canPutBack
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Put Back")
        dark: summary.dark
        Accessible.description: qsTr("Moves the items of this clean back from the Trash to where they were")
        onClicked: summary.model.putBack()
    }
    Text {
        id: putBackText
        objectName: "putBackText"
        visible: text.length > 0
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: summary.model.putBackText
        font.pixelSize: T.TextStyle.callout
        color: T.Palette.secondary(summary.dark)
    }
    Text {
        id: disk
        objectName: "diskChangeText"
        visible: text.length > 0
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: summary.model.diskChangeText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
        font.pixelSize: T.TextStyle.body
        font.weight: Font.DemiBold
        color: T.Palette.primary(summary.dark)
    }
    Text {
        objectName: "diskChangeNote"
        visible: text.length > 0
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: summary.model.diskChangeNote
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
        font.pixelSize: T.TextStyle.caption
        color: T.Palette.secondary(summary.dark)
    }
}
