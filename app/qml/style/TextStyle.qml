pragma Singleton
import QtQuick

// Pixel sizes of the named text styles.
QtObject {
    readonly property int caption2: 10
    readonly property int caption: 11
    readonly property int callout: 12
    readonly property int body: 13
    readonly property int headline: 13
    readonly property int title3: 15
    readonly property int title2: 17
}
