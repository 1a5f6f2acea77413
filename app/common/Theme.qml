pragma Singleton
import QtQuick

// Colours, sizes and symbols shared by the main screen's views.
QtObject {
    readonly property color window: "#101014"
    readonly property color surface: "#18181d"
    readonly property color surfaceHigh: "#232329"
    readonly property color rail: "#000000"
    readonly property color accent: "#ff7a45"
    readonly property color accentSoft: Qt.rgba(1.0, 0.478, 0.271, 0.18)
    readonly property color recording: "#e53935" // the record button while it records
    readonly property color textPrimary: "#ffffff"
    readonly property color textSecondary: Qt.rgba(1, 1, 1, 0.7)
    readonly property color textMuted: Qt.rgba(1, 1, 1, 0.45)
    readonly property color divider: Qt.rgba(1, 1, 1, 0.10)
    readonly property color playerBar: Qt.rgba(0.05, 0.05, 0.07, 0.5)

    readonly property color scrim: Qt.rgba(0, 0, 0, 0.55)
    // Roboto where the desktop has it (Debian: fonts-roboto-unhinted), else the default.
    readonly property string textFamily: "Roboto"

    // Material Icons: on Linux the system's font, which fontconfig finds by this family name
    // (Debian: fonts-material-design-icons-iconfont); elsewhere the module's own copy.
    readonly property FontLoader iconFont: FontLoader {
        source: Qt.platform.os === "linux" ? "" : "assets/MaterialIcons-Regular.ttf"
    }
    readonly property string iconFamily: "Material Icons"

    // Code points of the symbol font.
    readonly property string menu: "\ue5d2"
    readonly property string info: "\ue88f"
    readonly property string radio: "\ue03e"
    readonly property string lastPlayed: "\uea9b"
    readonly property string charts: "\ue26b"
    readonly property string news: "\uef42"
    readonly property string exit: "\ue879"
    readonly property string play: "\ue037"
    readonly property string stop: "\ue047"
    readonly property string volumeOn: "\ue050"
    readonly property string volumeOff: "\ue04f"
    readonly property string hourglass: "\ue88b"
    readonly property string login: "\uea77"
    readonly property string logout: "\ue9ba"
    readonly property string equalizer: "\ue01d"
    readonly property string musicNote: "\ue405"
    readonly property string reconnect: "\ue863"
    readonly property string settings: "\ue8b8"
    readonly property string record: "\ue061" // fiber_manual_record
}
