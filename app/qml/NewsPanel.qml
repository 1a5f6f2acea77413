import QtQuick
import Kestrune.App

// Not built yet: shows the loading indicator every panel shows while it loads.
PanelPlaceholder {
    required property MainScreen screen
    required property bool wide
}
