import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kestrune.App

// The main screen: top bar, station drawer, navigation (a rail on the left while the window
// is wider than tall, a bar at the bottom otherwise), the current content panel, the player
// bar and, in the tall layout, the now-playing line. Everything shown comes from `screen`.
Page {
    id: view

    readonly property bool wide: width > height
    readonly property alias screen: screen

    background: Rectangle { color: Theme.window }

    MainScreen {
        id: screen
    }

    VolumeControl {
        id: volume
    }

    StreamDetails {
        id: streamDetails
        playback: screen.playback
    }

    RecordingControl {
        id: recording
        playback: screen.playback
    }

    // Each recorded song's cover, while recording.
    RecordingCover {
        playback: screen.playback
        recording: recording
    }

    SleepTimer {
        id: sleepTimer
        playback: screen.playback
        volume: volume
        recording: recording
    }

    // Media keys and the desktop's player controls, song notifications, sleep and wake.
    DesktopIntegration {
        playback: screen.playback
        volume: volume
        onQuitRequested: screen.exitConfirmed()
    }

    KeyboardShortcuts {
        screen: screen
        volume: volume
    }

    header: ToolBar {
        height: 56
        Material.background: Theme.surface
        Material.elevation: 0

        ToolButton {
            objectName: "drawerButton"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Icon { symbol: Theme.menu }
            ToolTip.text: qsTr("Stations")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: drawer.open()
        }

        ToolButton {
            objectName: "infoButton"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Icon { symbol: Theme.info }
            ToolTip.text: qsTr("About")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: screen.showAppVersion()
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.divider
        }
    }

    NavigationBar {
        id: rail
        objectName: "navigationRail"
        vertical: true
        screen: screen
        visible: view.wide
        width: 60
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }

    ColumnLayout {
        id: body
        spacing: 0
        anchors.left: view.wide ? rail.right : parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: view.wide ? parent.bottom : bottomBar.top

        Loader {
            id: panel
            objectName: "panelSlot"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: [radioPanel, lastPlayedPanel, chartsPanel, newsPanel][screen.panelIndex]
        }

        PlayerBar {
            objectName: "playerBar"
            Layout.fillWidth: true
            playback: screen.playback
            volume: volume
            details: streamDetails
            recording: recording
            wide: view.wide
        }

        Label {
            objectName: "nowPlayingLine"
            visible: !view.wide
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            leftPadding: 16
            rightPadding: 16
            text: screen.playback.artist !== "" && screen.playback.title !== ""
                  ? screen.playback.artist + " - " + screen.playback.title : ""
            textFormat: Text.PlainText // the service's text, never markup
            color: Theme.textPrimary
            font.pixelSize: 16
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            background: Rectangle { color: Theme.playerBar }
        }
    }

    NavigationBar {
        id: bottomBar
        objectName: "navigationBar"
        vertical: false
        screen: screen
        visible: !view.wide
        height: view.wide ? 0 : 64
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    // The four content panels. Only the shown one exists: a panel is created anew each time
    // it is selected and loses its own state when it is left. Each view gets what it reads
    // (the radio panel the station catalogue) and whether the wide layout is in force.
    Component {
        id: radioPanel
        RadioPanel { objectName: "radioPanel"; catalogue: view.screen.catalogue; wide: view.wide }
    }
    Component {
        id: lastPlayedPanel
        LastPlayedPanel { objectName: "lastPlayedPanel"; catalogue: view.screen.catalogue; wide: view.wide }
    }
    Component {
        id: chartsPanel
        ChartsPanel { objectName: "chartsPanel"; wide: view.wide }
    }
    Component {
        id: newsPanel
        NewsPanel { objectName: "newsPanel"; wide: view.wide }
    }

    StationDrawer {
        id: drawer
        objectName: "stationDrawer"
        catalogue: screen.catalogue
        playback: screen.playback
        account: screen.account
        width: 250
        height: view.Window.height
        onExitRequested: screen.confirmExit()
        onSettingsRequested: settingsDialog.createObject(view, { objectName: "settingsDialog", sleepTimer: sleepTimer, recording: recording }).open()
    }

    Snackbar {
        id: snackbar
        objectName: "snackbar"
        // Above the player bar, which keeps showing what plays.
        clearance: view.height - panel.height + 12
    }

    Component {
        id: messageDialog
        MessageDialog {}
    }

    Component {
        id: loginDialog
        LoginDialog {}
    }

    Component {
        id: settingsDialog
        SettingsDialog {}
    }

    function openDialog(name, title, text, buttons, onChosen) {
        const dialog = messageDialog.createObject(view, {
            objectName: name, title: title, message: text, buttons: buttons
        });
        dialog.chosen.connect(function(button) {
            if (onChosen)
                onChosen(button);
        });
        dialog.open();
        return dialog;
    }

    Connections {
        target: screen

        function onAlertRequested(title, text) {
            view.openDialog("alertDialog", title, text, ["OK"], null);
        }
        function onConfirmExitRequested() {
            view.openDialog("exitDialog", "Exit App", "Do you wish to exit?", ["Yes", "No"], function(button) {
                if (button === "Yes")
                    screen.exitConfirmed();
            });
        }
        function onNoInternetDialogRequested() {
            view.openDialog("noInternetDialog", "No Internet Connection",
                            "No internet connection available. It is okay to close the app.", ["OK"],
                            function() { screen.noInternetAcknowledged(); });
        }
        function onLoginDialogRequested(user, password) {
            const dialog = loginDialog.createObject(view, {
                objectName: "loginDialog", user: user, password: password
            });
            dialog.loginEntered.connect(function(user, password) { screen.account.loginAccepted(user, password); });
            dialog.open();
        }
        function onToastRequested(text, withAction) {
            snackbar.show(text, withAction);
        }
        function onDrawerOpenRequested() {
            // Right after the next frame, so the list that just arrived is laid out first.
            Qt.callLater(drawer.open);
        }
        function onDrawerCloseRequested() {
            drawer.close();
        }
    }
}
