import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Tarnwick as T

// The background, the sidebar, the header bar and the current page.
Item {
    id: root

    enum Page { Dashboard, Settings }

    required property T.AppModel model
    readonly property bool dark: model.isDark
    property int page: RootView.Dashboard

    implicitWidth: 860
    implicitHeight: 640

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: root.width; y2: root.height
                GradientStop { position: 0; color: T.Palette.bgStart(root.dark) }
                GradientStop { position: 1; color: T.Palette.bgEnd(root.dark) }
            }
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Sidebar {
            Layout.preferredWidth: 220
            Layout.minimumWidth: 220
            Layout.maximumWidth: 220
            Layout.fillHeight: true
            model: root.model
            page: root.page
            onNavigate: (target) => root.page = target
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: T.Palette.separator(root.dark)
            opacity: 0.3
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            HeaderBar {
                Layout.fillWidth: true
                model: root.model
            }

            Loader {
                objectName: "pageLoader"
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: root.page === RootView.Dashboard ? dashboardPage : settingsPage
            }
        }
    }

    Component {
        id: dashboardPage
        DashboardView { model: root.model }
    }

    Component {
        id: settingsPage
        SettingsView { model: root.model }
    }

    Shortcut {
        sequence: "Ctrl+R"
        enabled: !root.model.busy
        onActivated: root.model.scan()
    }
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: root.page = RootView.Settings
    }
    Shortcut {
        sequence: "Escape"
        enabled: root.page !== RootView.Dashboard
        onActivated: root.page = RootView.Dashboard
    }

    // Every launch begins with a scan, once the window shows.
    Component.onCompleted: Qt.callLater(root.model.scan)
}
