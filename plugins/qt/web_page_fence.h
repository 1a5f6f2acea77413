#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QUrl>

class QQuickWindow;

namespace plugins {

// What the page's view does with a navigation the page asks for.
enum class PageNavigation {
    Accept,        // the view goes there
    OpenInBrowser, // the view stays; the listener's browser opens the link
    Refuse,        // nothing happens, with a diagnostic line
};

// The rule for one navigation of a page shown for `site` (the address its controller loaded).
// The main frame stays on the site's origin (its own https counts, so a site that moves its
// visitors to https still shows): any other http(s) page opens in the browser. Frames inside
// the page may show any web page, and the blank and inline documents pages build frames from.
// Every other scheme is refused: file:, and the schemes that the desktop hands to a local
// program (ssh:, vscode:, appstream:, ...).
PageNavigation judgePageNavigation(const QUrl &url, const QUrl &site, bool isMainFrame);

// Fences in one QML WebEngineView (module QtWebEngine), driven through its meta-object only:
// this library does not link Qt WebEngine. From attach() on, for as long as it lives:
// - unknown URL schemes are refused by the view's settings, and every navigation passes
//   judgePageNavigation, so no link reaches the desktop's URL opener from the engine itself;
// - links that leave the site, and every new-window request (target=_blank, window.open), go
//   to `openInBrowser` (the URL launcher, which opens http and https only), each only as the
//   answer to the listener's own act on the page: a press or a key in the view, one opening
//   per act, within kListenerActMs of it. A page's script alone (a timer that opens windows
//   or moves the page elsewhere, over and over) starts no browser;
// - permission requests (camera, microphone, location, notifications, screen capture) are
//   denied at once, so the page's request ends instead of waiting for ever;
// - clipboard reads and writes from script, downloads and file pickers are refused; pages
//   loaded from local files could reach neither other files nor the network.
// Each refusal writes one line to standard error, with the address fully encoded.
// Main thread only.
class WebPageFence : public QObject {
    Q_OBJECT
public:
    using Opener = std::function<void(const QUrl &url)>;

    WebPageFence(QObject *view, Opener openInBrowser, QObject *parent = nullptr);

    // The address the controller loads; main-frame navigations stay on its origin.
    void setSite(const QUrl &site) { m_site = site; }

    // How long after the listener's press or key a page may open the browser once: the span
    // the engine itself gives a page's script to answer a click (Chromium's user activation).
    static constexpr std::chrono::milliseconds kListenerActMs{5000};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onNavigation(QObject *request);
    void onNewWindow(QObject *request);
    void onPermission(const QUrl &origin, const void *feature);
    void onDownload(QObject *download);
    void onFileDialog(QObject *request);
    void openLater(const QUrl &url);
    void watchWindow(QQuickWindow *window);
    // True once after each act of the listener on the view, while it is recent.
    bool takeListenersAct();

    QObject *m_view;
    Opener m_openInBrowser;
    QUrl m_site;
    QPointer<QQuickWindow> m_window; // the view's, whose input events show the listener's acts
    std::optional<std::chrono::steady_clock::time_point> m_listenerActed;
};

} // namespace plugins
