import QtQuick

// One symbol of the symbol font, drawn size by size pixels.
Text {
    property string symbol
    property real size: 24

    text: symbol
    width: size
    height: size
    font.family: Theme.iconFamily
    font.pixelSize: size
    color: Theme.textPrimary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
