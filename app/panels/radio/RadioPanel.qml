import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.App

// The radio panel: the playing station's billboard, the heading in the service's accent
// colours and the blog headlines. Tall layout: the billboard at full width (never so high
// that the headlines leave the panel) over a white bar and the scrolling list; the whole
// panel takes the billboard's taps and horizontal drags (a vertical drag scrolls the list, a
// tap on a card opens that card). Wide layout: billboard on the left half, the list on the
// right.
Item {
    id: panel

    required property StationCatalogue catalogue
    required property bool wide
    readonly property alias radio: radioState

    WindowSight {
        id: sight
        window: panel.Window.window
    }

    RadioState {
        id: radioState
        objectName: "radioState"
        catalogue: panel.catalogue
        seen: sight.seen
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        running: radioState.isLoading && panel.visible
        visible: radioState.isLoading
        Material.accent: Theme.accent
    }

    Loader {
        objectName: "radioContent"
        anchors.fill: parent
        active: !radioState.isLoading
        sourceComponent: panel.wide ? wideLayout : tallLayout
    }

    // Each drag update is one step of the carousel, by the direction it moved.
    component BillboardGestures: Item {
        id: gestures
        required property RadioState radio
        TapHandler {
            onTapped: gestures.radio.tap()
        }
        DragHandler {
            property real lastX: 0
            target: null
            yAxis.enabled: false
            onActiveChanged: lastX = 0
            onTranslationChanged: {
                const dx = translation.x - lastX;
                lastX = translation.x;
                gestures.radio.dragUpdate(dx);
            }
        }
    }

    Component {
        id: headingComponent
        RadioHeading {
            width: ListView.view ? ListView.view.width : 0
            margin: panel.wide ? 20 : 30
            text: radioState.newsHeading
            color: radioState.headingColor
            textColor: radioState.headingTextColor
            pixelSize: panel.Window.width * (panel.wide ? 0.02 : 0.05)
        }
    }

    Component {
        id: cardComponent
        HeadlineCard {
            required property var modelData
            required property int index
            readonly property real inset: panel.wide ? 20 : 30
            x: inset
            width: ListView.view.width - 2 * inset
            imageUrl: modelData.imageUrl
            title: modelData.title
            onTapped: radioState.openHeadline(index)
        }
    }

    Component {
        id: tallLayout
        Item {
            id: tall
            objectName: "tallLayout"

            // Room under the billboard for the bar, the heading and the top of the first
            // headline's picture, whatever the billboard picture's shape.
            readonly property real headlinesRoom: bar.height + (tallList.headerItem ? tallList.headerItem.height : 0) + 96

            RadioBillboard {
                id: tallBoard
                objectName: "billboard"
                width: parent.width
                // As high as the picture is at this width, up to where the headlines would
                // leave the panel (a taller picture is cropped, as it covers its area); in a
                // panel too low for that, a third of it.
                height: Math.min(implicitHeight, Math.max(tall.height / 3, tall.height - tall.headlinesRoom))
                source: radioState.billboardUrl
                placeholder: radioState.placeholderImage
                wide: false
                BillboardGestures { anchors.fill: parent; radio: radioState }
            }

            // The white bar with its blue glow, drawn as gradients (no shader, so it looks the
            // same with every renderer).
            Rectangle {
                anchors.bottom: bar.top
                width: parent.width
                height: 15
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(0.27, 0.54, 1.0, 0) }
                    GradientStop { position: 1; color: Qt.rgba(0.27, 0.54, 1.0, 0.6) }
                }
            }
            Rectangle {
                id: bar
                objectName: "billboardBar"
                anchors.top: tallBoard.bottom
                width: parent.width
                height: 8
                color: "white"
                z: 1
            }
            Rectangle {
                anchors.top: bar.bottom
                width: parent.width
                height: 15
                z: 1
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(0.27, 0.54, 1.0, 0.6) }
                    GradientStop { position: 1; color: Qt.rgba(0.27, 0.54, 1.0, 0) }
                }
            }

            ListView {
                id: tallList
                objectName: "headlineList"
                anchors.top: bar.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                clip: true
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                model: radioState.headlines
                header: headingComponent
                delegate: cardComponent
                ScrollBar.vertical: ScrollBar {}
                TapHandler { onTapped: radioState.tap() }
                DragHandler {
                    property real lastX: 0
                    target: null
                    yAxis.enabled: false
                    onActiveChanged: lastX = 0
                    onTranslationChanged: {
                        const dx = translation.x - lastX;
                        lastX = translation.x;
                        radioState.dragUpdate(dx);
                    }
                }
            }
        }
    }

    Component {
        id: wideLayout
        Item {
            objectName: "wideLayout"

            RadioBillboard {
                objectName: "billboard"
                width: parent.width / 2
                height: parent.height
                source: radioState.billboardUrl
                placeholder: radioState.placeholderImage
                wide: true
                BillboardGestures { anchors.fill: parent; radio: radioState }
            }

            ListView {
                objectName: "headlineList"
                x: parent.width / 2
                width: parent.width / 2
                height: parent.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: radioState.headlines
                header: headingComponent
                delegate: cardComponent
                footer: Item { height: 10 }
                ScrollBar.vertical: ScrollBar {}
            }
        }
    }
}
