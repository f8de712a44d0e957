import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

ColumnLayout {
    id: list

    required property T.AppModel model
    readonly property bool dark: model.isDark

    // How far the header is moved down to stay in view while the rows scroll under it.
    property real headerOffset: 0
    /// Where keyboard focus waits while Rescan cannot take it (its scan runs).
    property Item focusRest: null
    readonly property Item rescanButton: rescan

    spacing: 8

    Item {
        objectName: "listHeader"
        Layout.fillWidth: true
        implicitHeight: headerRow.implicitHeight
        z: 2
        transform: Translate { y: list.headerOffset }

        Rectangle {
            // Covers the rows passing under the pinned header. Never quite opaque: the software
            // renderer does not repaint the place a moved item left when an opaque item now covers
            // that item, and the rows scrolled under the header left their text on screen.
            visible: list.headerOffset > 0
            anchors.fill: parent
            anchors.topMargin: -8
            anchors.bottomMargin: -8
            color: Qt.alpha(T.Palette.bgStart(list.dark), 0.995)
        }

    RowLayout {
        id: headerRow
        anchors.fill: parent

        Text {
            text: qsTr("Cleanable Items")
            font.pixelSize: T.TextStyle.headline
            font.weight: Font.DemiBold
            color: T.Palette.secondary(list.dark)
        }

        Item { Layout.fillWidth: true }

        T.PlainButton {
            id: rescan
            objectName: "rescanButton"
            enabled: !list.model.busy
            focusRest: list.focusRest
            opacity: enabled ? 1 : 0.4
            dark: list.dark
            // Room between the text and its focus ring.
            leftPadding: 4
            rightPadding: 4
            topPadding: 2
            bottomPadding: 2
            Accessible.name: qsTr("Rescan")
            Accessible.description: qsTr("Scan for cleanable items again (Ctrl+R)")
            contentItem: Text {
                text: qsTr("Rescan")
                font.pixelSize: T.TextStyle.caption
                color: T.Palette.blueText(list.dark)
            }
            onClicked: list.model.scan()
        }
    }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0

        Repeater {
            model: list.model.scans

            delegate: ColumnLayout {
                id: entry

                required property string ruleID
                required property string title
                required property string symbol
                required property string detail
                required property bool blocked
                required property string sizeText
                required property string tooltip
                required property bool ruleEnabled
                required property bool isLast
                required property string spoken
                required property bool available
                required property int itemCount
                required property bool expanded
                required property var sparkline
                required property string growthText
                required property string details

                Layout.fillWidth: true
                spacing: 0

                T.Row {
                    Layout.fillWidth: true
                    appModel: list.model
                    ruleID: entry.ruleID
                    title: entry.title
                    symbol: entry.symbol
                    detail: entry.detail
                    blocked: entry.blocked
                    sizeText: entry.sizeText
                    tooltip: entry.tooltip
                    ruleEnabled: entry.ruleEnabled
                    spoken: entry.spoken
                    available: entry.available
                    itemCount: entry.itemCount
                    expanded: entry.expanded
                    sparkline: entry.sparkline
                    growthText: entry.growthText
                    details: entry.details
                }

                Loader {
                    Layout.fillWidth: true
                    Layout.leftMargin: 44
                    Layout.bottomMargin: active ? 10 : 0
                    active: entry.expanded
                    visible: active
                    sourceComponent: T.ItemsPane { appModel: list.model; ruleID: entry.ruleID }
                }

                Rectangle {
                    visible: !entry.isLast
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: T.Palette.separator(list.dark)
                    opacity: 0.25
                }
            }
        }
    }
}
