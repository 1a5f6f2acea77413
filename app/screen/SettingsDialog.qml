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

    // The running sleep timer (set by the view that opens the dialog); its row is left out
    // without one.
    property SleepTimer sleepTimer: null
    // Recording's settings (set by the view that opens the dialog); left out without one.
    property RecordingControl recording: null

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

        RowLayout {
            visible: dialog.sleepTimer !== null
            Layout.fillWidth: true
            Layout.topMargin: 10
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: "Sleep timer"
                    font.pixelSize: 16
                    color: Theme.textPrimary
                }
                Label {
                    Layout.fillWidth: true
                    text: "Fade out over 10 seconds, then stop."
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.textSecondary
                }
            }

            ComboBox {
                id: sleepChoice
                objectName: "sleepTimerChoice"
                Layout.preferredWidth: 170
                textRole: "text"
                valueRole: "minutes"
                model: [
                    { text: "Off", minutes: 0 }, { text: "15 minutes", minutes: 15 },
                    { text: "30 minutes", minutes: 30 }, { text: "45 minutes", minutes: 45 },
                    { text: "60 minutes", minutes: 60 }, { text: "90 minutes", minutes: 90 },
                    { text: "End of this song", minutes: -1 }
                ]
                currentIndex: dialog.sleepTimer ? indexOfValue(dialog.sleepTimer.choice) : 0
                onActivated: dialog.sleepTimer.choose(currentValue)
            }
        }

        ColumnLayout {
            visible: dialog.recording !== null
            Layout.fillWidth: true
            Layout.topMargin: 10
            spacing: 2
            Label {
                text: "Recordings"
                font.pixelSize: 16
                color: Theme.textPrimary
            }
            // Each station's songs go to a folder of its name inside this one.
            TextField {
                objectName: "recordFolderField"
                Layout.fillWidth: true
                text: dialog.recording ? dialog.recording.folder : ""
                selectByMouse: true
                onEditingFinished: dialog.recording.folder = text
            }
            CheckBox {
                objectName: "recordDropPartialBox"
                leftPadding: 0
                text: "Drop the first and last songs (partial)"
                checked: dialog.recording ? dialog.recording.dropPartial : false
                onToggled: dialog.recording.dropPartial = checked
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
