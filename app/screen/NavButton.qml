import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.App

// One navigation button: its symbol in a pill that lights up while its panel is shown, and
// in the bottom bar a short label below.
AbstractButton {
    id: button

    property string symbol
    property string label
    property bool showLabel: false
    property bool selected: false
    // A keyboard shortcut, shown in the tooltip.
    property string hint

    hoverEnabled: true
    Accessible.name: label
    ToolTip.text: hint !== "" ? label + " (" + hint + ")" : label
    ToolTip.visible: hovered && (!showLabel || hint !== "")
    ToolTip.delay: 600

    contentItem: Item {
        Rectangle {
            id: pill
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: button.showLabel ? -9 : 0
            width: 48
            height: 32
            radius: 16
            color: button.selected ? Theme.accentSoft
                                   : button.pressed ? Qt.rgba(1, 1, 1, 0.14)
                                   : button.hovered ? Qt.rgba(1, 1, 1, 0.07) : "transparent"
            Behavior on color { ColorAnimation { duration: 150 } }

            Icon {
                anchors.centerIn: parent
                symbol: button.symbol
                size: 24
                color: button.selected ? Theme.accent : Theme.textPrimary
            }
        }

        Text {

            font.family: Theme.textFamily
            visible: button.showLabel
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: pill.bottom
            anchors.topMargin: 3
            text: button.label
            font.pixelSize: 12
            font.weight: button.selected ? Font.DemiBold : Font.Normal
            color: button.selected ? Theme.accent : Theme.textSecondary
        }
    }
}
