import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

// Every recorded clean, newest first: when, who ran it, what it freed and moved to the Trash, and
// Put Back for what is still there. The list is one stop for Tab; the arrow keys move between
// cleans, and Return or Space puts back the one at hand.
ScrollView {
    id: page
    objectName: "historyPage"

    required property T.AppModel model
    readonly property bool dark: model.isDark
    readonly property T.HistoryListModel cleans: model.history
    property int currentRow: 0
    // Whether the keyboard is on the list: the rows are made anew when the history is read again
    // (after a put-back), and the focus then goes to the same place in the new rows.
    property bool rowFocused: false

    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 56
    // Never shown, so kept out of what a screen reader walks as well.
    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOff; visible: false; Accessible.ignored: true }

    Connections {
        target: page.cleans
        function onModelReset() { if (page.rowFocused) Qt.callLater(page.focusRow, page.currentRow) }
    }

    function focusRow(row) {
        const item = rows.itemAt(Math.max(0, Math.min(rows.count - 1, row)))
        if (item) item.forceActiveFocus(Qt.TabFocusReason)
    }

    ColumnLayout {
        id: column
        x: Math.max(0, (page.availableWidth - width) / 2)
        y: 28
        width: Math.min(640, page.availableWidth - 56)
        spacing: 14

        Text {
            objectName: "historyTitle"
            text: qsTr("History")
            font.pixelSize: T.TextStyle.title2
            font.bold: true
            color: T.Palette.primary(page.dark)
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "historyEmpty"
            visible: page.cleans.count === 0
            text: qsTr("No clean has been recorded yet.")
            font.pixelSize: T.TextStyle.body
            color: T.Palette.secondary(page.dark)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        Text {
            objectName: "historyMessage"
            visible: text.length > 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: page.model.putBackText
            font.pixelSize: T.TextStyle.callout
            color: T.Palette.secondary(page.dark)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        ColumnLayout {
            objectName: "historyList"
            Layout.fillWidth: true
            spacing: 0
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Cleans")

            Repeater {
                id: rows
                model: page.cleans

                delegate: FocusScope {
                    id: row
                    required property int index
                    required property string cleanID
                    required property string timeText
                    required property string originText
                    required property string itemsText
                    required property string bytesText
                    required property string trashText
                    required property string spoken
                    required property bool canPutBack
                    required property bool putBackDone

                    objectName: "historyRow"
                    Layout.fillWidth: true
                    implicitHeight: line.implicitHeight + 16
                    // One Tab stop for the whole list: the row at hand.
                    activeFocusOnTab: activeFocus || index === Math.min(page.currentRow, rows.count - 1)
                    onActiveFocusChanged: {
                        if (activeFocus) page.currentRow = index
                        page.rowFocused = activeFocus
                    }

                    Accessible.role: Accessible.ListItem
                    Accessible.name: spoken
                    Accessible.description: canPutBack ? qsTr("Press to put its items back from the Trash") : ""
                    Accessible.focusable: true
                    Accessible.onPressAction: if (canPutBack) page.model.putBackClean(cleanID)

                    Keys.onUpPressed: page.focusRow(index - 1)
                    Keys.onDownPressed: page.focusRow(index + 1)
                    Keys.onReturnPressed: if (canPutBack) page.model.putBackClean(cleanID)
                    Keys.onSpacePressed: if (canPutBack) page.model.putBackClean(cleanID)

                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: T.Palette.primaryAt(page.dark, row.activeFocus ? 0.08 : 0)
                    }
                    T.FocusRing { control: row; dark: page.dark; inset: 0 }

                    RowLayout {
                        id: line
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 14

                        ColumnLayout {
                            spacing: 2
                            Layout.preferredWidth: 150
                            Text {
                                text: row.timeText
                                font.pixelSize: T.TextStyle.body
                                font.weight: Font.DemiBold
                                color: T.Palette.primary(page.dark)
                                Accessible.ignored: true
                            }
                            Text {
                                objectName: "historyOrigin"
                                text: row.originText
                                font.pixelSize: T.TextStyle.caption
                                color: T.Palette.secondary(page.dark)
                                Accessible.ignored: true
                            }
                        }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: row.bytesText + " \u00b7 " + row.itemsText
                                font.pixelSize: T.TextStyle.body
                                color: T.Palette.primary(page.dark)
                                Accessible.ignored: true
                            }
                            Text {
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: row.trashText
                                font.pixelSize: T.TextStyle.caption
                                color: T.Palette.secondary(page.dark)
                                Accessible.ignored: true
                            }
                        }
                        T.PushButton {
                            objectName: "historyPutBack"
                            visible: row.canPutBack
                            text: qsTr("Put Back")
                            dark: page.dark
                            // The row takes the keys; the button is for the pointer.
                            focusPolicy: Qt.NoFocus
                            Accessible.ignored: true
                            onClicked: page.model.putBackClean(row.cleanID)
                        }
                        Text {
                            visible: row.putBackDone
                            text: qsTr("Put back")
                            font.pixelSize: T.TextStyle.caption
                            color: T.Palette.secondary(page.dark)
                            Accessible.ignored: true
                        }
                    }

                    Rectangle {
                        visible: row.index < rows.count - 1
                        anchors.bottom: parent.bottom
                        anchors.left: parent.left
                        anchors.right: parent.right
                        height: 1
                        color: T.Palette.separator(page.dark)
                        opacity: 0.25
                    }
                }
            }
        }
    }
}
