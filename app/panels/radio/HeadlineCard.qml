import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.App

// One blog headline: its picture at 16:9, cropped to cover, and its title under it. The whole
// card answers a tap with the platform's ripple.
Item {
    id: card

    property string imageUrl
    property string title
    signal tapped()

    implicitHeight: surface.height + 20

    // A soft shadow under the card, drawn without effects so it costs nothing per frame.
    Rectangle {
        x: surface.x + 1
        y: surface.y + 4
        width: surface.width
        height: surface.height
        radius: surface.radius + 2
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    Rectangle {
        id: surface
        x: 10
        y: 10
        width: card.width - 20
        height: frame.height + titleLabel.height + 20
        radius: 8
        color: Theme.surfaceHigh
        clip: true

        Rectangle {
            id: frame
            width: parent.width
            height: Math.round(width / 1.7777777777777777)
            color: Theme.surface

            Image {
                id: picture
                objectName: "headlinePicture"
                anchors.fill: parent
                source: card.imageUrl
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                smooth: true
                sourceSize.width: Math.min(1280, Math.round(parent.width * 1.5))
                opacity: status === Image.Ready ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 300 } }
            }
        }

        Label {
            id: titleLabel
            objectName: "headlineTitle"
            anchors.top: frame.bottom
            anchors.topMargin: 10
            x: 10
            width: parent.width - 20
            text: card.title
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.family: Theme.textFamily
            font.pixelSize: 18
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            // The feed's text, of any length: a card as tall as a whole long title would make
            // the tap feedback (a square as wide as the card is tall) take gigabytes.
            maximumLineCount: 3
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }

        ItemDelegate {
            objectName: "headlineTap"
            anchors.fill: parent
            padding: 0
            Material.foreground: Theme.textPrimary
            Accessible.name: card.title
            onClicked: card.tapped()
        }
    }
}
