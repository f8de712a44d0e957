import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

ScrollView {
    id: page
    objectName: "dashboardPage"

    required property T.AppModel model
    readonly property bool dark: model.isDark
    /// Where keyboard focus starts on this page (see the root view): Rescan, at the head of the
    /// rules, held by the gauge while a scan runs. Not Clean Now: a key pressed by chance at
    /// launch must not start a clean.
    readonly property Item focusStart: itemList.rescanButton

    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 30
    // Never shown, so kept out of what a screen reader walks as well.
    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOff; visible: false; Accessible.ignored: true }
    // Shown at rest whenever there is more below the fold, not only while scrolling.
    ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

    ColumnLayout {
        id: column
        width: Math.max(0, Math.min(620, page.availableWidth - 48))
        x: (page.availableWidth - width) / 2
        spacing: 26

        Ring {
            id: ring
            Layout.topMargin: 8
            Layout.preferredWidth: 270
            Layout.preferredHeight: 270
            Layout.alignment: Qt.AlignHCenter
            model: page.model
        }

        WorkPanel { Layout.fillWidth: true; model: page.model }

        CleanSummary { Layout.fillWidth: true; model: page.model }

        CleanButton {
            Layout.fillWidth: true
            model: page.model
            focusRest: ring
        }

        // Before anything runs: a dry run removes nothing.
        Text {
            objectName: "dryRunNotice"
            visible: text.length > 0
            Layout.fillWidth: true
            Layout.topMargin: -16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.model.dryRunNotice
            font.pixelSize: T.TextStyle.caption
            color: T.Palette.secondary(page.dark)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        SavePlan { Layout.fillWidth: true; model: page.model }

        Text {
            objectName: "errorMessage"
            visible: page.model.errorMessage.length > 0
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignHCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.model.errorMessage
            font.pixelSize: T.TextStyle.caption
            color: T.Palette.orangeText(page.dark)
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            Accessible.ignored: !visible
        }

        RuleList {
            id: itemList
            Layout.fillWidth: true
            model: page.model
            focusRest: ring
            // Scrolled past its top, the list keeps its header at the top of the page.
            headerOffset: Math.max(0, (page.contentItem ? page.contentItem.contentY : 0) - y)
        }
    }

    // Tabbing through the rows below the fold scrolls them into view, clear of the pinned header.
    T.RevealFocus { flickable: page.contentItem; topInset: 40 }
}
