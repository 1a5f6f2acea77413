import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kestrune.App

// A modal message with a title, a text and its buttons in the given order. Pressing a button
// closes it and reports the button; a click outside closes it without a choice. It destroys
// itself once closed.
Dialog {
    id: dialog

    property string message
    property var buttons: ["OK"]
    signal chosen(string button)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 48 : 400)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 20
    Overlay.modal: Rectangle { color: Theme.scrim }

    // Drawn here rather than by the style, so every renderer shows the panel.
    background: Rectangle {
        color: Theme.surfaceHigh
        radius: 12
        border.color: Theme.divider
    }

    header: Label {
        objectName: "dialogTitle"
        text: dialog.title
        textFormat: Text.PlainText // the service's text, never markup
        visible: text !== ""
        topPadding: 24
        leftPadding: 24
        rightPadding: 24
        font.pixelSize: 20
        font.weight: Font.DemiBold
        color: Theme.textPrimary
        elide: Text.ElideRight
    }

    contentItem: Label {
        objectName: "dialogText"
        text: dialog.message
        textFormat: Text.PlainText // the service's text, never markup
        wrapMode: Text.Wrap
        font.pixelSize: 15
        color: Theme.textSecondary
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Repeater {
            model: dialog.buttons
            delegate: Button {
                required property string modelData
                objectName: "dialogButton_" + modelData
                Layout.bottomMargin: 12
                Layout.rightMargin: index === dialog.buttons.length - 1 ? 16 : 0
                required property int index
                text: modelData
                flat: true
                Material.foreground: Theme.accent
                // The texts as written ("Yes", "No", "OK"), not the style's capitals.
                font.capitalization: Font.MixedCase
                onClicked: {
                    dialog.close();
                    dialog.chosen(modelData);
                }
            }
        }
    }

    onClosed: destroy()
}
