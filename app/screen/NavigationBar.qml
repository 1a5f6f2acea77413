import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kestrune.App

// The five navigation buttons, spread evenly: radio, last played, charts, news, exit. A black
// rail from top to bottom when vertical, a bar from left to right otherwise.
Rectangle {
    id: nav

    property MainScreen screen
    property bool vertical: true

    color: vertical ? Theme.rail : Theme.surface

    Rectangle {
        visible: !nav.vertical
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.divider
    }

    GridLayout {
        anchors.fill: parent
        anchors.topMargin: nav.vertical ? 8 : 0
        anchors.bottomMargin: nav.vertical ? 8 : 0
        flow: nav.vertical ? GridLayout.TopToBottom : GridLayout.LeftToRight
        rows: nav.vertical ? 5 : 1
        columns: nav.vertical ? 1 : 5
        rowSpacing: 0
        columnSpacing: 0

        Repeater {
            model: [
                { name: "radio", symbol: Theme.radio, label: qsTr("Radio"), panel: 0 },
                { name: "lastPlayed", symbol: Theme.lastPlayed, label: qsTr("Played"), panel: 1 },
                { name: "charts", symbol: Theme.charts, label: qsTr("Charts"), panel: 2 },
                { name: "news", symbol: Theme.news, label: qsTr("News"), panel: 3 },
                { name: "exit", symbol: Theme.exit, label: qsTr("Exit"), panel: -1, hint: "Ctrl+Q" }
            ]

            delegate: NavButton {
                required property var modelData
                objectName: modelData.name + "Button"
                Layout.fillWidth: true
                Layout.fillHeight: true
                symbol: modelData.symbol
                label: modelData.label
                hint: modelData.hint || ""
                showLabel: !nav.vertical
                selected: nav.screen !== null && modelData.panel === nav.screen.panelIndex
                onClicked: {
                    if (modelData.panel === 0)
                        nav.screen.returnToRadioPanel();
                    else if (modelData.panel > 0)
                        nav.screen.selectPanel(modelData.panel);
                    else
                        nav.screen.confirmExit();
                }
            }
        }
    }
}
