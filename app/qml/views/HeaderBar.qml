import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

Item {
    id: header

    required property T.AppModel model
    readonly property bool dark: model.isDark

    implicitHeight: bar.implicitHeight + 18 + 4

    RowLayout {
        id: bar
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 18
        anchors.bottomMargin: 4

        Item { Layout.fillWidth: true }

        Text {
            text: qsTr("Keep your Unity project clean and fast")
            font.pixelSize: T.TextStyle.caption
            color: T.Palette.secondary(header.dark)
        }

        T.PlainButton {
            id: appearance
            objectName: "appearanceSwitch"
            padding: 2
            dark: header.dark
            Accessible.name: header.dark ? qsTr("Use light appearance") : qsTr("Use dark appearance")
            Accessible.description: qsTr("Switches the window between the dark and the light scheme")
            contentItem: Icon {
                name: header.dark ? "sun.max" : "moon"
                size: 15
                color: T.Palette.secondary(header.dark)
            }
            onClicked: header.model.isDark = !header.model.isDark
        }
    }
}
