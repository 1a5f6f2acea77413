import QtQuick
import Kestrune.App

// The main screen's keys: Space plays or stops, M mutes, Ctrl+Q asks to exit. The drawer
// handles Up, Down and Enter itself while it is open. A text field that has the focus keeps
// its own keys (a space in the login dialog is typed, not played).
Item {
    property MainScreen screen

    Shortcut {
        sequence: "Space"
        enabled: parent.screen !== null
        onActivated: parent.screen.playerPlay()
    }
    Shortcut {
        sequence: "M"
        enabled: parent.screen !== null
        onActivated: parent.screen.playerMute()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        enabled: parent.screen !== null
        onActivated: parent.screen.confirmExit()
    }
}
