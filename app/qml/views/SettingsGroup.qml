import QtQuick
import QtQuick.Layouts
import Tarnwick as T

// A titled section; every child sits 10 below the one before.
ColumnLayout {
    id: group

    required property string title
    property bool dark: true

    spacing: 10

    Text {
        text: group.title
        font.pixelSize: T.TextStyle.headline
        font.weight: Font.DemiBold
        color: T.Palette.secondary(group.dark)
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
