pragma Singleton
import QtQuick

// The colour set of the application. Fixed colours first; the scheme-dependent ones take isDark.
QtObject {
    readonly property color blue: Qt.rgba(0.38, 0.45, 1.0, 1)
    readonly property color green: Qt.rgba(0.36, 0.92, 0.62, 1)

    readonly property color bgDarkStart: Qt.rgba(0.07, 0.09, 0.16, 1)
    readonly property color bgDarkEnd: Qt.rgba(0.05, 0.12, 0.14, 1)
    readonly property color bgLightStart: Qt.rgba(0.93, 0.95, 0.99, 1)
    readonly property color bgLightEnd: Qt.rgba(0.90, 0.97, 0.96, 1)

    function bgStart(dark) { return dark ? bgDarkStart : bgLightStart }
    function bgEnd(dark) { return dark ? bgDarkEnd : bgLightEnd }

    // The system orange of each scheme.
    function orange(dark) { return dark ? Qt.rgba(1.0, 0.62, 0.04, 1) : Qt.rgba(0.93, 0.52, 0.0, 1) }

    // The accents as text: the same hues, shaded so that they read at 4.5:1 on either end of
    // the background (lighter on dark, darker on light). The orange is mostly small caption text,
    // whose smoothed strokes fall short of the colour itself, so it is shaded further.
    function greenText(dark) { return dark ? green : Qt.rgba(0.18, 0.46, 0.31, 1) }
    function blueText(dark) { return dark ? Qt.rgba(0.50, 0.57, 1.0, 1) : Qt.rgba(0.30, 0.36, 0.80, 1) }
    function orangeText(dark) { return dark ? orange(true) : Qt.rgba(0.55, 0.28, 0.0, 1) }

    // Main and de-emphasised text.
    function primary(dark) { return dark ? Qt.rgba(1, 1, 1, 0.88) : Qt.rgba(0, 0, 0, 0.85) }
    function secondary(dark) { return dark ? Qt.rgba(1, 1, 1, 0.58) : Qt.rgba(0, 0, 0, 0.60) }

    // The primary colour at a given opacity, for fills and tracks.
    function primaryAt(dark, alpha) { return dark ? Qt.rgba(1, 1, 1, alpha) : Qt.rgba(0, 0, 0, alpha) }

    // The fill of a button or stepper at rest (0), under the pointer (1) and pressed (2).
    function controlFill(dark, level) { return primaryAt(dark, [0.07, 0.12, 0.18][level]) }

    // The capsule of the clean button, from its leading to its trailing edge; its text is white.
    readonly property color cleanStart: Qt.rgba(0.30, 0.40, 1.0, 1)
    readonly property color cleanEnd: Qt.rgba(0.42, 0.35, 0.95, 1)

    // Separator lines, before the opacity each divider is drawn at.
    function separator(dark) { return dark ? Qt.rgba(1, 1, 1, 0.45) : Qt.rgba(0, 0, 0, 0.4) }
}
