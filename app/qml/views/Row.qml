import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

// One scanned rule: its switch, icon, title, detail line, its last 30 days with the growth this week,
// and its size, with the first paths on hover.
// A rule whose tools this platform lacks is dimmed, has no switch and says so in its detail line.
Item {
    id: row

    required property T.AppModel appModel
    required property string ruleID
    required property string title
    required property string symbol
    required property string detail
    required property bool blocked
    required property string sizeText
    required property string tooltip
    /// Why the rule is safe and the paths of the tip, for the keyboard and screen readers.
    property string details
    required property bool ruleEnabled
    required property string spoken
    property bool available: true
    property int itemCount: 0
    property bool expanded: false
    property var sparkline: []
    property string growthText: ""
    readonly property bool dark: appModel.isDark

    implicitHeight: content.implicitHeight + 20
    implicitWidth: content.implicitWidth

    // The first paths, in a tip just below the row and within its width, so it never covers the
    // list's header or reaches into the sidebar. It shows under the pointer and while keyboard
    // focus is on the row's switch or chevron; a screen reader reads the same as the switch's
    // description. The tip is made the first time it is wanted and kept: most rows never show
    // theirs, and a page of rows opens sooner without them.
    // Not while the row shows its items: the list below says more than the tip, which would
    // cover its first entry.
    // A tip the pointer opened goes when the keyboard moves the focus, though the pointer stays
    // put on the row, and comes back when the pointer moves.
    readonly property bool tipWanted: ((hover.hovered && row.pointerTip) || ruleSwitch.visualFocus || chevron.visualFocus) && row.tooltip.length > 0
                                      && !row.expanded
    /// True once the tip is made; set it to make the tip without showing it.
    property bool tipMade: false
    onTipWantedChanged: if (tipWanted) tipMade = true
    readonly property ToolTip tooltipPopup: tipLoader.item ? tipLoader.item.popup : null

    objectName: "row"
    // An available row is announced through its switch; one without a switch speaks for itself.
    Accessible.role: Accessible.StaticText
    Accessible.name: row.spoken
    Accessible.ignored: row.available

    property bool pointerTip: true
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: pointerTip = false
    HoverHandler {
        id: hover
        onPointChanged: row.pointerTip = true
    }
    Loader {
        id: tipLoader
        active: row.tipMade
        sourceComponent: Item {
            readonly property ToolTip popup: tip
            Text {
                id: measure
                visible: false
                text: row.tooltip
                textFormat: Text.PlainText
                font.pixelSize: T.TextStyle.caption
            }
            ToolTip {
                id: tip
                parent: row
                visible: row.tipWanted
                delay: 700
                text: row.tooltip
                x: 0
                y: row.height - 4
                // Measured apart from the wrapping text, whose own size follows the width given here.
                width: Math.min(measure.implicitWidth + leftPadding + rightPadding, row.width)
                contentItem: Text {
                    text: tip.text
                    textFormat: Text.PlainText
                    // Paths break after a "/" (the model marks those places), a name only when it is
                    // wider than the tip on its own.
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    font.pixelSize: T.TextStyle.caption
                    color: tip.palette.toolTipText
                }
            }
        }
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 14

        // Keeps the icons of all rows in one column where a row has no switch.
        Item {
            visible: !row.available
            Layout.preferredWidth: 30
        }

        T.ModelSwitch {
            id: ruleSwitch
            objectName: "ruleSwitch"
            visible: row.available
            padding: 0
            implicitWidth: indicator.implicitWidth
            implicitHeight: indicator.implicitHeight
            on: row.ruleEnabled
            dark: row.dark
            Accessible.name: row.spoken
            Accessible.description: row.details.length > 0 ? row.detail + "\n" + row.details : row.detail
            onFlipRequested: row.appModel.toggle(row.ruleID)
            // A small switch with its label hidden.
            contentItem: Item {}
        }

        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 10
            color: T.Palette.primaryAt(row.dark, 0.07)
            opacity: row.available ? 1 : 0.5
            Icon {
                anchors.centerIn: parent
                name: row.symbol
                size: 17
                color: T.Palette.primary(row.dark)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: row.title
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                // Dimmed to the de-emphasised colour, which still reads at 4.5:1.
                color: row.available ? T.Palette.primary(row.dark) : T.Palette.secondary(row.dark)
            }
            Text {
                objectName: "detailLine"
                Layout.fillWidth: true
                text: row.detail
                font.pixelSize: T.TextStyle.caption
                // Its end is the part that changes (how many of the items a clean takes): a long
                // subtitle wraps to a second line rather than cutting that off.
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: row.blocked ? T.Palette.orangeText(row.dark) : T.Palette.secondary(row.dark)
            }
        }

        // The size over the last 30 days, and its growth this week beneath, in a column of one
        // width on every row, so that the lines stand one above the other.
        ColumnLayout {
            visible: row.available && (row.sparkline.length > 1 || row.growthText.length > 0)
            Layout.preferredWidth: 100
            Layout.maximumWidth: 100
            spacing: 1
            T.Sparkline {
                objectName: "sparkline"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: implicitWidth
                Layout.preferredHeight: implicitHeight
                points: row.sparkline
                dark: row.dark
            }
            Text {
                objectName: "growthText"
                Layout.alignment: Qt.AlignHCenter
                text: row.growthText
                font.pixelSize: T.TextStyle.caption2
                color: T.Palette.secondary(row.dark)
            }
        }

        Text {
            objectName: "sizeText"
            visible: row.available
            // One width on every row as well; a part of a whole ("461.4 MB of 671.1 MB") takes
            // two lines within it.
            Layout.preferredWidth: 84
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.WordWrap
            text: row.sizeText
            font.pixelSize: T.TextStyle.callout
            // DejaVu's digits share one width already; tabular figures on other fonts.
            font.kerning: false
            color: T.Palette.secondary(row.dark)
        }

        T.Disclosure {
            id: chevron
            appModel: row.appModel
            ruleID: row.ruleID
            title: row.title
            expanded: row.expanded
            enabled: row.itemCount > 0
            opacity: enabled ? 1 : 0
        }
    }
}
