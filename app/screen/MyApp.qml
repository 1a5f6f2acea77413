import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The application object: dark theme, one route ("/my_route") that shows the main screen.
Page {
    id: app
    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.background: Theme.window
    background: Rectangle { color: Theme.window }
    locale: Qt.locale("en_US")

    StackView {
        id: navigator
        anchors.fill: parent
        initialItem: MainScreenView {
            objectName: "/my_route"
        }
    }
}
