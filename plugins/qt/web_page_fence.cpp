/*
 * Judges what a web page asks of its view and answers each request through the meta-object system.
 * Signals of the view and of its profile arrive as raw argument arrays, which the constructor's
 * hooks unpack for one handler per kind of request. Navigations and new windows go through
 * judgePageNavigation, and a link meant for the browser must also spend a recent press or key,
 * which the window's event filter records in m_listenerActed. Openings are queued on the event
 * loop, while refusals are answered at once and written to standard error. setSite has to come
 * before the first navigation, since an empty site matches no page.
 */
#include "web_page_fence.h"

#include <cstdio>

#include <QKeyEvent>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTouchEvent>

#include "meta_signal_receiver.h"

namespace plugins {

namespace {

bool isWebPage(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Callers pass http or https here, so whatever is not https gets 80.
int defaultPort(const QString &scheme)
{
    return scheme == QLatin1String("https") ? 443 : 80;
}

// Compares host, scheme and effective port. With a site on http port 8080, the same host on https
// port 443 passes and on https port 8443 does not. A site on https never matches an http address.
bool onSiteOrigin(const QUrl &url, const QUrl &site)
{
    if (!isWebPage(site) || url.host().compare(site.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString scheme = url.scheme().toLower();
    const QString siteScheme = site.scheme().toLower();
    // Filling in the default makes an address that spells out 443 equal to one that leaves the
    // port off.
    const int port = url.port(defaultPort(scheme));
    if (scheme == siteScheme)
        return port == site.port(defaultPort(siteScheme));
    // The same host moved to https on its standard port.
    return siteScheme == QLatin1String("http") && scheme == QLatin1String("https") && port == 443;
}

QString shown(const QUrl &url)
{
    // Fully encoded, so an address cannot put control characters into the diagnostic output.
    return QString::fromUtf8(url.toEncoded());
}

void refused(const QString &what)
{
    std::fprintf(stderr, "web view: %s\n", qPrintable(what));
}

// WebEngineSettings.UnknownUrlSchemePolicy.DisallowUnknownUrlSchemes.
constexpr int kDisallowUnknownUrlSchemes = 1;

} // namespace

PageNavigation judgePageNavigation(const QUrl &url, const QUrl &site, bool isMainFrame)
{
    if (isWebPage(url))
        return !isMainFrame || onSiteOrigin(url, site) ? PageNavigation::Accept : PageNavigation::OpenInBrowser;
    const QString scheme = url.scheme().toLower();
    // This exception is for inner frames, so a main frame sent to a blank or data document falls
    // through to Refuse.
    if (!isMainFrame && url.isValid() &&
        (scheme == QLatin1String("about") || scheme == QLatin1String("data") || scheme == QLatin1String("blob")))
        return PageNavigation::Accept;
    return PageNavigation::Refuse;
}

// The view must not be null: its properties are read straight away.
WebPageFence::WebPageFence(QObject *view, Opener openInBrowser, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_openInBrowser(std::move(openInBrowser))
{
    if (auto *settings = view->property("settings").value<QObject *>()) {
        settings->setProperty("unknownUrlSchemePolicy", kDisallowUnknownUrlSchemes);
        settings->setProperty("javascriptCanAccessClipboard", false);
        settings->setProperty("javascriptCanPaste", false);
        settings->setProperty("localContentCanAccessFileUrls", false);
        settings->setProperty("localContentCanAccessRemoteUrls", false);
        settings->setProperty("screenCaptureEnabled", false);
    }
    // Each handler gets the signal's argument array; requests arrive as QObject pointers.
    auto hook = [this](QObject *sender, const char *signal, MetaSignalReceiver::Handler handler) {
        // A signal the sender lacks is skipped silently, leaving that kind of request without a
        // handler. The receivers are children of the fence and end with it.
        const QMetaMethod method = MetaSignalReceiver::findSignal(sender, signal);
        if (method.isValid())
            new MetaSignalReceiver(sender, method, std::move(handler), this);
    };
    // In a meta-call array, slot 0 is for the return value, so parameters start at 1. Each slot
    // points to the argument's storage, hence the pointer to a pointer.
    auto object = [](void **args, int index) { return *static_cast<QObject **>(args[index]); };
    hook(view, "navigationRequested", [this, object](void **args) { onNavigation(object(args, 1)); });
    hook(view, "newWindowRequested", [this, object](void **args) { onNewWindow(object(args, 1)); });
    hook(view, "featurePermissionRequested", [this](void **args) { onPermission(*static_cast<const QUrl *>(args[1]), args[2]); });
    hook(view, "fileDialogRequested", [this, object](void **args) { onFileDialog(object(args, 1)); });
    // The view's profile (the engine's default one unless the view names another) asks about
    // the downloads of all its pages: this fence answers only while its view is there.
    if (auto *profile = view->property("profile").value<QObject *>())
        hook(profile, "downloadRequested", [this, object](void **args) { onDownload(object(args, 1)); });
    // The listener's presses and keys reach the window before the page sees them.
    if (auto *item = qobject_cast<QQuickItem *>(view)) {
        // windowChanged reports later moves only, so a window the view already has is taken here.
        // It may still be null.
        watchWindow(item->window());
        connect(item, &QQuickItem::windowChanged, this, &WebPageFence::watchWindow);
    }
}

// Moves the filter from the old window to the new one, so that presses in a window the view has
// left no longer count. Null just stops the watching.
void WebPageFence::watchWindow(QQuickWindow *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

// Only observes: it returns false on every path, so the window still handles each event.
bool WebPageFence::eventFilter(QObject *watched, QEvent *event)
{
    auto *item = qobject_cast<QQuickItem *>(m_view);
    if (!item || watched != m_window)
        return false;
    bool onView = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin: {
        auto *pointer = static_cast<QPointerEvent *>(event);
        // The first point is mapped from the scene into the view's own coordinates before the hit
        // test, and a hidden view takes no press.
        onView = pointer->pointCount() > 0 && item->isVisible() && item->contains(item->mapFromScene(pointer->point(0).scenePosition()));
        break;
    }
    case QEvent::KeyPress:
        // Focus may sit on an item nested inside the view, so the walk goes up through the parents
        // until it meets the view or runs out.
        for (QQuickItem *focused = m_window->activeFocusItem(); focused && !onView; focused = focused->parentItem())
            onView = focused == item;
        break;
    default:
        break;
    }
    // A newer act overwrites the older one, so three quick clicks still allow one opening.
    if (onView)
        m_listenerActed = std::chrono::steady_clock::now();
    return false;
}

// Clears the act even when it is too old. After a press at 0 ms, a link at 4000 ms opens and
// another at 4500 ms finds nothing left; exactly 5000 ms still counts.
bool WebPageFence::takeListenersAct()
{
    const bool recent = m_listenerActed && std::chrono::steady_clock::now() - *m_listenerActed <= kListenerActMs;
    m_listenerActed.reset();
    return recent;
}

void WebPageFence::onNavigation(QObject *request)
{
    if (!request)
        return;
    const QUrl url = request->property("url").toUrl();
    switch (judgePageNavigation(url, m_site, request->property("isMainFrame").toBool())) {
    case PageNavigation::Accept:
        return;
    case PageNavigation::OpenInBrowser:
        // Rejected before the act is checked, so the view stays where it is whether or not the
        // browser opens. An accepted navigation returns earlier and leaves the act unspent.
        QMetaObject::invokeMethod(request, "reject");
        if (takeListenersAct())
            openLater(url);
        else
            refused(QStringLiteral("refused to open %1 in the browser: the page asked without the listener").arg(shown(url)));
        return;
    case PageNavigation::Refuse:
        QMetaObject::invokeMethod(request, "reject");
        refused(QStringLiteral("refused to go to %1: only web pages are shown").arg(shown(url)));
        return;
    }
}

void WebPageFence::onNewWindow(QObject *request)
{
    // Not opened in the engine: a request nobody answers opens no window.
    const QUrl url = request ? request->property("requestedUrl").toUrl() : QUrl();
    // With an empty site and the main-frame flag set, every web page yields OpenInBrowser, even
    // one on the site itself, and all else is refused. A null request gives an empty address and
    // ends here too, so the next branch can use the pointer. There userInitiated is tested first,
    // so a window the script opened by itself does not use up the listener's act.
    if (judgePageNavigation(url, QUrl(), true) != PageNavigation::OpenInBrowser)
        refused(QStringLiteral("refused to open a window on %1: only web pages are opened").arg(shown(url)));
    else if (!request->property("userInitiated").toBool() || !takeListenersAct())
        refused(QStringLiteral("refused to open a window on %1: the page asked without the listener").arg(shown(url)));
    else
        openLater(url);
}

void WebPageFence::onPermission(const QUrl &origin, const void *feature)
{
    const QMetaObject *meta = m_view->metaObject();
    QMetaMethod grant;
    for (int i = 0; i < meta->methodCount() && !grant.isValid(); ++i) {
        if (meta->method(i).name() == "grantFeaturePermission" && meta->method(i).parameterCount() == 3)
            grant = meta->method(i);
    }
    // The Feature enum travels as its int value, the storage of an enum argument.
    const int value = *static_cast<const int *>(feature);
    // Without a Feature enum, or with a value it does not list, the name stays null and the number
    // is logged instead.
    const QMetaEnum features = meta->enumerator(meta->indexOfEnumerator("Feature"));
    const char *name = features.isValid() ? features.valueToKey(value) : nullptr;
    // invoke matches arguments by type name, so the enum's name is taken from the method itself.
    // The temporary holding it lives until the whole expression ends. The final false is the
    // denial.
    const bool denied = grant.isValid() &&
                        grant.invoke(m_view, Qt::DirectConnection, QGenericArgument("QUrl", &origin),
                                     QGenericArgument(grant.parameterTypeName(1).constData(), &value), Q_ARG(bool, false));
    refused(QStringLiteral("%1 %2 the permission %3").arg(denied ? QStringLiteral("denied") : QStringLiteral("could not deny"), shown(origin),
                                                           name ? QLatin1String(name) : QString::number(value)));
}

void WebPageFence::onDownload(QObject *download)
{
    if (!download)
        return;
    QMetaObject::invokeMethod(download, "cancel");
    refused(QStringLiteral("refused the download of %1").arg(shown(download->property("url").toUrl())));
}

void WebPageFence::onFileDialog(QObject *request)
{
    if (!request)
        return;
    // Marks the request as handled, which keeps the engine from showing its own picker;
    // dialogReject then answers the page with no file.
    request->setProperty("accepted", true);
    QMetaObject::invokeMethod(request, "dialogReject");
    refused(QStringLiteral("refused a file picker: the page reaches no local file"));
}

void WebPageFence::openLater(const QUrl &url)
{
    // Not from inside the engine's request: the launcher starts a process.
    QMetaObject::invokeMethod(this, [this, url] {
        // The queued call holds its own copy of the address and is dropped if the fence is
        // destroyed first. Calling an empty std::function would throw, hence the test.
        if (m_openInBrowser)
            m_openInBrowser(url);
    }, Qt::QueuedConnection);
}

} // namespace plugins
