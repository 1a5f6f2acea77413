import QtQuick
import QtQuick.Controls
import Kestrune.App

// What a content panel shows in its centre instead of its list: a symbol over the text, a
// warning for a failed fetch and a music note for an empty one.
Column {
    id: message

    property string text
    property bool failed: false

    spacing: 14
    visible: text !== ""

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        symbol: message.failed ? "\ue001" : Theme.musicNote
        size: 44
        color: message.failed ? Theme.accent : Theme.textMuted
    }

    Label {
        width: message.width
        text: message.text
        textFormat: Text.PlainText // quotes the service's keys and values, never markup
        wrapMode: Text.Wrap
        // A quoted value may be of any length: the message is read from its start, in the panel.
        maximumLineCount: 8
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        font.family: Theme.textFamily
        font.pixelSize: 16
        color: Theme.textSecondary
    }
}
