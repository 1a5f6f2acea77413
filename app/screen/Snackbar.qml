import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kestrune.App

// A snack message at the bottom of the screen. It disappears by itself after 4 seconds; its
// "OK" action, when shown, hides it at once.
Popup {
    id: snackbar

    property string text
    property bool withAction: true
    // Space kept free below the message: the player bar and what lies under it.
    property real clearance: 24

    function show(message, action) {
        text = message;
        withAction = action;
        open();
        hideTimer.restart();
    }

    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: parent.height - height - clearance
    width: Math.min(560, parent.width - 32)
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    padding: 0

    background: Rectangle {
        color: "#2f2f36"
        radius: 8
        border.color: Theme.divider
    }

    contentItem: RowLayout {
        spacing: 8
        Label {
            objectName: "snackbarText"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            text: snackbar.text
            textFormat: Text.PlainText // the service's text, never markup
            wrapMode: Text.Wrap
            // The service's text may be of any length: a message, not a cover over the window.
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: 14
            color: Theme.textPrimary
        }
        Button {
            objectName: "snackbarAction"
            visible: snackbar.withAction
            Layout.rightMargin: 8
            text: "OK"
            flat: true
            Material.foreground: Theme.accent
            // The texts as written ("Yes", "No", "OK"), not the style's capitals.
            font.capitalization: Font.MixedCase
            onClicked: snackbar.close()
        }
    }

    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: snackbar.close()
    }
}
