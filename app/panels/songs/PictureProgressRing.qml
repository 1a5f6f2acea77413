import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Shapes
import Kestrune.App

// A picture's loading ring: the fraction received as an arc over a faint track, or a turning
// ring while no fraction is known (progress 0: no bytes yet, or no total size given).
Item {
    id: ring

    property real progress: 0
    property color color: Theme.accent
    property real thickness: 3
    readonly property bool determinate: progress > 0

    implicitWidth: 32
    implicitHeight: 32

    Shape {
        anchors.fill: parent
        visible: ring.determinate

        ShapePath {
            fillColor: "transparent"
            strokeColor: Qt.rgba(1, 1, 1, 0.18)
            strokeWidth: ring.thickness
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: (ring.width - ring.thickness) / 2
                radiusY: (ring.height - ring.thickness) / 2
                startAngle: 0
                sweepAngle: 360
            }
        }
        ShapePath {
            fillColor: "transparent"
            strokeColor: ring.color
            strokeWidth: ring.thickness
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: (ring.width - ring.thickness) / 2
                radiusY: (ring.height - ring.thickness) / 2
                startAngle: -90
                sweepAngle: 360 * Math.min(1, ring.progress)
            }
        }
    }

    BusyIndicator {
        anchors.fill: parent
        padding: 0
        visible: !ring.determinate
        running: visible
        Material.accent: ring.color
    }
}
