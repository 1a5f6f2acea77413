import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.App

// The player bar: play/stop at the left end, the now-playing group in the middle, the
// speaker with the volume slider beside it at the right end.
Rectangle {
    id: bar

    property PlaybackController playback
    property VolumeControl volume
    property StreamDetails details
    property RecordingControl recording: null
    property bool wide: true
    readonly property int tileSize: wide ? 55 : 50

    implicitHeight: wide ? 88 : 76
    color: Theme.playerBar

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.divider
    }

    AbstractButton {
        id: playButton
        objectName: "playButton"
        width: 60
        height: 60
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        hoverEnabled: true
        onClicked: bar.playback.playerPlay()

        readonly property bool showsStop: bar.playback && bar.playback.playing
        readonly property bool reconnecting: bar.playback && bar.playback.reconnecting
        Accessible.name: reconnecting ? qsTr("Reconnecting") : showsStop ? qsTr("Stop") : qsTr("Play")
        ToolTip.text: reconnecting ? qsTr("Reconnecting… (Space stops)") : showsStop ? qsTr("Stop (Space)") : qsTr("Play (Space)")
        ToolTip.visible: hovered
        ToolTip.delay: 600

        background: Rectangle {
            radius: width / 2
            color: playButton.pressed ? Qt.rgba(1, 1, 1, 0.16) : playButton.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
        }
        contentItem: Item {
            Rectangle {
                anchors.centerIn: parent
                width: 50
                height: 50
                radius: 25
                color: "transparent"
                border.color: Theme.textPrimary
                border.width: 4
            }
            Icon {
                objectName: "playSymbol"
                anchors.centerIn: parent
                // The play triangle's weight sits left of its box; nudge it to look centred.
                anchors.horizontalCenterOffset: playButton.showsStop || playButton.reconnecting ? 0 : 1
                symbol: playButton.reconnecting ? Theme.reconnect : playButton.showsStop ? Theme.stop : Theme.play
                size: playButton.showsStop || playButton.reconnecting ? 30 : 36
            }
        }
    }

    // Middle: the album art alone in the tall layout; tile, a gap of 10, then title above
    // artist in the wide layout.
    Row {
        id: nowPlaying
        anchors.centerIn: parent
        spacing: 10

        // What plays (codec, bit rate, sample rate, channels) while the pointer rests on it.
        HoverHandler {
            id: nowPlayingHover
        }
        ToolTip {
            id: detailsTip
            objectName: "streamDetailsTip"
            parent: nowPlaying
            delay: 600
            text: bar.details ? bar.details.text : ""
            visible: nowPlayingHover.hovered && text !== ""
            contentItem: Text {
                text: detailsTip.text
                textFormat: Text.PlainText // never markup
                color: Theme.textPrimary
                font.pixelSize: 13
            }
        }

        AlbumArt {
            objectName: "albumArt"
            anchors.verticalCenter: parent.verticalCenter
            width: bar.tileSize
            height: bar.tileSize
            source: bar.playback ? bar.playback.albumArtUrl : ""
            key: bar.playback ? bar.playback.albumArtKey : 0
            placeholder: bar.playback ? bar.playback.placeholderImage : ""
        }

        Column {
            visible: bar.wide
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            readonly property real maxWidth: Math.max(0, bar.width - 2 * (16 + 60 + 24 + volumeSlider.width + (recordButton.visible ? recordButton.width + 4 : 0)) - bar.tileSize - 10)
            width: Math.min(maxWidth, Math.max(titleText.implicitWidth, artistText.implicitWidth))

            Text {

                font.family: Theme.textFamily
                id: titleText
                objectName: "songTitle"
                width: parent.width
                text: bar.playback ? bar.playback.title : ""
                textFormat: Text.PlainText // the service's text, never markup
                color: Theme.textPrimary
                font.pixelSize: 16
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                font.family: Theme.textFamily
                id: artistText
                objectName: "songArtist"
                width: parent.width
                text: bar.playback ? bar.playback.artist : ""
                textFormat: Text.PlainText // the service's text, never markup
                color: Theme.textSecondary
                font.pixelSize: 14
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    AbstractButton {
        id: speakerButton
        objectName: "speakerButton"
        width: 60
        height: 60
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        hoverEnabled: true
        onClicked: bar.playback.playerMute()

        readonly property bool showsMuted: bar.playback && bar.playback.muted
        Accessible.name: showsMuted ? qsTr("Sound on") : qsTr("Mute")
        ToolTip.text: showsMuted ? qsTr("Sound on (M)") : qsTr("Mute (M)")
        ToolTip.visible: hovered
        ToolTip.delay: 600

        background: Rectangle {
            radius: width / 2
            color: speakerButton.pressed ? Qt.rgba(1, 1, 1, 0.16) : speakerButton.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
        }
        WheelHandler {
            target: null
            enabled: bar.volume !== null
            onWheel: function(event) { bar.volume.wheel(event.angleDelta.y) }
        }
        contentItem: Icon {
            objectName: "speakerSymbol"
            symbol: speakerButton.showsMuted ? Theme.volumeOff : Theme.volumeOn
            size: 50
        }
    }

    AbstractButton {
        id: recordButton
        objectName: "recordButton"
        visible: bar.recording !== null
        width: 44
        height: 44
        anchors.right: volumeSlider.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        hoverEnabled: true
        onClicked: bar.recording.toggle()

        readonly property bool on: bar.recording !== null && bar.recording.recording
        Accessible.name: on ? qsTr("Stop recording") : qsTr("Record")
        ToolTip.text: on ? qsTr("Stop recording") : qsTr("Record each song to a file")
        ToolTip.visible: hovered
        ToolTip.delay: 600

        background: Rectangle {
            radius: width / 2
            color: recordButton.pressed ? Qt.rgba(1, 1, 1, 0.16) : recordButton.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
        }
        contentItem: Icon {
            objectName: "recordSymbol"
            symbol: Theme.record
            size: 28
            color: recordButton.on ? Theme.recording : Theme.textSecondary
        }
    }

    // 0-100 %, on the player's perceptual curve. The wheel works over it and over the speaker.
    Slider {
        id: volumeSlider
        objectName: "volumeSlider"
        visible: bar.volume !== null
        width: bar.wide ? 110 : 80
        anchors.right: speakerButton.left
        anchors.verticalCenter: parent.verticalCenter
        from: 0
        to: 1
        stepSize: 0.01
        focusPolicy: Qt.NoFocus // Up/Down and +/- are the window's keys
        value: bar.volume ? bar.volume.level : 1
        onMoved: bar.volume.level = value
        Accessible.name: qsTr("Volume")
        ToolTip.text: qsTr("Volume %1 % (Up/Down)").arg(Math.round(value * 100))
        ToolTip.visible: hovered || pressed
        ToolTip.delay: 600

        WheelHandler {
            objectName: "volumeWheel"
            target: null
            onWheel: function(event) { bar.volume.wheel(event.angleDelta.y) }
        }
    }
}
