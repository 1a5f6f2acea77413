import QtQuick
import Kestrune.App

// The entry of the UI module: `main` prepares the window, then the application is shown.
Item {
    id: root

    AppEntry {
        id: entry
    }

    Loader {
        anchors.fill: parent
        active: entry.started
        sourceComponent: MyApp {}
    }
}
