import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.App

// The last-played panel: the current station's history, newest play first (rows made as they
// scroll into view). While it loads the panel is dimmed with a turning ring; an error or "No
// data available" stands in the centre. The history path is the one the station catalogue holds
// when the panel is made; selecting another station later does not refresh this panel.
Item {
    id: panel

    required property StationCatalogue catalogue
    required property bool wide
    readonly property alias last: last

    Last {
        id: last
        historyPath: panel.catalogue.historyPath
    }

    PanelMessage {
        objectName: "panelMessage"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        text: last.message
        failed: last.status === Last.Failed
    }

    ListView {
        id: list
        objectName: "songList"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 760)
        visible: last.status === Last.Completed && count > 0
        clip: true
        topMargin: 8
        bottomMargin: 8
        leftMargin: 8
        rightMargin: 8
        model: last.songs
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        header: Label {
            width: list.width - 16
            leftPadding: 8
            topPadding: 12
            bottomPadding: 4
            text: qsTr("Recently played")
            font.family: Theme.textFamily
            font.pixelSize: 22
            font.weight: Font.Bold
            color: Theme.textPrimary
        }

        // Until the panel has marked a list position, a ring turns in the picture's place; the
        // position is marked the first time its picture settles, and a row built for it later
        // (the mark is read once, when the row is made) shows the circle alone.
        delegate: SongRow {
            width: ListView.view.width - 16
            noteName: "songTime"
            pictureBackdrop: Qt.rgba(1, 1, 1, 0.08)
            circleOnly: last.isImageLoaded(index)
            onPictureSettled: last.markImageLoaded(index)
        }
    }

    Rectangle {
        objectName: "loadingScrim"
        anchors.fill: parent
        visible: last.status === Last.Running
        color: Qt.rgba(0, 0, 0, 0.5)

        BusyIndicator {
            objectName: "loadingIndicator"
            anchors.centerIn: parent
            running: parent.visible
            Material.accent: Theme.accent
        }
    }
}
