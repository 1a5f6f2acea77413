import QtQuick
import Kestrune.App

// A song's picture as a circle of `size` (50) on a round backdrop: the network image scaled to
// cover and clipped to the circle. The clipping is a ring of the card's colour laid over the
// square picture's corners, which every renderer draws (the software one included, where
// shader masks are not available); cardColor must therefore be the colour behind the circle.
// A picture that fails leaves the backdrop empty.
Item {
    id: picture

    property url source
    property color backdrop: "#d6d6db"
    property color cardColor: Theme.surfaceHigh
    property real size: 50
    readonly property alias status: image.status
    readonly property alias progress: image.progress

    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: picture.backdrop
    }

    Image {
        id: image
        objectName: "songPicture"
        anchors.fill: parent
        source: picture.source
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        smooth: true
        mipmap: true
        sourceSize.width: 2 * picture.size
        sourceSize.height: 2 * picture.size
        opacity: status === Image.Ready ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    }

    // The ring reaches just past the square's corners (radius times the square root of two)
    // and ends at the circle; it spills size * 0.21 + 1 beyond the square, which the card's
    // padding has to hold.
    Rectangle {
        readonly property real band: Math.ceil(picture.size * 0.2071) + 1
        anchors.centerIn: parent
        width: picture.size + 2 * band
        height: width
        radius: width / 2
        color: "transparent"
        border.width: band
        border.color: picture.cardColor
    }
}
