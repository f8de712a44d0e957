import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

// Under the ring while a scan or clean has run for more than a moment: what it is doing, a bar
// that fills where the total is known, and Cancel. The bar's name carries the figures, so a
// screen reader hears them change.
ColumnLayout {
    id: panel

    required property T.AppModel model
    readonly property T.WorkProgress work: model.work
    readonly property bool dark: model.isDark

    objectName: "workPanel"
    visible: work.shown
    spacing: 6

    Text {
        objectName: "workTitle"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: panel.work.title
        textFormat: Text.PlainText
        font.pixelSize: T.TextStyle.body
        font.weight: Font.DemiBold
        color: T.Palette.primary(panel.dark)
        Accessible.ignored: true
    }

    ProgressBar {
        id: bar
        objectName: "workBar"
        Layout.fillWidth: true
        from: 0
        to: 1
        value: panel.work.fraction
        indeterminate: !panel.work.determinate
        Accessible.role: Accessible.ProgressBar
        Accessible.name: panel.work.title + " " + (panel.work.percentText.length > 0 ? panel.work.percentText + " \u00b7 " : "")
                         + panel.work.detail
        Accessible.ignored: !panel.visible

        background: Rectangle {
            implicitHeight: 6
            radius: 3
            color: T.Palette.primaryAt(panel.dark, 0.10)
        }
        contentItem: Item {
            implicitHeight: 6
            Rectangle {
                // A moving third while the total is unknown, else the done part.
                width: bar.indeterminate ? parent.width / 3 : bar.visualPosition * parent.width
                height: parent.height
                radius: 3
                color: T.Palette.blue
                x: bar.indeterminate ? slide.x : 0
            }
            Item {
                id: slide
                NumberAnimation on x {
                    running: bar.indeterminate && panel.visible
                    from: 0
                    to: bar.width * 2 / 3
                    duration: 1200
                    loops: Animation.Infinite
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Text {
            objectName: "workDetail"
            Layout.fillWidth: true
            text: panel.work.detail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: T.TextStyle.caption
            color: T.Palette.secondary(panel.dark)
            Accessible.ignored: true
        }
        T.PushButton {
            objectName: "cancelWork"
            text: qsTr("Cancel")
            dark: panel.dark
            enabled: panel.work.canCancel
            Accessible.description: panel.work.kind === T.WorkProgress.Clean
                                    ? qsTr("Stops the clean after the item at hand; what was removed stays removed")
                                    : qsTr("Stops the scan and keeps the results shown before it")
            onClicked: panel.work.cancel()
        }
    }
}
