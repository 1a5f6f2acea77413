import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.App

// One entry of the station drawer: a symbol and a one-line label.
ItemDelegate {
    id: entry

    property string symbol
    property bool current: false

    height: 48
    leftPadding: 20
    rightPadding: 16

    contentItem: Row {
        spacing: 18

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: entry.symbol
            size: 22
            color: entry.current ? Theme.accent : Theme.textSecondary
        }
        Text {
            font.family: Theme.textFamily
            anchors.verticalCenter: parent.verticalCenter
            width: entry.availableWidth - 40
            text: entry.text
            textFormat: Text.PlainText // the service's text, never markup
            font.pixelSize: 15
            font.weight: entry.current ? Font.DemiBold : Font.Normal
            color: entry.current ? Theme.accent : Theme.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    background: Rectangle {
        color: entry.current ? Theme.accentSoft
                             : entry.highlighted ? Qt.rgba(1, 1, 1, 0.10)
                             : entry.pressed ? Qt.rgba(1, 1, 1, 0.12)
                             : entry.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
    }
}
