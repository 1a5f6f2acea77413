#include "qt_web_view.h"

#include <atomic>

#include <QMetaMethod>

#include "engine/plugin_registrar.h"
#include "registration.h"

namespace plugins {

namespace {

std::atomic<bool> g_engineAvailable{false};

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

QtWebViewController::QtWebViewController(bool engineAvailable, QObject *parent)
    : WebViewController(parent)
    , m_engineAvailable(engineAvailable)
{
}

void QtWebViewController::finish(Done done, Status status)
{
    if (!done)
        return;
    QMetaObject::invokeMethod(this, [done = std::move(done), status] { done(status); }, Qt::QueuedConnection);
}

void QtWebViewController::initialize(Done done)
{
    if (!m_engineAvailable) {
        finish(std::move(done), Status::failure(QStringLiteral("the web engine was not started by the host")));
        return;
    }
    if (!m_initialized) {
        m_initialized = true;
        emit initializedChanged();
    }
    finish(std::move(done), Status::ok());
}

void QtWebViewController::setBackgroundColor(const QColor &color, Done done)
{
    if (!m_initialized) {
        finish(std::move(done), Status::failure(QStringLiteral("the web view is not initialised")));
        return;
    }
    m_background = color;
    if (m_view)
        m_view->setProperty("backgroundColor", color);
    finish(std::move(done), Status::ok());
}

void QtWebViewController::loadUrl(const QUrl &url, Done done)
{
    if (!m_initialized) {
        finish(std::move(done), Status::failure(QStringLiteral("the web view is not initialised")));
        return;
    }
    if (!isWebScheme(url)) {
        finish(std::move(done), Status::failure(QStringLiteral("only http and https pages are loaded, not %1").arg(QString::fromUtf8(url.toEncoded()))));
        return;
    }
    m_url = url;
    if (m_view)
        m_view->setProperty("url", url);
    finish(std::move(done), Status::ok());
}

void QtWebViewController::invokeOnView(const char *method, Done done)
{
    if (!m_initialized || !m_view) {
        finish(std::move(done), Status::failure(QStringLiteral("the web view is not shown yet")));
        return;
    }
    if (!QMetaObject::invokeMethod(m_view, method))
        finish(std::move(done), Status::failure(QStringLiteral("the view has no %1()").arg(QLatin1String(method))));
    else
        finish(std::move(done), Status::ok());
}

void QtWebViewController::goBack(Done done)
{
    invokeOnView("goBack", std::move(done));
}

void QtWebViewController::goForward(Done done)
{
    invokeOnView("goForward", std::move(done));
}

void QtWebViewController::reload(Done done)
{
    invokeOnView("reload", std::move(done));
}

void QtWebViewController::attachView(QObject *view)
{
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    if (!view)
        return;
    if (m_background)
        view->setProperty("backgroundColor", *m_background);
    // WebEngineView's loadingChanged carries a QWebEngineLoadingInfo; the slot takes no
    // argument and reads the view's loading property instead, so this library needs no
    // WebEngine headers.
    const QMetaObject *meta = view->metaObject();
    const int signalIndex = meta->indexOfSignal(QMetaObject::normalizedSignature("loadingChanged(QWebEngineLoadingInfo)").constData());
    const int slotIndex = metaObject()->indexOfSlot("onViewLoadingChanged()");
    if (signalIndex >= 0 && slotIndex >= 0)
        connect(view, meta->method(signalIndex), this, metaObject()->method(slotIndex));
    if (m_url)
        view->setProperty("url", *m_url);
}

void QtWebViewController::onViewLoadingChanged()
{
    if (!m_view)
        return;
    emit loadingStateChanged(m_view->property("loading").toBool() ? LoadingState::Loading : LoadingState::NavigationCompleted);
}

QtWebView::QtWebView(QObject *parent)
    : WebView(parent)
{
}

WebViewController *QtWebView::createController(QObject *parent)
{
    return new QtWebViewController(engineAvailable(), parent);
}

void QtWebView::setEngineAvailable(bool available)
{
    g_engineAvailable.store(available);
}

bool QtWebView::engineAvailable()
{
    return g_engineAvailable.load();
}

void registerWebViewPlugin(engine::PluginRegistrar *registrar)
{
    if (registrar)
        registrar->publish(new QtWebView);
}

} // namespace plugins
