import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

// A navigation entry: no chrome, a highlight behind the entry of the current page, the whole
// padded area clickable.
T.PlainButton {
    id: entry

    property string title
    property string iconName
    property bool selected

    objectName: "navButton"
    leftPadding: 12
    rightPadding: 12
    topPadding: 9
    bottomPadding: 9
    ringInset: 0
    Accessible.name: title
    Accessible.description: selected ? qsTr("Shown now") : qsTr("Shows the %1 page").arg(title)

    contentItem: RowLayout {
        spacing: 10
        Item {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 16
            Icon {
                anchors.centerIn: parent
                name: entry.iconName
                size: 16
                color: T.Palette.primary(entry.dark)
            }
        }
        Text {
            text: entry.title
            font.pixelSize: T.TextStyle.body
            color: T.Palette.primary(entry.dark)
        }
        Item { Layout.fillWidth: true }
    }

    background: Rectangle {
        radius: 10
        color: T.Palette.primaryAt(entry.dark, entry.selected ? 0.1 : entry.pressed ? 0.08 : entry.hovered ? 0.05 : 0)
    }
}
