import QtQuick
import QtQuick.Controls
import Tarnwick as T

ApplicationWindow {
    id: window

    required property T.AppModel model
    readonly property bool dark: model.isDark
    /// While true, the page (the dashboard or the settings) is not made yet; the window, its
    /// background, the sidebar and the header are. The application opens its window so and clears
    /// this once the first frame is on its way, to show the window sooner.
    property bool pageDeferred: false
    /// True once the page is made.
    readonly property bool pageReady: rootView.pageReady

    width: 960
    height: 700
    minimumWidth: 860
    minimumHeight: 640
    visible: true
    title: "Quillmere"
    color: T.Palette.bgStart(dark)

    // The controls' colour scheme follows the appearance switch.
    palette.window: T.Palette.bgStart(dark)
    palette.windowText: T.Palette.primary(dark)
    palette.base: dark ? Qt.rgba(0.13, 0.15, 0.22, 1) : Qt.rgba(1, 1, 1, 1)
    palette.alternateBase: dark ? Qt.rgba(0.16, 0.18, 0.25, 1) : Qt.rgba(0.96, 0.97, 0.99, 1)
    palette.text: T.Palette.primary(dark)
    palette.button: dark ? Qt.rgba(0.19, 0.22, 0.30, 1) : Qt.rgba(0.98, 0.98, 1.0, 1)
    palette.buttonText: T.Palette.primary(dark)
    palette.brightText: "white"
    palette.highlight: T.Palette.blue
    palette.highlightedText: "white"
    palette.light: dark ? Qt.rgba(0.30, 0.33, 0.42, 1) : Qt.rgba(1, 1, 1, 1)
    palette.midlight: dark ? Qt.rgba(0.24, 0.27, 0.35, 1) : Qt.rgba(0.92, 0.93, 0.96, 1)
    palette.mid: dark ? Qt.rgba(0.17, 0.19, 0.26, 1) : Qt.rgba(0.78, 0.80, 0.85, 1)
    palette.dark: dark ? Qt.rgba(0.06, 0.07, 0.11, 1) : Qt.rgba(0.62, 0.64, 0.70, 1)
    palette.shadow: dark ? Qt.rgba(0, 0, 0, 1) : Qt.rgba(0.4, 0.4, 0.45, 1)
    palette.placeholderText: T.Palette.secondary(dark)
    palette.toolTipBase: dark ? Qt.rgba(0.16, 0.18, 0.25, 1) : Qt.rgba(1, 1, 0.96, 1)
    palette.toolTipText: T.Palette.primary(dark)

    // The command line may have added to the lifetime total while the window was in the back.
    onActiveChanged: if (active) model.refreshLifetimeSaved()

    RootView {
        id: rootView
        objectName: "rootView"
        anchors.fill: parent
        model: window.model
        pageDeferred: window.pageDeferred
    }
}
