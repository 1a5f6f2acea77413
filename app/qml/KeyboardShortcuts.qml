import QtQuick
import Kestrune.App

// The main screen's keys: Space plays or stops, M mutes, Ctrl+Q asks to exit. While a modal
// popup is open only its own keys work (the station drawer has Up, Down and Enter). A text
// field that has the focus keeps its own keys (a space or an M in the login dialog is typed,
// not acted on).
Item {
    id: keys

    property MainScreen screen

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
}
