import QtQuick
import Kestrune.App

// The album-art tile: the placeholder first, then the image from `source` fades in, cropped
// to fill. An image that cannot be loaded (an empty address included) leaves a black tile
// with a white hourglass. A new `key` starts the sequence over, even for the same address.
// While the window is not seen a new image waits and a fade stands still, until it is seen.
Item {
    id: tile

    property string source
    property int key
    property string placeholder
    readonly property bool failed: source === "" || art.status === Image.Error
    readonly property alias status: art.status

    clip: true

    property bool restartWaits: false

    WindowSight {
        id: sight
        window: tile.Window.window
        onSeenChanged: {
            if (fadeIn.running)
                fadeIn.paused = !seen;
            if (seen && tile.restartWaits)
                tile.restart();
        }
    }

    Image {
        anchors.fill: parent
        source: tile.placeholder
        fillMode: Image.Stretch
        visible: !tile.failed
    }

    Image {
        id: art
        objectName: "albumArtImage"
        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        smooth: true
        mipmap: true
        sourceSize.width: 2 * tile.width
        sourceSize.height: 2 * tile.height
        opacity: 0
        // Without a GPU each frame of the fade would scale the picture down again on the CPU
        // (it is loaded at twice the tile for the GPU's mipmaps); as a layer it is scaled once
        // and then only blended, which looks the same.
        layer.enabled: fadeIn.running && GraphicsInfo.api === GraphicsInfo.Software

        onStatusChanged: {
            if (status === Image.Ready) {
                fadeIn.restart();
                if (!sight.seen)
                    fadeIn.pause();
            }
        }

        NumberAnimation on opacity {
            id: fadeIn
            running: false
            from: 0
            to: 1
            duration: 450
            easing.type: Easing.OutCubic
        }
    }

    Rectangle {
        objectName: "albumArtFailure"
        anchors.fill: parent
        visible: tile.failed
        color: "black"

        Icon {
            anchors.centerIn: parent
            symbol: Theme.hourglass
            size: tile.width
        }
    }

    function restart() {
        restartWaits = !sight.seen;
        if (restartWaits)
            return;
        fadeIn.stop();
        art.opacity = 0;
        art.source = "";
        art.source = tile.source;
    }

    onKeyChanged: restart()
    onSourceChanged: restart()
}
