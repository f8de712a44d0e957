import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

// Whether a clean moves items to the Trash instead of deleting them.
SettingsGroup {
    id: group

    required property T.AppModel model

    title: "When cleaning"
    dark: model.isDark

    Switch {
        id: toggle
        objectName: "useTrashSwitch"
        Layout.fillWidth: true
        padding: 0
        spacing: 10
        text: "Move to Trash instead of deleting"
        checked: group.model.settings.useTrash
        Accessible.role: Accessible.CheckBox
        Accessible.name: text
        Accessible.description: "Cleaned items go to the Trash and free their space once it is emptied"
        // The model decides; the switch shows whatever the settings say afterwards.
        onToggled: {
            group.model.settings.useTrash = checked
            checked = Qt.binding(() => group.model.settings.useTrash)
        }
        T.FocusRing { control: toggle; dark: group.dark }
        indicator: Rectangle {
            implicitWidth: 30
            implicitHeight: 17
            x: toggle.leftPadding
            y: toggle.topPadding + (toggle.availableHeight - height) / 2
            radius: height / 2
            color: toggle.checked ? T.Palette.blue : T.Palette.primaryAt(group.dark, 0.16)
            border.color: T.Palette.primaryAt(group.dark, toggle.checked ? 0 : 0.12)
            Rectangle {
                width: parent.height - 4
                height: width
                radius: width / 2
                y: 2
                x: toggle.checked ? parent.width - width - 2 : 2
                color: "white"
            }
        }
        contentItem: Text {
            leftPadding: toggle.indicator.width + toggle.spacing
            text: toggle.text
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: T.TextStyle.callout
            color: T.Palette.primary(group.dark)
        }
    }

    Text {
        Layout.fillWidth: true
        text: "Items stay in the Trash, and keep taking their space, until you empty it. Simulator runtimes are always deleted by their own tool."
        wrapMode: Text.Wrap
        font.pixelSize: T.TextStyle.caption
        color: T.Palette.secondary(group.dark)
    }
}
