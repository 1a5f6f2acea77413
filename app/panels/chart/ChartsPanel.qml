import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.App

// The charts panel: a turning ring while the chart loads, the error or "No data available"
// in the centre, else the list of songs (rows made as they scroll into view).
Item {
    id: panel

    required property bool wide
    readonly property alias chart: chart

    Chart {
        id: chart
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        running: chart.status === Chart.Running
        visible: running
        Material.accent: Theme.accent
    }

    PanelMessage {
        objectName: "panelMessage"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        text: chart.message
        failed: chart.status === Chart.Failed
    }

    ListView {
        id: list
        objectName: "songList"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 760)
        visible: chart.status === Chart.Completed && count > 0
        clip: true
        topMargin: 8
        bottomMargin: 8
        leftMargin: 8
        rightMargin: 8
        model: chart.songs
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        header: Label {
            width: list.width - 16
            leftPadding: 8
            topPadding: 12
            bottomPadding: 4
            text: qsTr("Top %1").arg(list.count)
            font.family: Theme.textFamily
            font.pixelSize: 22
            font.weight: Font.Bold
            color: Theme.textPrimary
        }

        delegate: SongRow {
            width: ListView.view.width - 16
            noteName: "songPosition"
            notePixelSize: 22
            noteWeight: Font.Bold
            noteColor: Theme.accent
            noteMinimumWidth: 32
        }
    }
}
