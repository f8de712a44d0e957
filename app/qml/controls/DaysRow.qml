import QtQuick
import QtQuick.Layouts
import Tarnwick as T

// A threshold: its label with the live value in bold, and at the trailing edge a stepper from 1 to
// 365 days, so that the steppers of all rows line up in one column.
RowLayout {
    id: daysRow

    required property string label
    required property int value
    property bool dark: true
    // What the value counts ("days" or "seconds"), and its largest value.
    property string unit: "days"
    property int to: 365

    // "30 days", "1 second", with the locale's digits.
    function amount(n) {
        if (unit === "seconds") return n === 1 ? qsTr("1 second") : qsTr("%Ln seconds", "", n)
        return n === 1 ? qsTr("1 day") : qsTr("%Ln days", "", n)
    }

    // Asks for a new value; always within the range.
    signal stepped(int newValue)

    spacing: 8

    Text {
        objectName: "daysLabel"
        Layout.fillWidth: true
        textFormat: Text.StyledText
        text: daysRow.label + " <b>" + daysRow.amount(daysRow.value) + "</b>"
        font.pixelSize: T.TextStyle.body
        color: T.Palette.primary(daysRow.dark)
    }

    T.Stepper {
        objectName: "stepper"
        value: daysRow.value
        from: 1
        to: daysRow.to
        dark: daysRow.dark
        Accessible.name: daysRow.label
        Accessible.description: qsTr("%1; from 1 to %2").arg(daysRow.amount(daysRow.value)).arg(daysRow.amount(daysRow.to))
        onStepped: (days) => daysRow.stepped(days)
    }
}
