import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

Item {
    id: sidebar

    required property T.AppModel model
    required property int page
    readonly property bool dark: model.isDark

    signal navigate(int target)

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 6

        // Product header
        RowLayout {
            Layout.topMargin: 34
            Layout.bottomMargin: 22
            spacing: 10

            Image {
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                source: "qrc:/qt/qml/Tarnwick/quillmere.svg"
                sourceSize: Qt.size(68, 68)
                smooth: true
            }

            ColumnLayout {
                spacing: 1
                Text {
                    text: "Quillmere"
                    font.pixelSize: 15
                    font.bold: true
                    color: T.Palette.primary(sidebar.dark)
                }
                Text {
                    text: qsTr("System cleaner for\nUnity developers")
                    font.pixelSize: 10
                    color: T.Palette.secondary(sidebar.dark)
                }
            }
        }

        NavButton {
            Layout.fillWidth: true
            title: qsTr("Dashboard")
            iconName: "house"
            selected: sidebar.page === RootView.Dashboard
            dark: sidebar.dark
            onClicked: sidebar.navigate(RootView.Dashboard)
        }

        NavButton {
            Layout.fillWidth: true
            title: qsTr("Settings")
            iconName: "gearshape"
            selected: sidebar.page === RootView.Settings
            dark: sidebar.dark
            onClicked: sidebar.navigate(RootView.Settings)
        }

        NavButton {
            Layout.fillWidth: true
            title: qsTr("History")
            iconName: "clock.arrow.circlepath"
            selected: sidebar.page === RootView.History
            dark: sidebar.dark
            onClicked: sidebar.navigate(RootView.History)
        }

        Item { Layout.fillHeight: true }

        Text {
            objectName: "diskForecast"
            visible: text.length > 0
            Layout.fillWidth: true
            Layout.bottomMargin: 2
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: sidebar.model.diskForecastText
            font.pixelSize: T.TextStyle.caption2
            color: T.Palette.orangeText(sidebar.dark)
        }

        // Where the system keeps purgeable space apart (macOS): both free figures of the home volume.
        Text {
            objectName: "freeSpace"
            visible: text.length > 0
            Layout.fillWidth: true
            Layout.bottomMargin: 2
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: sidebar.model.freeSpaceText
            font.pixelSize: T.TextStyle.caption2
            color: T.Palette.secondary(sidebar.dark)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        Text {
            objectName: "totalRecovered"
            visible: sidebar.model.lifetimeSaved > 0
            Layout.bottomMargin: 4
            text: qsTr("Total recovered: %1").arg(sidebar.model.lifetimeSavedText)
            font.pixelSize: T.TextStyle.caption2
            color: T.Palette.secondary(sidebar.dark)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.description: sidebar.model.recentCleansText
            Accessible.ignored: !visible

            HoverHandler { id: totalHover }
            ToolTip.visible: totalHover.hovered && sidebar.model.recentCleansText !== ""
            ToolTip.text: sidebar.model.recentCleansText
            ToolTip.delay: 500
        }

        // Status line; a long status (why the demo tree is missing) wraps within the sidebar. A
        // screen reader finds it as the window's status bar, and hears each change of its name
        // ("Scanning…", "Ready", "Done"): Qt 6.4 has no live regions.
        RowLayout {
            objectName: "statusLine"
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            spacing: 8
            Accessible.role: Accessible.StatusBar
            Accessible.name: sidebar.model.statusText
            Accessible.description: sidebar.model.lastScanText

            Rectangle {
                objectName: "statusDot"
                Layout.preferredWidth: 9
                Layout.preferredHeight: 9
                radius: 4.5
                color: sidebar.model.statusGreen ? T.Palette.green : T.Palette.orange(sidebar.dark)
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    objectName: "statusText"
                    Layout.fillWidth: true
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    maximumLineCount: 6
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: sidebar.model.statusText
                    font.pixelSize: T.TextStyle.caption
                    color: T.Palette.primary(sidebar.dark)
                    // The status bar around it carries the text.
                    Accessible.ignored: true
                }
                Text {
                    objectName: "lastScanText"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    visible: sidebar.model.lastScanText.length > 0
                    text: sidebar.model.lastScanText
                    font.pixelSize: T.TextStyle.caption2
                    color: T.Palette.secondary(sidebar.dark)
                }
            }
        }
    }
}
