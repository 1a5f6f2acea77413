import QtQuick
import QtQuick.Controls
import Kestrune.Engine
import Kestrune.App

// The host's test UI: a dark page that shows what the host handed over.
Item {
    id: root

    property alias probe: probe
    property alias dialogField: dialogField

    // A dialog with a text field, as the module's own dialogs have.
    function openDialog() { dialog.open() }
    function closeDialog() { dialog.close() }

    HostProbe {
        id: probe
        onQuitAsked: Qt.quit()
    }

    Rectangle {
        anchors.fill: parent
        color: "#16181d"

        Column {
            anchors.centerIn: parent
            spacing: 16

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "kestrune host test UI"
                color: "#f5a623"
                font.pixelSize: 40
                font.bold: true
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "arguments: " + JSON.stringify(Engine.entryArguments)
                color: "#e8e8e8"
                font.pixelSize: 20
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "plug-ins: " + probe.plugins.join(", ")
                color: "#e8e8e8"
                font.pixelSize: 20
            }
            Repeater {
                model: probe.playerAnswers
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "player channel: " + modelData
                    color: "#8fd18f"
                    font.pixelSize: 20
                }
            }
            Repeater {
                model: probe.notifications
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "from the player: " + modelData
                    color: "#7fb8ff"
                    font.pixelSize: 20
                }
            }
            Repeater {
                model: probe.serviceHosts
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: modelData
                    color: "#9aa0a6"
                    font.pixelSize: 16
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "view " + root.width + " x " + root.height
                color: "#9aa0a6"
                font.pixelSize: 16
            }
        }
    }

    // A web view controller handed over by a test, drawn by a WebEngineView on top.
    Loader {
        anchors.fill: parent
        active: probe.webController !== null
        sourceComponent: WebPage {
            controller: probe.webController
        }
    }

    Popup {
        id: dialog
        modal: true
        focus: true
        anchors.centerIn: parent
        TextField {
            id: dialogField
            focus: true
            width: 240
        }
    }

    Component.onCompleted: probe.start()
}
