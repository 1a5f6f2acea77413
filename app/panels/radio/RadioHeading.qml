import QtQuick
import Kestrune.App

// The heading over the headlines: a box in the service's accent colour with the news heading,
// bold and centred, its size a share of the window's width, scaled down (never up) to fit.
Item {
    id: heading

    property string text
    property color color
    property color textColor
    property real pixelSize: 24
    property real margin: 30

    implicitHeight: box.height + 2 * margin

    Rectangle {
        id: box
        objectName: "headingBox"
        x: heading.margin
        y: heading.margin
        width: heading.width - 2 * heading.margin
        height: label.height + 16
        radius: 6
        color: heading.color

        Text {
            id: label
            objectName: "headingText"
            x: 8
            y: 8
            width: box.width - 16
            height: Math.ceil(heading.pixelSize * 1.3)
            text: heading.text
            color: heading.textColor
            font.family: Theme.textFamily
            font.weight: Font.Bold
            font.pixelSize: Math.max(1, heading.pixelSize)
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 1
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            maximumLineCount: 1
        }
    }
}
