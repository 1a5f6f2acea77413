import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kestrune.App

// The news panel: the service's news page in a web view, a ring while the web view is set
// up, a second ring over the page while a navigation runs, and a bar of back, forward and
// reload below.
Item {
    id: panel

    required property bool wide

    News {
        id: news
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: mainArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            // By address, never by type: the page imports the web engine, which is loaded
            // only now, the first time a page is to be shown.
            Loader {
                id: page
                objectName: "newsPage"
                anchors.fill: parent
                readonly property bool ready: news.webController !== null && news.webController.initialized
                source: ready ? "NewsPage.qml" : ""
                onLoaded: item.controller = news.webController
                onStatusChanged: {
                    if (status === Loader.Error)
                        news.pageViewFailed(qsTr("the web engine could not be loaded"));
                }
            }

            BusyIndicator {
                objectName: "initializingIndicator"
                anchors.centerIn: parent
                visible: page.status !== Loader.Ready
                running: visible
                Material.accent: Theme.accent
            }

            // On a disc of its own, so it reads over whatever the page shows.
            Rectangle {
                anchors.centerIn: parent
                width: 64
                height: 64
                radius: 32
                color: Qt.rgba(0.09, 0.09, 0.11, 0.88)
                border.color: Theme.divider
                visible: news.isPageLoading

                BusyIndicator {
                    objectName: "pageLoadingIndicator"
                    anchors.centerIn: parent
                    visible: news.isPageLoading
                    running: visible
                    Material.accent: Theme.accent
                }
            }
        }

        Rectangle {
            objectName: "newsBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            color: Theme.surface

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 1
                color: Theme.divider
            }

            RowLayout {
                anchors.fill: parent
                spacing: 0

                Repeater {
                    // Material Icons: arrow_back, arrow_forward, refresh.
                    model: [
                        { name: "backButton", symbol: "\ue5c4", label: qsTr("Back") },
                        { name: "forwardButton", symbol: "\ue5c8", label: qsTr("Forward") },
                        { name: "reloadButton", symbol: "\ue5d5", label: qsTr("Reload") }
                    ]

                    Item {
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        Layout.fillHeight: true

                        ToolButton {
                            objectName: modelData.name
                            anchors.centerIn: parent
                            contentItem: Icon { symbol: modelData.symbol; size: 26 }
                            Accessible.name: modelData.label
                            ToolTip.text: modelData.label
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            onClicked: {
                                if (index === 0)
                                    news.goBack();
                                else if (index === 1)
                                    news.goForward();
                                else
                                    news.reload();
                            }
                        }
                    }
                }
            }
        }
    }
}
