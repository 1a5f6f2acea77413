import QtQuick
import QtWebEngine

// The page of a web view controller, as the news panel shows it.
WebEngineView {
    required property QtObject controller

    Component.onCompleted: controller.attachView(this)
}
