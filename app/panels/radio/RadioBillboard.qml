import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Shapes
import Kestrune.App

// The billboard picture. A new `source` loads into the layer that is not on screen and, once
// it has arrived, cross-fades over the old one for a second. While the bytes arrive a ring
// shows the fraction received (or turns when the size is unknown); a picture that cannot be
// loaded leaves a black box with the transparent placeholder faded in.
//
// Tall layout (`wide` false): full width, as high as the picture is at that width (cropped
// to cover), and 200 high when the picture failed. Wide layout: the picture fits inside the
// area, and the failure box fills it.
//
// While its window is not seen nothing new is loaded (the latest source waits) and a fade
// under way stands still; both go on once the window is seen again.
Item {
    id: board

    property url source
    property string placeholder
    property bool wide: false

    property Image current: null  // the layer on screen
    property bool sourceWaits: false  // a source that changed while the window was not seen
    property Image pending: null  // the layer loading the latest source
    property bool failed: false

    readonly property real aspect: current && current.implicitWidth > 0
                                   ? current.implicitHeight / current.implicitWidth : 9 / 16
    implicitHeight: failed ? 200 : Math.round(width * aspect)
    clip: true

    // Without a GPU every frame of the fade would scale both pictures again (smoothly, on the
    // CPU: most of what a playing station costs). As layers, each is scaled once when the fade
    // starts and then only blended at its size; the item's own opacity applies to the layer
    // as a whole, so the fade looks the same. A GPU scales for free: no layers there. A
    // picture painted at the size it was decoded needs no scaling, and then blending it as it
    // is costs less than making a layer of it at each step.
    readonly property bool fadeInLayers: crossFade.running && GraphicsInfo.api === GraphicsInfo.Software

    WindowSight {
        id: sight
        window: board.Window.window
        onSeenChanged: {
            if (crossFade.running)
                crossFade.paused = !seen;
            if (seen && board.sourceWaits)
                board.load();
        }
    }

    component Layer: Image {
        anchors.fill: parent
        asynchronous: true
        // Decoded no wider than it is shown (the service's banners are about twice the panel's
        // width): less to decode at each step of the carousel, a picture small enough for Qt's
        // picture cache to keep, and, without a GPU, nothing to scale down again when painted.
        sourceSize.width: board.decodedWidth
        opacity: 0
        readonly property bool scaled: Math.abs(paintedWidth - implicitWidth) > 1 || Math.abs(paintedHeight - implicitHeight) > 1
        // Without a GPU a picture painted at the size it was decoded is placed on whole
        // pixels and looks the same smoothed or not; but smoothed, it takes the painter's
        // general path (about five times the work for each frame of a fade, handed in strips
        // to a helper thread that the UI thread waits for), unsmoothed it is blended directly.
        // A GPU samples a picture at a fractional position between pixels: smoothed there.
        readonly property bool atDecodedSize: paintedWidth === implicitWidth && paintedHeight === implicitHeight
        smooth: !(atDecodedSize && GraphicsInfo.api === GraphicsInfo.Software)
        layer.enabled: board.fadeInLayers && scaled && visible && opacity > 0
    }

    Layer {
        id: layerA
        objectName: "billboardLayerA"
        fillMode: board.wide ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        onStatusChanged: board.layerStatusChanged(layerA)
    }
    Layer {
        id: layerB
        objectName: "billboardLayerB"
        fillMode: board.wide ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        onStatusChanged: board.layerStatusChanged(layerB)
    }

    // The pictures shown lately, held decoded by hidden copies. The carousel comes back to
    // each picture every few steps, and Qt keeps only 2 MB of pictures that nothing shows:
    // without these, a rotation of a few banners pushes some out of it each time round, and
    // each of those comes back through the network and the decoder behind a spinner. The
    // same address, size and fill as the layers', so both share one decoded picture; at most
    // keepLimit of them, the oldest dropped first (one at a time: dropping many at once would
    // push them out of Qt's cache together). A new width drops them all: the layers load
    // their pictures at the new size, and the copies follow as those are shown.
    readonly property int keepLimit: 8
    readonly property real decodedWidth: Math.ceil(width * Screen.devicePixelRatio)
    onDecodedWidthChanged: keptPictures.clear()

    ListModel {
        id: keptPictures
        objectName: "keptPictures"
    }
    Repeater {
        model: keptPictures
        Image {
            required property string url
            visible: false
            asynchronous: true
            source: url
            sourceSize.width: board.decodedWidth
            fillMode: board.wide ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        }
    }

    function keep(url) {
        for (let i = 0; i < keptPictures.count; ++i) {
            if (keptPictures.get(i).url === url)
                return;
        }
        keptPictures.append({ url: url });
        if (keptPictures.count > keepLimit)
            keptPictures.remove(0);
    }

    ParallelAnimation {
        id: crossFade
        property Image incoming
        property Image outgoing
        NumberAnimation { target: crossFade.incoming; property: "opacity"; to: 1; duration: 1000; easing.type: Easing.InOutQuad }
        NumberAnimation { target: crossFade.outgoing; property: "opacity"; to: 0; duration: 1000; easing.type: Easing.InOutQuad }
        onFinished: {
            if (outgoing)
                outgoing.source = "";
        }
    }

    Rectangle {
        id: failureBox
        objectName: "billboardFailure"
        anchors.fill: parent
        visible: board.failed
        color: "black"

        Image {
            anchors.fill: parent
            source: board.placeholder
            opacity: board.failed ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 400 } }
        }
        Icon {
            anchors.centerIn: parent
            symbol: "\ue3ad"
            size: 40
            opacity: 0.25
        }
    }

    // The fraction received, when the size is known.
    Shape {
        id: ring
        objectName: "billboardProgress"
        readonly property bool loading: board.pending !== null && board.pending.status === Image.Loading
        width: 44
        height: 44
        anchors.centerIn: parent
        visible: loading && board.pending.progress > 0

        ShapePath {
            strokeColor: Qt.rgba(1, 1, 1, 0.15)
            strokeWidth: 4
            fillColor: "transparent"
            PathAngleArc { centerX: 22; centerY: 22; radiusX: 18; radiusY: 18; startAngle: 0; sweepAngle: 360 }
        }
        ShapePath {
            strokeColor: Theme.accent
            strokeWidth: 4
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: 22; centerY: 22; radiusX: 18; radiusY: 18; startAngle: -90
                sweepAngle: board.pending ? 360 * board.pending.progress : 0
            }
        }
    }
    BusyIndicator {
        anchors.centerIn: parent
        running: ring.loading && board.pending.progress <= 0
        visible: running
        Material.accent: Theme.accent
    }

    function layerStatusChanged(layer) {
        if (layer !== pending)
            return;
        if (layer.status === Image.Ready) {
            failed = false;
            keep(String(layer.source));
            show(layer);
        } else if (layer.status === Image.Error) {
            failed = true;
            if (current)
                current.opacity = 0;
        }
    }

    function show(layer) {
        pending = null;
        if (current === layer)
            return;
        crossFade.outgoing = current;
        crossFade.incoming = layer;
        current = layer;
        crossFade.restart();
        if (!sight.seen)
            crossFade.pause();
    }

    function load() {
        sourceWaits = !sight.seen;
        if (sourceWaits)
            return;
        crossFade.complete();
        const next = current === layerA ? layerB : layerA;
        next.opacity = 0;
        pending = next;
        if (next.source === source && next.status === Image.Ready)
            layerStatusChanged(next);
        else
            next.source = source;
    }

    onSourceChanged: load()
    Component.onCompleted: load()
}
