#include "qt_web_view.h"

#include <atomic>
#include <cstdio>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QOpenGLContext>
#include <QQuickWindow>

#include "engine/plugin_registrar.h"
#include "meta_signal_receiver.h"
#include "plugins/api/url_launcher.h"
#include "registration.h"
#include "web_page_fence.h"

QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace plugins {

namespace {

// Runs before the first page view is created, that is before the web engine is loaded. With
// OpenGL, Qt made the shared context with the application object. With the software scene
// graph the engine composites its pages in software too, but as it starts it still reads the
// format of the shared context and crashes on none; a context that is never created answers
// that without loading any OpenGL driver (which on these machines would be llvmpipe).
void prepareForTheWebEngine()
{
    // graphicsApi() names the RHI backend even while the software adaptation draws.
    if (QQuickWindow::sceneGraphBackend() != QLatin1String("software") || qt_gl_global_share_context())
        return;
    static QOpenGLContext *const formatOnly = [] {
        auto *context = new QOpenGLContext;
        context->setFormat(QSurfaceFormat::defaultFormat());
        return context;
    }();
    qt_gl_set_global_share_context(formatOnly);
}

std::atomic<bool> g_engineAvailable{false};

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// WebEngineView's LoadStatus values.
enum ViewLoadStatus { LoadStarted = 0, LoadStopped = 1, LoadSucceeded = 2, LoadFailed = 3 };

QVariant readGadgetProperty(const QMetaObject *gadget, const void *value, const char *name)
{
    const int index = gadget->indexOfProperty(name);
    return index < 0 ? QVariant() : gadget->property(index).readOnGadget(value);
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
        prepareForTheWebEngine();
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
    if (m_fence)
        m_fence->setSite(url);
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
    if (view == m_view)
        return;
    delete std::exchange(m_viewHooks, nullptr);
    m_fence = nullptr;
    m_view = view;
    if (!view)
        return;
    m_viewHooks = new QObject(this);
    // Fenced before the view is given its address, so its first navigation is judged too.
    m_fence = new WebPageFence(view, [](const QUrl &url) {
        if (UrlLauncher *launcher = UrlLauncher::get())
            launcher->launchUrl(url);
        else
            std::fprintf(stderr, "web view: no URL launcher to open %s\n", url.toEncoded().constData());
    }, m_viewHooks);
    if (m_background)
        view->setProperty("backgroundColor", *m_background);
    // loadingChanged carries a QWebEngineLoadingInfo, a gadget read through the signal's
    // parameter meta type, which the web engine's own library provides once it is loaded.
    const QMetaMethod loadingChanged = MetaSignalReceiver::findSignal(view, "loadingChanged");
    if (loadingChanged.isValid() && loadingChanged.parameterCount() == 1) {
        const QMetaObject *gadget = loadingChanged.parameterMetaType(0).metaObject();
        new MetaSignalReceiver(view, loadingChanged, [this, gadget](void **args) {
            if (gadget)
                onViewLoading(readGadgetProperty(gadget, args[1], "status").toInt(), readGadgetProperty(gadget, args[1], "errorString").toString());
        }, m_viewHooks);
    }
    if (m_url) {
        m_fence->setSite(*m_url);
        view->setProperty("url", *m_url);
    }
}

void QtWebViewController::onViewLoading(int status, const QString &errorText)
{
    if (status == LoadStarted) {
        emit loadingStateChanged(LoadingState::Loading);
        return;
    }
    emit loadingStateChanged(LoadingState::NavigationCompleted);
    if (status == LoadSucceeded)
        emit navigationEnded(Status::ok());
    else if (status == LoadFailed)
        emit navigationEnded(Status::failure(errorText.isEmpty() ? QStringLiteral("the page could not be loaded") : errorText));
    else
        emit navigationEnded(Status::failure(QStringLiteral("the page load was stopped")));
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
