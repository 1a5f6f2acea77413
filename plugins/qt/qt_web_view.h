#pragma once

#include <QPointer>

#include "plugins/api/web_view.h"

namespace plugins {

// Web view controllers that drive a QML WebEngineView (module QtWebEngine) through its
// properties (url, backgroundColor, loading) and methods (goBack, goForward, reload).
class QtWebViewController : public WebViewController {
    Q_OBJECT
public:
    explicit QtWebViewController(bool engineAvailable, QObject *parent = nullptr);

    bool isInitialized() const override { return m_initialized; }
    void initialize(Done done) override;
    void setBackgroundColor(const QColor &color, Done done) override;
    void loadUrl(const QUrl &url, Done done) override;
    void goBack(Done done) override;
    void goForward(Done done) override;
    void reload(Done done) override;
    void attachView(QObject *view) override;

private slots:
    void onViewLoadingChanged();

private:
    void finish(Done done, Status status);
    void invokeOnView(const char *method, Done done);

    bool m_engineAvailable;
    bool m_initialized = false;
    QPointer<QObject> m_view;
    std::optional<QColor> m_background;
    std::optional<QUrl> m_url;
};

class QtWebView : public WebView {
    Q_OBJECT
public:
    explicit QtWebView(QObject *parent = nullptr);

    WebViewController *createController(QObject *parent) override;

    // The host calls this once QtWebEngineQuick::initialize() has run before the application
    // object; without it controllers refuse to initialise (a WebEngineView would crash).
    static void setEngineAvailable(bool available);
    static bool engineAvailable();
};

} // namespace plugins
