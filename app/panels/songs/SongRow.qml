import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App

// One song of a list: a card with its round picture, the title over the artist, and the note
// at the end (the chart position, or the time of the play), styled by the panel. While the
// picture loads a ring turns in its place and shows the fraction received, unless the panel
// says the circle stands alone. The first time the picture reports no load in progress
// (loaded, failed or no address) the row says so with pictureSettled.
Item {
    id: row

    required property int index
    required property string note
    required property string artist
    required property string title
    required property url pictureUrl

    property string noteName: "songNote"
    property int notePixelSize: 14
    property int noteWeight: Font.Medium
    property color noteColor: Theme.textMuted
    property real noteMinimumWidth: 0
    property color pictureBackdrop: "#d6d6db"
    property bool circleOnly: false

    signal pictureSettled()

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
                Layout.preferredWidth: picture.size
                Layout.preferredHeight: picture.size
                Layout.alignment: Qt.AlignVCenter

                SongPicture {
                    id: picture
                    anchors.fill: parent
                    source: row.pictureUrl
                    backdrop: row.pictureBackdrop
                    cardColor: card.color

                    onStatusChanged: {
                        if (status !== Image.Loading)
                            row.pictureSettled();
                    }
                    Component.onCompleted: {
                        if (status !== Image.Loading)
                            row.pictureSettled();
                    }

                    PictureProgressRing {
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
                objectName: row.noteName
                Layout.alignment: Qt.AlignVCenter
                Layout.minimumWidth: row.noteMinimumWidth
                horizontalAlignment: Text.AlignRight
                text: row.note
                textFormat: Text.PlainText // the service's text, never markup
                font.family: Theme.textFamily
                font.pixelSize: row.notePixelSize
                font.weight: row.noteWeight
                color: row.noteColor
            }
        }
    }
}
