import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App

// One song of the chart: a card with its round picture (a ring with the fraction received
// while the picture loads), the title over the artist, and the chart position at the end.
Item {
    id: row

    required property int index
    required property string position
    required property string artist
    required property string title
    required property url pictureUrl

    implicitHeight: card.implicitHeight + 16

    Rectangle {
        id: card
        anchors.fill: parent
        anchors.margins: 8
        implicitHeight: 76
        radius: 14
        color: hover.hovered ? Qt.lighter(Theme.surfaceHigh, 1.25) : Theme.surfaceHigh
        Behavior on color { ColorAnimation { duration: 120 } }

        HoverHandler { id: hover }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 18
            spacing: 14

            ChartPicture {
                id: picture
                Layout.alignment: Qt.AlignVCenter
                source: row.pictureUrl
                cardColor: card.color

                ChartProgressRing {
                    objectName: "pictureProgress"
                    anchors.centerIn: parent
                    width: 34
                    height: 34
                    visible: picture.status === Image.Loading
                    progress: picture.progress
                    color: Theme.accent
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                Label {
                    objectName: "songTitle"
                    Layout.fillWidth: true
                    text: row.title
                    font.family: Theme.textFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Label {
                    objectName: "songArtist"
                    Layout.fillWidth: true
                    text: row.artist
                    font.family: Theme.textFamily
                    font.pixelSize: 14
                    color: Theme.textSecondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            Label {
                objectName: "songPosition"
                Layout.alignment: Qt.AlignVCenter
                Layout.minimumWidth: 32
                horizontalAlignment: Text.AlignRight
                text: row.position
                font.family: Theme.textFamily
                font.pixelSize: 22
                font.weight: Font.Bold
                color: Theme.accent
            }
        }
    }
}
