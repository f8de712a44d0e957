import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects as GE
import Tarnwick as T

// The capsule that cleans the selection.
T.PlainButton {
    id: button

    required property T.AppModel model

    objectName: "cleanButton"
    enabled: model.canClean
    opacity: enabled ? 1 : 0.45
    topPadding: 15
    bottomPadding: 15
    dark: model.isDark
    ringInset: -4
    Accessible.name: "Clean Now"
    Accessible.description: "Removes the selected items"

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 10
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "sparkles"
                size: 17
                color: "white"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Clean Now"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: "white"
            }
        }
    }

    background: Item {
        Rectangle {
            id: capsule
            anchors.fill: parent
            radius: height / 2
            visible: false
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: T.Palette.cleanStart }
                GradientStop { position: 1; color: T.Palette.cleanEnd }
            }
        }
        GE.DropShadow {
            anchors.fill: capsule
            source: capsule
            color: Qt.rgba(T.Palette.blue.r, T.Palette.blue.g, T.Palette.blue.b, 0.4)
            radius: 14
            samples: 29
            horizontalOffset: 0
            verticalOffset: 6
            transparentBorder: true
        }
    }

    onClicked: model.cleanSelected()
}
