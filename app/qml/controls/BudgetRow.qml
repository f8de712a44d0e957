import QtQuick
import QtQuick.Layouts
import Tarnwick as T

// A rule's budget: its title with the budget in bold, and a stepper of whole gigabytes at the
// trailing edge, in the same column as the thresholds' steppers. 0 is no budget.
RowLayout {
    id: budgetRow

    required property string label
    required property string amount
    required property int value
    property bool dark: true

    // Asks for a new value in gigabytes; always within the range.
    signal stepped(int newValue)

    spacing: 8

    Text {
        objectName: "budgetLabel"
        Layout.fillWidth: true
        textFormat: Text.StyledText
        // The rule, then what its budget allows in bold: "npm Cache <b>at most 5 GB</b>".
        text: qsTr("%1 <b>%2</b>").arg(budgetRow.label).arg(budgetRow.amount)
        font.pixelSize: T.TextStyle.body
        color: T.Palette.primary(budgetRow.dark)
    }

    T.Stepper {
        objectName: "budgetStepper"
        value: budgetRow.value
        from: 0
        to: 10000
        dark: budgetRow.dark
        Accessible.name: qsTr("%1 budget").arg(budgetRow.label)
        Accessible.description: qsTr("%1; whole gigabytes, 0 for no budget").arg(budgetRow.amount)
        onStepped: (gigabytes) => budgetRow.stepped(gigabytes)
    }
}
