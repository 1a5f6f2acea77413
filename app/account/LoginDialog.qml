import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kestrune.App

// The "Orvane VIP" login: user name and password, pre-filled with the remembered login, and
// the buttons "OK" and "Cancel". OK (or Enter in a field) reports both texts, also when
// empty; Cancel, Escape or a click outside close it without a choice. It destroys itself
// once closed, so the password it held does not linger in the view.
Dialog {
    id: dialog

    property alias user: userField.text
    property alias password: passwordField.text
    signal loginEntered(string user, string password)

    function submit() {
        const user = userField.text;
        const password = passwordField.text;
        dialog.close();
        dialog.loginEntered(user, password);
    }

    title: "Orvane VIP"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 48 : 400)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 12
    Overlay.modal: Rectangle { color: Theme.scrim }

    background: Rectangle {
        color: Theme.surfaceHigh
        radius: 12
        border.color: Theme.divider
    }

    header: Row {
        topPadding: 24
        leftPadding: 24
        spacing: 12
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: Theme.login
            color: Theme.accent
        }
        Label {
            objectName: "dialogTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.title
            textFormat: Text.PlainText // the service's text, never markup
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        TextField {
            id: userField
            objectName: "userField"
            Layout.fillWidth: true
            placeholderText: "Username"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            selectByMouse: true
            focus: true
            Material.accent: Theme.accent
            onAccepted: passwordField.forceActiveFocus()
        }

        TextField {
            id: passwordField
            objectName: "passwordField"
            Layout.fillWidth: true
            placeholderText: "Password"
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            selectByMouse: true
            Material.accent: Theme.accent
            onAccepted: dialog.submit()
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "dialogButton_OK"
            Layout.bottomMargin: 12
            text: "OK"
            flat: true
            Material.foreground: Theme.accent
            font.capitalization: Font.MixedCase
            onClicked: dialog.submit()
        }
        Button {
            objectName: "dialogButton_Cancel"
            Layout.bottomMargin: 12
            Layout.rightMargin: 16
            text: "Cancel"
            flat: true
            Material.foreground: Theme.accent
            font.capitalization: Font.MixedCase
            onClicked: dialog.close()
        }
    }

    onOpened: userField.forceActiveFocus()
    onClosed: destroy()
}
