#pragma once

#include <QPointer>

#include "plugins/api/web_view.h"

namespace plugins {

class WebPageFence;

// Web view controllers that drive a QML WebEngineView (module QtWebEngine) through its
// properties (url, backgroundColor) and methods (goBack, goForward, reload), and follow its
// loadingChanged signal. The view is fenced in (WebPageFence): its main frame stays on the
// origin of the address loaded here, other links open in the listener's browser through the
// URL launcher. Nothing here links or includes Qt WebEngine: the view's QML loads it
// when the first page is shown, so a run that never shows one never maps it.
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

private:
    void finish(Done done, Status status);
    void invokeOnView(const char *method, Done done);
    // One loadingChanged of the view: status as WebEngineView's LoadStatus, with its error text.
    void onViewLoading(int status, const QString &errorText);

    bool m_engineAvailable;
    bool m_initialized = false;
    QPointer<QObject> m_view;
    std::optional<QColor> m_background;
    std::optional<QUrl> m_url;
    // Child of this, parent of what follows m_view's signals (its loading, its fence); goes
    // with the view.
    QObject *m_viewHooks = nullptr;
    WebPageFence *m_fence = nullptr; // child of m_viewHooks
};

class QtWebView : public WebView {
    Q_OBJECT
public:
    explicit QtWebView(QObject *parent = nullptr);

    WebViewController *createController(QObject *parent) override;

    // The host calls this once it has prepared what the web engine needs before the
    // application object (the shared OpenGL contexts when the scene graph draws with OpenGL);
    // without it controllers refuse to initialise.
    static void setEngineAvailable(bool available);
    static bool engineAvailable();
};

} // namespace plugins
