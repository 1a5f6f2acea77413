import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App

// One play: a card with the song's round picture, the title over the artist, and the time of
// day at the end. Until the panel has marked this list position, a ring turns in the
// picture's place while it waits and shows the fraction received while the bytes arrive; the
// first time the picture reports no load in progress (loaded, failed or no address) the
// position is marked, and a row built for it later shows the circle alone.
Item {
    id: row

    required property int index
    required property string time
    required property string artist
    required property string title
    required property url pictureUrl
    required property Last panelState

    // Read once, when the row is made: setting the mark redraws nothing by itself.
    readonly property bool circleOnly: panelState.isImageLoaded(index)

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

            Item {
                Layout.preferredWidth: 50
                Layout.preferredHeight: 50
                Layout.alignment: Qt.AlignVCenter

                ChartPicture {
                    id: picture
                    anchors.fill: parent
                    source: row.pictureUrl
                    backdrop: Qt.rgba(1, 1, 1, 0.08)
                    cardColor: card.color

                    onStatusChanged: {
                        if (status !== Image.Loading)
                            row.panelState.markImageLoaded(row.index);
                    }
                    Component.onCompleted: {
                        if (status !== Image.Loading)
                            row.panelState.markImageLoaded(row.index);
                    }

                    ChartProgressRing {
                        objectName: "pictureProgress"
                        anchors.centerIn: parent
                        width: 34
                        height: 34
                        visible: !row.circleOnly && picture.status === Image.Loading
                        progress: picture.progress
                    }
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
                objectName: "songTime"
                Layout.alignment: Qt.AlignVCenter
                horizontalAlignment: Text.AlignRight
                text: row.time
                textFormat: Text.PlainText // the service's text, never markup
                font.family: Theme.textFamily
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Theme.textMuted
            }
        }
    }
}
