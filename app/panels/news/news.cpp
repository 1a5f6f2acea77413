#include "app/panels/news/news.h"

#include <cstdio>

#include <QColor>

#include "app/common/service_endpoints.h"
#include "engine/console_text.h"

namespace app {

namespace {

// The lines quote the page's own texts (its address, the web view's errors): escaped, so the
// page cannot write control sequences into the listener's terminal.
void writeLine(const QString &line)
{
    std::printf("%s\n", qPrintable(engine::consoleText(line)));
    std::fflush(stdout);
}

const char *stateName(plugins::WebViewController::LoadingState state)
{
    switch (state) {
    case plugins::WebViewController::LoadingState::Loading:
        return "loading";
    case plugins::WebViewController::LoadingState::NavigationCompleted:
        return "navigationCompleted";
    case plugins::WebViewController::LoadingState::None:
        break;
    }
    return "none";
}

} // namespace

news::news(QObject *parent)
    : news(plugins::WebView::get(), defaultNewsUrl(), parent)
{
}

news::news(plugins::WebView *webView, const QUrl &newsUrl, QObject *parent)
    : QObject(parent)
    , m_webController(webView ? webView->createController(this) : nullptr)
    , m_newsUrl(newsUrl)
{
}

QUrl news::defaultNewsUrl()
{
    return QUrl(ServiceEndpoints::current().siteHost + QStringLiteral("/news"));
}

void news::componentComplete()
{
    _initializeWebView();
}

void news::setPageLoading(bool loading)
{
    if (m_isPageLoading == loading)
        return;
    m_isPageLoading = loading;
    emit isPageLoadingChanged();
}

void news::initializationFailed(const QString &error)
{
    if (!m_initializing)
        return;
    m_initializing = false;
    writeLine(QStringLiteral("Failed to initialize WebView: ") + error);
    setPageLoading(false);
}

// Initialise, transparent background, follow the loading states, load the news page and wait
// for its navigation to end. Each step waits for the one before; a failure of any of
// them ends the set-up with one line on the diagnostic output and takes the overlay ring away.
// The controller is a child of this object: its completions never arrive after it is gone.
void news::_initializeWebView()
{
    if (m_initializing)
        return;
    m_initializing = true;
    plugins::WebViewController *controller = m_webController;
    if (!controller) {
        initializationFailed(QStringLiteral("no web view plug-in is registered"));
        return;
    }
    controller->initialize([this, controller](const plugins::Status &initialized) {
        if (!initialized)
            return initializationFailed(initialized.error());
        controller->setBackgroundColor(QColor::fromRgba(0x00000000), [this, controller](const plugins::Status &background) {
            if (!background)
                return initializationFailed(background.error());
            // Connected before the page is asked for, so no event of its first navigation is
            // missed. The states are followed also after a failed first load: reload then
            // shows the ring while it tries again.
            connect(controller, &plugins::WebViewController::loadingStateChanged, this, &news::onLoadingState);
            auto firstEnd = std::make_shared<QMetaObject::Connection>();
            *firstEnd = connect(controller, &plugins::WebViewController::navigationEnded, this, [this, controller, firstEnd](const plugins::Status &outcome) {
                disconnect(*firstEnd);
                if (!outcome)
                    return initializationFailed(outcome.error());
                m_initializing = false;
                setPageLoading(false);
            });
            controller->loadUrl(m_newsUrl, [this, firstEnd](const plugins::Status &requested) {
                if (!requested) {
                    disconnect(*firstEnd);
                    initializationFailed(requested.error());
                }
            });
        });
    });
}

void news::onLoadingState(plugins::WebViewController::LoadingState state)
{
    writeLine(QStringLiteral("news: loading state: %1").arg(QLatin1String(stateName(state))));
    if (state == plugins::WebViewController::LoadingState::Loading)
        setPageLoading(true);
    else if (state == plugins::WebViewController::LoadingState::NavigationCompleted)
        setPageLoading(false);
}

void news::pageViewFailed(const QString &error)
{
    initializationFailed(error);
}

void news::goBack()
{
    if (m_webController)
        m_webController->goBack([](const plugins::Status &s) {
            if (!s)
                writeLine(QStringLiteral("news: go back: ") + s.error());
        });
}

void news::goForward()
{
    if (m_webController)
        m_webController->goForward([](const plugins::Status &s) {
            if (!s)
                writeLine(QStringLiteral("news: go forward: ") + s.error());
        });
}

void news::reload()
{
    if (m_webController)
        m_webController->reload([](const plugins::Status &s) {
            if (!s)
                writeLine(QStringLiteral("news: reload: ") + s.error());
        });
}

} // namespace app
