import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

// The places no clean touches, with everything inside them, each with its remove button. They are
// added from an item's menu on the dashboard ("Never Clean This").
SettingsGroup {
    id: group

    required property T.AppModel model

    objectName: "exclusionList"
    title: qsTr("Never cleaned")
    dark: model.isDark

    Repeater {
        id: entries
        model: group.model.settings.excludedPaths
        delegate: RowLayout {
            id: entry
            required property string modelData
            Layout.fillWidth: true

            Icon {
                name: "eye.slash"
                size: 15
                color: T.Palette.secondary(group.dark)
            }
            Text {
                objectName: "exclusionPath"
                Layout.fillWidth: true
                text: entry.modelData
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: T.TextStyle.callout
                color: T.Palette.primary(group.dark)
            }
            // Sized and placed as the folders' remove buttons, so that both columns of icons line up.
            T.PlainButton {
                objectName: "removeExclusion"
                padding: 4
                dark: group.dark
                Accessible.name: qsTr("Clean %1 again").arg(entry.modelData)
                Accessible.description: qsTr("Removes this path from the places no clean touches")
                contentItem: Icon {
                    name: "minus.circle"
                    size: 15
                    color: T.Palette.secondary(group.dark)
                }
                background: Rectangle {
                    radius: height / 2
                    color: T.Palette.controlFill(group.dark, parent.pressed ? 2 : 1)
                    visible: parent.hovered || parent.pressed
                }
                onClicked: group.model.removeExcludedPath(entry.modelData)
            }
        }
    }

    Text {
        Layout.fillWidth: true
        text: entries.count === 0
              ? qsTr("Nothing yet. Choose \u201cNever Clean This\u201d in an item\u2019s menu on the dashboard to keep it, and everything inside it, from every clean.")
              : qsTr("Removing a place here lets the next scan list it again.")
        wrapMode: Text.Wrap
        font.pixelSize: T.TextStyle.caption
        color: T.Palette.secondary(group.dark)
    }
}
