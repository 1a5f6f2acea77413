import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kestrune.App

// The "Settings" dialog of the drawer: the listener's two switches, each stored as soon as it
// is flipped. It destroys itself once closed.
Dialog {
    id: dialog

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 48 : 440)
    modal: true
    focus: true
    title: "Settings"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 12
    Overlay.modal: Rectangle { color: Theme.scrim }

    AppSettings {
        id: settings
    }

    background: Rectangle {
        color: Theme.surfaceHigh
        radius: 12
        border.color: Theme.divider
    }

    header: Label {
        objectName: "dialogTitle"
        text: dialog.title
        topPadding: 24
        leftPadding: 24
        rightPadding: 24
        font.pixelSize: 20
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }

    contentItem: ColumnLayout {
        spacing: 4

        Repeater {
            model: [
                { name: "reconnectSwitch", key: "reconnect", label: "Reconnect automatically",
                  detail: "When the stream drops or the computer wakes up, try again until the station plays." },
                { name: "notificationSwitch", key: "songNotifications", label: "Song notifications",
                  detail: "Show the new song with its cover while the window is hidden or in the background." }
            ]

            delegate: ItemDelegate {
                id: row
                required property var modelData
                Layout.fillWidth: true
                leftPadding: 0
                rightPadding: 0
                topPadding: 10
                bottomPadding: 10
                background: null
                // A tap on the text flips the switch as a tap on the switch does.
                onClicked: {
                    toggle.toggle();
                    toggle.toggled();
                }

                contentItem: RowLayout {
                    spacing: 16

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: row.modelData.label
                            font.pixelSize: 16
                            color: Theme.textPrimary
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.modelData.detail
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: Theme.textSecondary
                        }
                    }

                    Switch {
                        id: toggle
                        objectName: row.modelData.name
                        Material.accent: Theme.accent
                        checked: settings[row.modelData.key]
                        onToggled: settings[row.modelData.key] = checked
                    }
                }
            }
        }
    }

    footer: RowLayout {
        Item { Layout.fillWidth: true }
        Button {
            objectName: "dialogButton_Close"
            Layout.bottomMargin: 12
            Layout.rightMargin: 16
            text: "Close"
            flat: true
            Material.foreground: Theme.accent
            font.capitalization: Font.MixedCase
            onClicked: dialog.close()
        }
    }

    onClosed: destroy()
}
