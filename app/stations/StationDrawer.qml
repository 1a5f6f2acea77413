import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.App

// The navigation drawer: the black header with logo, "Stations" and the greeting, the
// Login/Logout entry, one entry per station in catalogue order, a divider and "Exit". The
// whole list scrolls when it is taller than the window.
Drawer {
    id: drawer

    property StationCatalogue catalogue
    property PlaybackController playback
    property VipAccount account
    // The "Settings" entry was chosen; the main screen's view opens the dialog.
    signal settingsRequested()
    // The "Exit" entry was chosen; the main screen asks for the confirmation.
    signal exitRequested()

    // Up and Down move a mark through the stations while the drawer is open; Enter plays the
    // marked one. The drawer takes
    // no keyboard focus for it, so a dialog opened from it keeps the keys.
    function moveMark(step) {
        if (list.count === 0)
            return;
        if (!list.keyboardUsed) {
            // The first press only shows the mark: on the playing station, else at the end
            // the key points from.
            list.keyboardUsed = true;
            const playing = list.rowOfCurrentStation();
            list.currentIndex = playing >= 0 ? playing : (step > 0 ? 0 : list.count - 1);
        } else {
            list.currentIndex = Math.max(0, Math.min(list.count - 1, list.currentIndex + step));
        }
        list.positionViewAtIndex(list.currentIndex, ListView.Contain);
    }
    function playMark() {
        if (list.keyboardUsed && list.currentIndex >= 0)
            drawer.playback.stationSelect(list.currentIndex);
    }

    onOpened: list.keyboardUsed = false

    edge: Qt.LeftEdge
    padding: 0
    Overlay.modal: Rectangle { color: Theme.scrim }
    // Our own panel colour: the style's elevated panel is not drawn by every renderer.
    background: Rectangle {
        color: Theme.surface
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.divider
        }
    }

    ListView {
        id: list
        objectName: "stationList"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: drawer.catalogue ? drawer.catalogue.stations : null
        ScrollIndicator.vertical: ScrollIndicator {}
        // The mark shows only once the keys are used: opened by the mouse, the drawer looks
        // as it always did.
        property bool keyboardUsed: false
        highlightFollowsCurrentItem: false

        // Inside the drawer: while a modal popup is open, only its own shortcuts are matched.
        Shortcut {
            sequence: "Up"
            enabled: drawer.opened
            onActivated: drawer.moveMark(-1)
        }
        Shortcut {
            sequence: "Down"
            enabled: drawer.opened
            onActivated: drawer.moveMark(1)
        }
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: drawer.opened
            onActivated: drawer.playMark()
        }

        function rowOfCurrentStation() {
            for (let row = 0; row < count; ++row) {
                const entry = itemAtIndex(row);
                if (entry && entry.current)
                    return row;
            }
            return -1;
        }

        header: Column {
            width: list.width

            Rectangle {
                width: parent.width
                height: headerColumn.implicitHeight + 40
                color: "black"

                Column {
                    id: headerColumn
                    x: 20
                    y: 24
                    width: parent.width - 40
                    spacing: 12

                    Row {
                        spacing: 14
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 44
                            height: 44
                            source: "assets/orv.png"
                            sourceSize.width: 88
                            sourceSize.height: 88
                            smooth: true
                            mipmap: true
                        }
                        Text {
                            font.family: Theme.textFamily
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Stations"
                            color: "white"
                            font.pixelSize: 24
                        }
                    }

                    Text {

                        font.family: Theme.textFamily
                        objectName: "welcomeText"
                        visible: drawer.account !== null && drawer.account.vipUser !== null
                        width: parent.width
                        text: visible ? "Welcome " + drawer.account.vipUser : ""
                        textFormat: Text.PlainText // the service's text, never markup
                        color: "white"
                        font.pixelSize: 18
                        elide: Text.ElideRight
                    }
                }
            }

            DrawerEntry {
                objectName: "loginEntry"
                width: parent.width
                readonly property bool loggedIn: drawer.account !== null && drawer.account.vipUser !== null
                text: loggedIn ? "Logout" : "Login"
                symbol: loggedIn ? Theme.logout : Theme.login
                onClicked: drawer.account.loginLogout()
            }
        }

        delegate: DrawerEntry {
            required property int index
            required property string name
            required property var stationId
            objectName: "stationEntry" + index
            width: list.width
            text: name
            current: drawer.catalogue !== null && stationId === drawer.catalogue.currentStationId
            highlighted: ListView.isCurrentItem && list.keyboardUsed
            symbol: current && drawer.playback !== null && drawer.playback.playing ? Theme.equalizer : Theme.radio
            onClicked: drawer.playback.stationSelect(index)
        }

        footer: Column {
            width: list.width

            Rectangle {
                width: parent.width
                height: 17
                color: "transparent"
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: Theme.divider
                }
            }

            DrawerEntry {
                objectName: "settingsEntry"
                width: parent.width
                text: "Settings"
                symbol: Theme.settings
                onClicked: {
                    drawer.close();
                    drawer.settingsRequested();
                }
            }

            DrawerEntry {
                objectName: "exitEntry"
                width: parent.width
                text: "Exit"
                symbol: Theme.exit
                onClicked: drawer.exitRequested()
            }
        }
    }
}
