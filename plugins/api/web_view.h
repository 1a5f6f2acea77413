#pragma once

#include <functional>

#include <QColor>
#include <QObject>
#include <QUrl>

#include "plugin_lookup.h"
#include "plugin_status.h"

namespace plugins {

// The controller of one embedded web view (the news panel's page).
//
// The page is drawn by a QML WebEngineView that the view's QML hands to attachView() when it
// is created; operations called before that are kept and applied on attach (background colour
// and URL) or fail (history moves). Completion callbacks always run later on the main thread.
// Main thread only.
class WebViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool initialized READ isInitialized NOTIFY initializedChanged)
public:
    enum class LoadingState { None, Loading, NavigationCompleted };
    Q_ENUM(LoadingState)

    using Done = std::function<void(const Status &status)>;

    using QObject::QObject;

    virtual bool isInitialized() const = 0;
    // Completes once the engine is ready to show pages; the page itself is drawn by a view
    // that QML creates once the controller reports itself initialised.
    virtual void initialize(Done done) = 0;
    virtual void setBackgroundColor(const QColor &color, Done done) = 0;
    // Only http and https pages are loaded. Completes when the page is asked for; how its
    // navigation ends is told by navigationEnded.
    virtual void loadUrl(const QUrl &url, Done done) = 0;
    virtual void goBack(Done done) = 0;
    virtual void goForward(Done done) = 0;
    virtual void reload(Done done) = 0;

    // From QML: the WebEngineView that shows this controller's page; null detaches.
    Q_INVOKABLE virtual void attachView(QObject *view) = 0;

signals:
    void initializedChanged();
    void loadingStateChanged(plugins::WebViewController::LoadingState state);
    // Each navigation's end, after its NavigationCompleted: success when the page loaded, else
    // the engine's error text (net::ERR_CONNECTION_REFUSED, ...).
    void navigationEnded(const plugins::Status &outcome);
};

// Makes web view controllers. Main thread only.
class WebView : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kRegistrationName = "webview";
    static WebView *get() { return lookup<WebView>(); }

    using QObject::QObject;

    virtual WebViewController *createController(QObject *parent) = 0;
};

} // namespace plugins
