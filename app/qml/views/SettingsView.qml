import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick as T

ScrollView {
    id: page

    required property T.AppModel model
    readonly property bool dark: model.isDark

    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 56
    // Never shown, so kept out of what a screen reader walks as well.
    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOff; visible: false; Accessible.ignored: true }
    // Shown at rest whenever there is more below the fold, as on the dashboard: "Apply & Rescan"
    // may be out of sight.
    ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

    ColumnLayout {
        id: column
        readonly property real outerWidth: Math.min(560, page.availableWidth)
        width: Math.max(0, outerWidth - 56)
        x: (page.availableWidth - outerWidth) / 2 + 28
        y: 28
        spacing: 22

        Text {
            text: qsTr("Settings")
            font.pixelSize: T.TextStyle.title2
            font.bold: true
            color: T.Palette.primary(page.dark)
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        SettingsGroup {
            Layout.fillWidth: true
            title: qsTr("Age thresholds")
            dark: page.dark

            // One row per threshold setting of the catalogue, in catalogue order.
            Repeater {
                model: page.model.thresholds
                delegate: DaysRow {
                    // `label` is a role as well, taken by DaysRow's own required property.
                    required property string setting
                    required property int days
                    Layout.fillWidth: true
                    value: days
                    dark: page.dark
                    onStepped: (newDays) => page.model.setThreshold(setting, newDays)
                }
            }
        }

        SettingsGroup {
            Layout.fillWidth: true
            title: qsTr("Tools' own clean commands")
            dark: page.dark

            // How long npm, pip, go and the others may run their clean command before it is ended.
            DaysRow {
                objectName: "ownerCommandSeconds"
                Layout.fillWidth: true
                label: qsTr("A tool's command may run for")
                unit: "seconds"
                to: 3600
                value: page.model.settings.ownerCommandSeconds
                dark: page.dark
                onStepped: (seconds) => page.model.settings.ownerCommandSeconds = seconds
            }
        }

        SettingsGroup {
            Layout.fillWidth: true
            title: qsTr("Unity project folders")
            dark: page.dark

            Repeater {
                model: page.model.settings.projectRoots
                delegate: RowLayout {
                    id: folderRow
                    required property string modelData
                    Layout.fillWidth: true

                    Icon {
                        name: "folder"
                        size: 15
                        color: T.Palette.secondary(page.dark)
                    }
                    Text {
                        Layout.fillWidth: true
                        text: folderRow.modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: T.TextStyle.callout
                        color: T.Palette.primary(page.dark)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    T.PlainButton {
                        objectName: "removeFolder"
                        padding: 4
                        dark: page.dark
                        Accessible.name: qsTr("Remove %1").arg(folderRow.modelData)
                        Accessible.description: qsTr("Stops searching this folder for Unity projects")
                        contentItem: Icon {
                            name: "minus.circle"
                            size: 15
                            color: T.Palette.secondary(page.dark)
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: T.Palette.controlFill(page.dark, parent.pressed ? 2 : 1)
                            visible: parent.hovered || parent.pressed
                        }
                        onClicked: page.model.removeProjectRoot(folderRow.modelData)
                    }
                }
            }

            T.PushButton {
                objectName: "addFolder"
                text: qsTr("Add Folder\u2026")
                dark: page.dark
                Accessible.description: qsTr("Choose folders to search for Unity projects")
                onClicked: page.model.addProjectRoot()
            }

            Text {
                objectName: "pickerMessage"
                visible: text.length > 0
                Layout.fillWidth: true
                text: page.model.pickerMessage
                wrapMode: Text.Wrap
                font.pixelSize: T.TextStyle.caption
                color: T.Palette.orangeText(page.dark)
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
                Accessible.ignored: !visible
            }

            Text {
                Layout.fillWidth: true
                objectName: "projectFoldersNote"
                text: qsTr("Of projects not used for the period set for Unity projects, only the build caches that Unity makes again are removed: Library/Bee, Il2cppBuildCache, ShaderCache, PlayerDataCache and BuildPlayerData. Assets, scenes and settings are never touched.")
                wrapMode: Text.Wrap
                font.pixelSize: T.TextStyle.caption
                color: T.Palette.secondary(page.dark)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        ExclusionList { Layout.fillWidth: true; model: page.model }
        TrashSwitch { Layout.fillWidth: true; model: page.model }

        SettingsGroup {
            objectName: "budgets"
            Layout.fillWidth: true
            title: qsTr("Budgets")
            dark: page.dark

            Repeater {
                model: page.model.budgetRows
                delegate: BudgetRow {
                    required property var modelData
                    Layout.fillWidth: true
                    label: modelData.label
                    amount: modelData.amount
                    value: modelData.gigabytes
                    dark: page.dark
                    onStepped: (gigabytes) => page.model.setBudget(modelData.id, gigabytes)
                }
            }

            Text {
                Layout.fillWidth: true
                text: qsTr("Beyond its thresholds, a rule with a budget also offers its least recently used projects, versions or runtimes until what stays fits. Nothing a program has open is taken.")
                wrapMode: Text.Wrap
                font.pixelSize: T.TextStyle.caption
                color: T.Palette.secondary(page.dark)
            }
        }

        DesktopSettings { Layout.fillWidth: true; model: page.model }

        T.PushButton {
            objectName: "applyRescan"
            text: qsTr("Apply & Rescan")
            dark: page.dark
            Accessible.description: qsTr("Scans again with these settings")
            onClicked: page.model.applyAndRescan()
        }

        Text {
            objectName: "appVersion"
            visible: Qt.application.version.length > 0
            text: "Quillmere " + Qt.application.version
            font.pixelSize: T.TextStyle.caption2
            color: T.Palette.secondary(page.dark)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
    }

    T.RevealFocus { flickable: page.contentItem }
}
