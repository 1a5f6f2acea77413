/*
 * Fake plug-ins whose operations mostly note the call, then answer from fields the test sets
 * beforehand. State such as the tooltip or the window title changes only when the configured
 * result is ok, so a test can check both outcomes. Completion callbacks pass through later(),
 * which means a test has to let the event loop run before it sees them. Most window operations go
 * through record(), which refuses them until ensureInitialized has succeeded.
 */
#include "fake_plugins.h"

#include "engine/engine.h"

namespace plugins::fake {

namespace {

// Queues f even when the caller is already on context's thread, so it never runs inside the call
// that asked for it. Qt drops the queued call if context is destroyed first, which keeps lambdas
// that capture this from outliving the fake.
template <typename F>
void later(QObject *context, F f)
{
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

} // namespace

void FakeConnectivity::checkConnectivity(CheckCallback done)
{
    calls << QStringLiteral("checkConnectivity");
    // status and kind are read when the queued call runs, not now: a test that sets kind to None
    // before the event loop turns gets None. done must hold a function.
    later(this, [this, done = std::move(done)] { done(status, kind); });
}

Status FakeTrayIcon::initAppWindow()
{
    calls << QStringLiteral("initAppWindow");
    return result;
}

Status FakeTrayIcon::create(const QString &title, const QString &iconPath, const QString &toolTip)
{
    // The three-argument arg() substitutes in one pass, so a "%2" inside the title is kept as
    // written.
    calls << QStringLiteral("create %1|%2|%3").arg(title, iconPath, toolTip);
    if (result) {
        created = true;
        currentToolTip = toolTip;
    }
    return result;
}

Status FakeTrayIcon::setToolTip(const QString &toolTip)
{
    calls << QStringLiteral("setToolTip ") + toolTip;
    if (result)
        currentToolTip = toolTip;
    return result;
}

Status FakeTrayIcon::setContextMenu(const QList<MenuItem> &items)
{
    calls << QStringLiteral("setContextMenu %1").arg(items.size());
    if (result)
        menu = items;
    return result;
}

Status FakeTrayIcon::popUpContextMenu()
{
    calls << QStringLiteral("popUpContextMenu");
    return result;
}

Status FakeTrayIcon::showAppWindow()
{
    calls << QStringLiteral("showAppWindow");
    return result;
}

Status FakeTrayIcon::destroy()
{
    calls << QStringLiteral("destroy");
    // Cleared whatever result says, unlike in create(); the tooltip and menu keep their last
    // values.
    created = false;
    return result;
}

Status FakeUrlLauncher::launchUrl(const QUrl &url, Mode)
{
    calls << QStringLiteral("launchUrl ") + url.toString();
    // The shared rule comes before desktopOpens, so a file link fails with the scheme message even
    // when the desktop would open it. It then appears in calls but not in opened.
    if (Status allowed = checkAllowed(url); !allowed)
        return allowed;
    if (!desktopOpens)
        return Status::failure(QStringLiteral("the desktop did not open it"));
    opened << url;
    return Status::ok();
}

// Copies status into the queued call, so changing a result field afterwards does not alter an
// answer already on its way. An empty done is allowed and only the call is recorded.
void FakeWebViewController::answer(const QString &call, const Status &status, Done done)
{
    calls << call;
    if (done)
        later(this, [done = std::move(done), status] { done(status); });
}

void FakeWebViewController::initialize(Done done)
{
    // The flag is set before the signal, so a slot that reads isInitialized() sees true. The
    // signal comes at once, ahead of done; a repeated call completes again without a second
    // signal.
    if (initializeResult && !initialized) {
        initialized = true;
        emit initializedChanged();
    }
    answer(QStringLiteral("initialize"), initializeResult, std::move(done));
}

void FakeWebViewController::setBackgroundColor(const QColor &color, Done done)
{
    answer(QStringLiteral("setBackgroundColor ") + color.name(QColor::HexArgb), backgroundResult, std::move(done));
}

void FakeWebViewController::loadUrl(const QUrl &url, Done done)
{
    // No navigation follows; a test drives the loading state itself through emitLoadingState.
    answer(QStringLiteral("loadUrl ") + url.toString(), loadResult, std::move(done));
}

void FakeWebViewController::goBack(Done done)
{
    answer(QStringLiteral("goBack"), historyResult, std::move(done));
}

void FakeWebViewController::goForward(Done done)
{
    answer(QStringLiteral("goForward"), historyResult, std::move(done));
}

void FakeWebViewController::reload(Done done)
{
    // Shares historyResult with goBack and goForward, so failing one fails all three.
    answer(QStringLiteral("reload"), historyResult, std::move(done));
}

WebViewController *FakeWebView::createController(QObject *parent)
{
    auto *controller = new FakeWebViewController;
    // The parent owns the controller; controllers only refers to it, so an entry is usable only
    // while that parent lives.
    controller->setParent(parent);
    controllers << controller;
    return controller;
}

// Notes the call even when it is refused. ensureInitialized must be let through, or initialized
// could never become true. Callers change state only after an ok answer.
Status FakeWindowManager::record(const QString &call)
{
    calls << call;
    if (!initialized && call != QLatin1String("ensureInitialized"))
        return Status::failure(QStringLiteral("the window manager is not initialised"));
    return result;
}

Status FakeWindowManager::ensureInitialized()
{
    Status s = record(QStringLiteral("ensureInitialized"));
    if (s)
        initialized = true;
    return s;
}

void FakeWindowManager::waitUntilReadyToShow(const WindowOptions &options, std::function<void()> ready)
{
    calls << QStringLiteral("waitUntilReadyToShow");
    lastOptions = options;
    // Only size and title reach the fake's state; the other options can be read from lastOptions.
    // setSize keeps the top-left corner, so 800x600 turns the default geometry into 800x600 at
    // 10,10.
    if (options.size)
        geometry.setSize(*options.size);
    if (options.title)
        currentTitle = *options.title;
    if (ready)
        later(this, std::move(ready));
}

Status FakeWindowManager::setTitle(const QString &title)
{
    Status s = record(QStringLiteral("setTitle ") + title);
    if (s)
        currentTitle = title;
    return s;
}

Status FakeWindowManager::setSize(const QSize &size)
{
    Status s = record(QStringLiteral("setSize %1x%2").arg(size.width()).arg(size.height()));
    if (s)
        geometry.setSize(size);
    return s;
}

Status FakeWindowManager::center()
{
    return record(QStringLiteral("center"));
}

Status FakeWindowManager::setBackgroundColor(const QColor &color)
{
    return record(QStringLiteral("setBackgroundColor ") + color.name(QColor::HexArgb));
}

Status FakeWindowManager::setSkipTaskbar(bool skip)
{
    return record(QStringLiteral("setSkipTaskbar %1").arg(skip ? "true" : "false"));
}

Status FakeWindowManager::show()
{
    Status s = record(QStringLiteral("show"));
    // The event is sent only on a real change, after the fields are set, so a listener that asks
    // isVisible() gets true. A minimised flag is cleared here without a Restore event.
    if (s && !visible) {
        visible = true;
        minimized = false;
        notify(WindowEvent::Show);
    }
    return s;
}

Status FakeWindowManager::hide()
{
    Status s = record(QStringLiteral("hide"));
    if (s && visible) {
        visible = false;
        notify(WindowEvent::Hide);
    }
    return s;
}

Status FakeWindowManager::focus()
{
    Status s = record(QStringLiteral("focus"));
    // Nothing here clears focused, so a test that wants a second Focus event sets the field back
    // to false.
    if (s && !focused) {
        focused = true;
        notify(WindowEvent::Focus);
    }
    return s;
}

Status FakeWindowManager::minimize()
{
    Status s = record(QStringLiteral("minimize"));
    if (s && !minimized) {
        // visible is left alone: a minimised window still counts as visible.
        minimized = true;
        notify(WindowEvent::Minimize);
    }
    return s;
}

Status FakeWindowManager::restore()
{
    Status s = record(QStringLiteral("restore"));
    if (s && minimized) {
        minimized = false;
        notify(WindowEvent::Restore);
    }
    return s;
}

Status FakeWindowManager::close()
{
    Status s = record(QStringLiteral("close"));
    if (s) {
        // Listeners run before preventClose is read, so one that calls setPreventClose(true) while
        // handling Close keeps the window visible. No Hide event follows when it is closed.
        notify(WindowEvent::Close);
        if (!preventClose)
            visible = false;
    }
    return s;
}

Status FakeWindowManager::setPreventClose(bool prevent)
{
    Status s = record(QStringLiteral("setPreventClose %1").arg(prevent ? "true" : "false"));
    if (s)
        preventClose = prevent;
    return s;
}

FakePlugins installFakePlugins(engine::Engine *engine)
{
    // The order follows the members of FakePlugins; as the pointer types are unrelated, a swapped
    // pair does not compile.
    FakePlugins fakes{new FakeConnectivity, new FakeScreen, new FakeTrayIcon, new FakeUrlLauncher, new FakeWebView, new FakeWindowManager};
    engine->registrarForPlugin(QString::fromLatin1(Connectivity::kRegistrationName))->publish(fakes.connectivity);
    engine->registrarForPlugin(QString::fromLatin1(Screen::kRegistrationName))->publish(fakes.screen);
    engine->registrarForPlugin(QString::fromLatin1(TrayIcon::kRegistrationName))->publish(fakes.tray);
    engine->registrarForPlugin(QString::fromLatin1(UrlLauncher::kRegistrationName))->publish(fakes.urlLauncher);
    engine->registrarForPlugin(QString::fromLatin1(WebView::kRegistrationName))->publish(fakes.webView);
    engine->registrarForPlugin(QString::fromLatin1(WindowManager::kRegistrationName))->publish(fakes.windowManager);
    return fakes;
}

} // namespace plugins::fake
