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
        objectName: "songCard"
        anchors.fill: parent
        anchors.margins: 8
        implicitHeight: 76
        radius: 14
        // A click on a row does nothing, so the row does not answer the pointer either.
        color: Theme.surfaceHigh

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
                    textFormat: Text.PlainText // the service's text, never markup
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
                    textFormat: Text.PlainText // the service's text, never markup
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
                textFormat: Text.PlainText // the service's text, never markup
                font.family: Theme.textFamily
                font.pixelSize: 22
                font.weight: Font.Bold
                color: Theme.accent
            }
        }
    }
}
