import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

// The items of an expanded row, each with its checkbox, path, age and size. The list makes
// delegates only for the rows in view and reuses them while scrolling, so a rule of thousands of
// items opens as quickly as one of ten. Keys: Up and Down move, Space checks or unchecks, the menu
// key or Shift+F10 opens the item's menu.
FocusScope {
    id: pane

    required property T.AppModel appModel
    required property string ruleID
    readonly property T.RuleItemsModel items: appModel.scans.items(ruleID)
    readonly property bool dark: appModel.isDark
    readonly property int rowHeight: 40
    readonly property int rowsShown: 8
    // The menu acts on the item it was opened for.
    property int menuRow: -1
    property bool menuCanReveal: false

    objectName: "itemsPane"
    implicitHeight: column.implicitHeight

    // From the keyboard the menu opens with its first entry that can be chosen highlighted, so that
    // Up, Down and Return start from there; under the pointer it opens with none.
    function openMenu(row, canReveal, anchor, x, y, byKeyboard) {
        menuRow = row
        menuCanReveal = canReveal
        menu.popup(anchor, x, y)
        if (byKeyboard) menu.currentIndex = canReveal ? 0 : 1
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 4

        ListView {
            id: list
            objectName: "itemsList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(count, pane.rowsShown) * pane.rowHeight
            model: pane.items
            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            activeFocusOnTab: true
            focus: true
            highlightMoveDuration: 0
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Items")
            Accessible.description: qsTr("Space checks or unchecks an item; the menu key opens its actions")
            ScrollBar.vertical: ScrollBar {
                policy: list.count > pane.rowsShown ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            Keys.onSpacePressed: {
                if (currentItem && pane.items.ruleEnabled) pane.items.setChecked(currentIndex, !currentItem.checked)
            }
            Keys.onMenuPressed: {
                if (currentItem) pane.openMenu(currentIndex, currentItem.canReveal, currentItem, 0, currentItem.height, true)
            }
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier) && currentItem) {
                    pane.openMenu(currentIndex, currentItem.canReveal, currentItem, 0, currentItem.height, true)
                    event.accepted = true
                }
            }
            // Return belongs to the row above, which it would fold; here it does nothing.
            Keys.onReturnPressed: {}
            Keys.onEnterPressed: {}

            delegate: Item {
                id: entry

                required property int index
                required property string title
                required property string detail
                required property string sizeText
                required property bool checked
                required property bool canReveal
                required property string spoken

                objectName: "itemRow"
                width: ListView.view.width
                height: pane.rowHeight
                // Under a switched-off rule nothing here is cleaned: the items are dimmed and their
                // checks wait, unchangeable, for the switch.
                opacity: pane.items.ruleEnabled ? 1 : 0.45

                T.FocusRing {
                    control: entry
                    dark: pane.dark
                    inset: 1
                    visible: entry.ListView.isCurrentItem && list.activeFocus
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: (point) => pane.openMenu(entry.index, entry.canReveal, entry, point.position.x, point.position.y)
                }
                TapHandler {
                    acceptedButtons: Qt.LeftButton
                    onTapped: list.currentIndex = entry.index
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 16
                    spacing: 10

                    CheckBox {
                        id: box
                        objectName: "itemCheck"
                        padding: 0
                        implicitWidth: indicator.implicitWidth
                        implicitHeight: indicator.implicitHeight
                        focusPolicy: Qt.NoFocus
                        enabled: pane.items.ruleEnabled
                        checked: entry.checked
                        Accessible.role: Accessible.CheckBox
                        Accessible.name: entry.spoken
                        Accessible.description: enabled ? "" : qsTr("Not cleaned while the rule is switched off")
                        Accessible.checkable: true
                        Accessible.checked: entry.checked
                        // A screen reader's Toggle or Press asks the selection, as a click does;
                        // Qt 6.4's box would only flip its drawing.
                        // Functions, so that each action is listed once (see PlainButton).
                        function accessibleToggleAction() { if (enabled) pane.items.setChecked(entry.index, !entry.checked) }
                        function accessiblePressAction() { if (enabled) pane.items.setChecked(entry.index, !entry.checked) }
                        // The selection decides; the box shows whatever it says afterwards.
                        onToggled: {
                            pane.items.setChecked(entry.index, checked)
                            checked = Qt.binding(() => entry.checked)
                        }
                        indicator: Rectangle {
                            x: 0
                            y: 0
                            implicitWidth: 16
                            implicitHeight: 16
                            radius: 4
                            color: box.checked ? T.Palette.blue : "transparent"
                            border.width: box.checked ? 0 : 1.5
                            border.color: T.Palette.primaryAt(pane.dark, 0.4)
                            Icon {
                                anchors.centerIn: parent
                                visible: box.checked
                                name: "checkmark"
                                size: 12
                                color: "white"
                            }
                        }
                        contentItem: Item {}
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            objectName: "itemTitle"
                            Layout.fillWidth: true
                            text: entry.title
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font.pixelSize: T.TextStyle.callout
                            color: entry.checked ? T.Palette.primary(pane.dark) : T.Palette.secondary(pane.dark)
                        }
                        Text {
                            objectName: "itemDetail"
                            visible: text.length > 0
                            Layout.fillWidth: true
                            text: entry.detail
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: T.TextStyle.caption
                            color: T.Palette.secondary(pane.dark)
                        }
                    }

                    Text {
                        objectName: "itemSize"
                        text: entry.sizeText
                        font.pixelSize: T.TextStyle.caption
                        font.kerning: false
                        color: T.Palette.secondary(pane.dark)
                    }

                    T.PlainButton {
                        id: more
                        objectName: "itemMenuButton"
                        padding: 2
                        focusPolicy: Qt.NoFocus
                        dark: pane.dark
                        Accessible.role: Accessible.ButtonMenu
                        Accessible.name: qsTr("Actions for %1").arg(entry.title)
                        contentItem: Icon {
                            name: "ellipsis"
                            size: 14
                            color: T.Palette.secondary(pane.dark)
                        }
                        onClicked: pane.openMenu(entry.index, entry.canReveal, more, 0, more.height)
                    }
                }
            }
        }

        Text {
            objectName: "itemsNote"
            visible: text.length > 0
            Layout.fillWidth: true
            text: pane.items.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: T.TextStyle.caption
            color: T.Palette.orangeText(pane.dark)
        }
    }

    Menu {
        id: menu
        objectName: "itemMenu"
        // The style's list, without the scroll indicator a menu of two entries never shows, which a
        // screen reader would meet as an unnamed node.
        contentItem: ListView {
            implicitHeight: contentHeight
            model: menu.contentModel
            interactive: false
            clip: true
            currentIndex: menu.currentIndex
        }

        ActionItem {
            objectName: "revealItem"
            text: pane.items.revealLabel
            enabled: pane.menuCanReveal
            onTriggered: pane.items.reveal(pane.menuRow)
        }
        ActionItem {
            objectName: "neverCleanItem"
            text: qsTr("Never Clean This")
            onTriggered: pane.appModel.neverClean(pane.ruleID, pane.menuRow)
        }
    }

    // An entry of the menu that a screen reader can name and press: Qt 6.4's menu items give it
    // neither their text nor their action.
    component ActionItem: MenuItem {
        Accessible.name: text
        // Qt offers no Press for a menu entry's role: the handler adds it, once.
        Accessible.onPressAction: if (enabled) clicked()
    }

    // The menu's own node (its popup item, which Qt 6.4's Menu leaves unnamed) tells a screen
    // reader what the menu is for.
    Binding {
        target: menu.contentItem ? menu.contentItem.parent : null
        property: "Accessible.name"
        value: qsTr("Item actions")
    }

    // A new scan renumbers the rows: a menu still open would act on another item.
    Connections {
        target: pane.items
        function onModelReset() { menu.close() }
    }
}
