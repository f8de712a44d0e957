import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

// How the app lives on the desktop: a place in the tray, and the warning of a disk running low.
SettingsGroup {
    id: group

    required property T.AppModel model
    readonly property int percent: model.settings.lowSpacePercent

    objectName: "desktopSettings"
    title: qsTr("On the desktop")
    dark: model.isDark

    T.ModelSwitch {
        objectName: "showInTraySwitch"
        Layout.fillWidth: true
        padding: 0
        spacing: 10
        text: qsTr("Show in the system tray")
        on: group.model.settings.showInTray
        dark: group.dark
        Accessible.name: text
        Accessible.description: qsTr("An icon with the free space, the forecast and Clean Now; the app keeps running there when its window is closed")
        onFlipRequested: group.model.settings.showInTray = !group.model.settings.showInTray
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "lowSpaceLabel"
            Layout.fillWidth: true
            textFormat: Text.StyledText
            text: group.percent > 0 ? qsTr("Warn when free space is below <b>%1%</b>").arg(group.percent)
                                    : qsTr("Low-space warning <b>off</b>")
            font.pixelSize: T.TextStyle.body
            color: T.Palette.primary(group.dark)
        }
        T.Stepper {
            objectName: "lowSpaceStepper"
            value: group.percent
            from: 0
            to: 50
            dark: group.dark
            Accessible.name: qsTr("Warn when free space is below")
            Accessible.description: group.percent > 0 ? qsTr("%1% of the disk; 0 turns the warning off").arg(group.percent)
                                                      : qsTr("Off; from 1 to 50% of the disk")
            onStepped: (value) => group.model.settings.lowSpacePercent = value
        }
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("A notification says so at most once a day, also when the disk is forecast to fill within a week, and after a scheduled clean.")
        wrapMode: Text.Wrap
        font.pixelSize: T.TextStyle.caption
        color: T.Palette.secondary(group.dark)
    }
}
