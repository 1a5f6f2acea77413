import QtQuick
import Kestrune.App

// The main screen's keys: Space plays or stops, M mutes, Up/Down and +/- change the volume,
// Ctrl+Q asks to exit. While a modal
// popup is open only its own keys work (the station drawer has Up, Down and Enter). A text
// field that has the focus keeps its own keys (a space or an M in the login dialog is typed,
// not acted on).
Item {
    id: keys

    property MainScreen screen
    property VolumeControl volume

    // Whether the keyboard focus is inside the news page. The web engine claims only the keys
    // of a text field before the window's shortcuts see them; on the rest of the page Space
    // scrolls it, so there it is the page's. The focused item may be one of the view's own
    // children.
    readonly property bool inNewsPage: {
        for (let item = Window.activeFocusItem; item; item = item.parent) {
            if (item.objectName === "newsPageView")
                return true;
        }
        return false;
    }

    Shortcut {
        sequence: "Space"
        enabled: keys.screen !== null && !keys.inNewsPage
        onActivated: keys.screen.playback.playerPlay()
    }
    Shortcut {
        sequence: "M"
        enabled: keys.screen !== null
        onActivated: keys.screen.playback.playerMute()
    }
    Shortcut {
        sequences: ["Up", "+", "="]
        enabled: keys.volume !== null && !keys.inNewsPage
        onActivated: keys.volume.step(1)
    }
    Shortcut {
        sequences: ["Down", "-"]
        enabled: keys.volume !== null && !keys.inNewsPage
        onActivated: keys.volume.step(-1)
    }
    Shortcut {
        sequence: "Ctrl+Q"
        enabled: keys.screen !== null
        onActivated: keys.screen.confirmExit()
    }
}
