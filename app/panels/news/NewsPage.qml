import QtQuick
import QtWebEngine

// The news page itself, drawn for the news panel's web view controller. Loaded by address
// only (see NewsPanel.qml): importing QtWebEngine here is what loads the web engine.
WebEngineView {
    id: view

    // The window's Space shortcut yields to the page while the focus is here.
    objectName: "newsPageView"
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
