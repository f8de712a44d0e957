import QtQuick
import QtQuick.Controls
import Tarnwick as T

// The page's ordinary button: a rounded cell in the scheme's colours that lightens under the
// pointer and darkens while pressed.
T.PlainButton {
    id: button

    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6
    Accessible.name: text

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: T.TextStyle.body
        color: T.Palette.primary(button.dark)
    }

    background: Rectangle {
        implicitHeight: 28
        implicitWidth: 80
        radius: 7
        color: T.Palette.controlFill(button.dark, button.pressed ? 2 : button.hovered ? 1 : 0)
        border.width: 1
        border.color: T.Palette.primaryAt(button.dark, 0.16)
    }
}
