import QtQuick
import QtWebEngine

// The news page itself, drawn for the news panel's web view controller. Loaded by address
// only (see NewsPanel.qml): importing QtWebEngine here is what loads the web engine.
WebEngineView {
    id: view

    property QtObject controller: null

    smooth: false
    onControllerChanged: {
        if (controller)
            controller.attachView(view);
    }
    Component.onDestruction: {
        if (controller)
            controller.attachView(null);
    }
}
