import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

// How a clean treats what it removes: moved to the Trash instead of deleted, or, in a dry run,
// only listed.
SettingsGroup {
    id: group

    required property T.AppModel model

    title: qsTr("When cleaning")
    dark: model.isDark

    T.ModelSwitch {
        objectName: "useTrashSwitch"
        Layout.fillWidth: true
        padding: 0
        spacing: 10
        text: qsTr("Move to Trash instead of deleting")
        on: group.model.settings.useTrash
        dark: group.dark
        Accessible.name: text
        Accessible.description: qsTr("Cleaned items go to the Trash and free their space once it is emptied")
        onFlipRequested: group.model.settings.useTrash = !group.model.settings.useTrash
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("Items stay in the Trash, and keep taking their space, until you empty it. Simulator runtimes and devices are always deleted by their own tool.")
        wrapMode: Text.Wrap
        font.pixelSize: T.TextStyle.caption
        color: T.Palette.secondary(group.dark)
    }

    T.ModelSwitch {
        objectName: "dryRunSwitch"
        Layout.fillWidth: true
        padding: 0
        spacing: 10
        text: qsTr("Dry run (show what would be removed)")
        on: group.model.settings.dryRun
        dark: group.dark
        Accessible.name: text
        Accessible.description: qsTr("A clean lists what it would remove and removes nothing; Clean Now becomes Preview Clean")
        onFlipRequested: group.model.settings.dryRun = !group.model.settings.dryRun
    }
}
