import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.App

// A content panel that is not built yet shows what every panel shows while it loads: its
// loading indicator, centred.
Item {
    id: panel

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        running: panel.visible
        Material.accent: Theme.accent
    }
}
