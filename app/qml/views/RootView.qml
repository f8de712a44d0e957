import QtQuick
import QtQuick.Layouts
import Tarnwick as T

// The background, the sidebar, the header bar and the current page.
Item {
    id: root

    enum Page { Dashboard, Settings, History }

    required property T.AppModel model
    readonly property bool dark: model.isDark
    property int page: RootView.Dashboard
    /// The page waits while this is true (see the window's pageDeferred).
    property bool pageDeferred: false
    readonly property bool pageReady: pageLoader.status === Loader.Ready

    implicitWidth: 860
    implicitHeight: 640

    // The background: a gradient from the top left corner to the bottom right one. A plain
    // rectangle's gradient runs down its height, so the rectangle is turned to run it along the
    // diagonal: its top edge passes through the top left corner, square to the diagonal, and it
    // is as tall as the diagonal is long and wide enough to cover the window at any angle.
    Rectangle {
        id: backdrop
        readonly property real diagonal: Math.max(1, Math.hypot(root.width, root.height))
        x: -diagonal
        width: 2 * diagonal
        height: diagonal
        antialiasing: false
        transform: Rotation {
            origin.x: backdrop.diagonal
            angle: -Math.atan2(root.width, root.height) * 180 / Math.PI
        }
        gradient: Gradient {
            GradientStop { position: 0; color: T.Palette.bgStart(root.dark) }
            GradientStop { position: 1; color: T.Palette.bgEnd(root.dark) }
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
                id: pageLoader
                objectName: "pageLoader"
                Layout.fillWidth: true
                Layout.fillHeight: true
                active: !root.pageDeferred
                sourceComponent: root.page === RootView.Dashboard ? dashboardPage
                               : root.page === RootView.History ? historyPage : settingsPage
                onLoaded: root.placeFocusOnPage(false, root.pagesShown++ === 0)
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

    Component {
        id: historyPage
        HistoryView { model: root.model }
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
        sequence: "Ctrl+Y"
        onActivated: root.page = RootView.History
    }
    Shortcut {
        sequence: "Escape"
        enabled: root.page !== RootView.Dashboard
        onActivated: root.page = RootView.Dashboard
    }

    // Keyboard focus across page switches. A page that goes takes its controls with it, and focus
    // would fall back to the top of the window: instead it goes to the control last focused on the
    // page shown, or to where the page starts it. Focus outside the pages (a navigation entry)
    // stays. A page starts focus on its focusStart (the dashboard's Rescan) or its first control,
    // and it does so the same way at launch, on a page switch and whenever focus is left on no
    // control (the controls it was on went with a clean's rescan).
    property var focusPlaces: ({})
    property int pagesShown: 0
    readonly property Item focusedItem: Window.activeFocusItem

    Connections {
        target: root.model
        function onCleanFinished() { Qt.callLater(root.placeFocusOnPage, true) }
    }

    onFocusedItemChanged: {
        const controls = pageControls()
        const at = controls.indexOf(focusedItem)
        if (at >= 0) focusPlaces[page] = { at: at, name: focusedItem.objectName }
    }

    function inside(item, ancestor) {
        for (let up = item; up; up = up.parent)
            if (up === ancestor) return true
        return false
    }
    // The page's controls in Tab order.
    function pageControls() {
        const controls = []
        const pageItem = pageLoader.item
        if (!pageItem) return controls
        for (let item = pageItem.nextItemInFocusChain(true); item && inside(item, pageItem) && controls.indexOf(item) < 0;
             item = item.nextItemInFocusChain(true))
            controls.push(item)
        return controls
    }
    // Whether `holder` is a control Tab reaches, or the rest where focus waits for the page's start.
    function onControl(holder) {
        if (!holder || holder === Window.contentItem) return false
        const start = pageLoader.item ? pageLoader.item.focusStart : null
        return holder.activeFocusOnTab || (!!start && holder === start.focusRest)
    }
    // With `whenLost`, only when focus is on no control; at `launch`, wherever it is (no key has
    // been pressed yet: whatever holds it was not the user's choice).
    function placeFocusOnPage(whenLost, launch) {
        const holder = Window.activeFocusItem
        if (whenLost && onControl(holder)) return
        if (!launch && !whenLost && holder && holder !== Window.contentItem && !inside(holder, pageLoader)) return
        const start = pageLoader.item ? pageLoader.item.focusStart : null
        // The control it was on went away: the page starts it again.
        if ((whenLost || !focusPlaces[page]) && start) {
            start.takeFocus()
            return
        }
        const controls = pageControls()
        if (controls.length === 0) return
        // The control of the same name nearest its old place (a control disabled meanwhile shifts
        // the others), else whatever is at that place now.
        const place = focusPlaces[page] || { at: 0, name: "" }
        let at = Math.min(place.at, controls.length - 1)
        let best = -1
        for (let i = 0; i < controls.length; ++i)
            if (controls[i].objectName === place.name && place.name !== "" && (best < 0 || Math.abs(i - place.at) < Math.abs(best - place.at)))
                best = i
        controls[best >= 0 ? best : at].forceActiveFocus(Qt.TabFocusReason)
    }

    // Every launch begins with a scan (the application's entry may have started it already).
    Component.onCompleted: Qt.callLater(root.model.startFirstScan)
}
