import QtQuick
import Kestrune.App

// The main screen's keys: Space plays or stops, M mutes, Ctrl+Q asks to exit; while the
// station drawer is open, Up and Down move through its stations and Enter plays the marked
// one. A text field that has the focus keeps its own keys (a space or an M in the login
// dialog is typed, not acted on).
Item {
    id: keys

    property MainScreen screen
    property StationDrawer drawer

    Shortcut {
        sequence: "Space"
        enabled: keys.screen !== null
        onActivated: keys.screen.playerPlay()
    }
    Shortcut {
        sequence: "M"
        enabled: keys.screen !== null
        onActivated: keys.screen.playerMute()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        enabled: keys.screen !== null
        onActivated: keys.screen.confirmExit()
    }
    Shortcut {
        sequence: "Up"
        enabled: keys.drawer !== null && keys.drawer.opened
        onActivated: keys.drawer.moveMark(-1)
    }
    Shortcut {
        sequence: "Down"
        enabled: keys.drawer !== null && keys.drawer.opened
        onActivated: keys.drawer.moveMark(1)
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: keys.drawer !== null && keys.drawer.opened
        onActivated: keys.drawer.playMark()
    }
}
