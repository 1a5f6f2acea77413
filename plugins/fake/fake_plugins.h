#pragma once

// Fakes of the six platform plug-ins for tests of code that uses them. Each records the
// calls it gets in `calls` (one line per call, e.g. "setToolTip A - B") and answers from its
// public fields; asynchronous answers come on the next event-loop turn, as the real ones do.

#include <QStringList>

#include "plugins/api/connectivity.h"
#include "plugins/api/screen.h"
#include "plugins/api/tray_icon.h"
#include "plugins/api/url_launcher.h"
#include "plugins/api/web_view.h"
#include "plugins/api/window_manager.h"

namespace engine {
class Engine;
}

namespace plugins::fake {

class FakeConnectivity : public Connectivity {
    Q_OBJECT
public:
    Status status;      // a failed query when not ok
    Kind kind = Kind::Ethernet;
    QStringList calls;

    void checkConnectivity(CheckCallback done) override;
};

class FakeScreen : public Screen {
    Q_OBJECT
public:
    QList<Display> all{Display{QStringLiteral("fake"), QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 1.0}};

    QList<Display> displays() const override { return all; }
    Display primaryDisplay() const override { return all.value(0); }
    Display displayNearest(const QPoint &) const override { return all.value(0); }
};

class FakeTrayIcon : public TrayIcon {
    Q_OBJECT
public:
    Status result; // answer of every operation
    bool created = false;
    bool available = true;
    QString currentToolTip;
    QList<MenuItem> menu;
    QStringList calls;

    Status initAppWindow() override;
    Status create(const QString &title, const QString &iconPath, const QString &toolTip) override;
    Status setToolTip(const QString &toolTip) override;
    QString toolTip() const override { return currentToolTip; }
    Status setContextMenu(const QList<MenuItem> &items) override;
    Status popUpContextMenu() override;
    Status showAppWindow() override;
    Status destroy() override;
    bool isAvailable() const override { return available; }

    // As if the listener clicked the icon.
    void click(const QString &eventName) { emit iconEvent(eventName); }
    void scroll(int angleDelta) { emit wheel(angleDelta); }
};

class FakeUrlLauncher : public UrlLauncher {
    Q_OBJECT
public:
    bool desktopOpens = true; // what the desktop answers for an allowed link
    QList<QUrl> opened;
    QStringList calls;

    Status launchUrl(const QUrl &url, Mode mode = Mode::PlatformDefault) override;
};

class FakeWebViewController : public WebViewController {
    Q_OBJECT
public:
    Status initializeResult, backgroundResult, loadResult, historyResult;
    bool initialized = false;
    QStringList calls;
    QObject *view = nullptr;

    bool isInitialized() const override { return initialized; }
    void initialize(Done done) override;
    void setBackgroundColor(const QColor &color, Done done) override;
    void loadUrl(const QUrl &url, Done done) override;
    void goBack(Done done) override;
    void goForward(Done done) override;
    void reload(Done done) override;
    void attachView(QObject *v) override { view = v; calls << QStringLiteral("attachView"); }

    void emitLoadingState(LoadingState state) { emit loadingStateChanged(state); }

private:
    void answer(const QString &call, const Status &status, Done done);
};

class FakeWebView : public WebView {
    Q_OBJECT
public:
    QList<FakeWebViewController *> controllers; // every controller made, newest last

    WebViewController *createController(QObject *parent) override;
};

class FakeWindowManager : public WindowManager {
    Q_OBJECT
public:
    Status result; // answer of every operation
    bool initialized = false;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool preventClose = false;
    QString currentTitle;
    QRect geometry{10, 10, 1280, 720};
    QStringList calls;
    WindowOptions lastOptions;

    Status ensureInitialized() override;
    void waitUntilReadyToShow(const WindowOptions &options, std::function<void()> ready) override;
    Status setTitle(const QString &title) override;
    QString title() const override { return currentTitle; }
    Status setSize(const QSize &size) override;
    Status center() override;
    QRect bounds() const override { return geometry; }
    Status setBackgroundColor(const QColor &color) override;
    Status setSkipTaskbar(bool skip) override;
    Status show() override;
    Status hide() override;
    Status focus() override;
    Status minimize() override;
    Status restore() override;
    Status close() override;
    Status setPreventClose(bool prevent) override;
    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimized; }
    bool isFocused() const override { return focused; }

    // As if the desktop reported event (for example the listener minimised the window).
    void fire(WindowEvent event) { notify(event); }

private:
    Status record(const QString &call);
};

// The six fakes, published on a running engine under their registration names in place of
// whatever was registered before. Owned by the engine.
struct FakePlugins {
    FakeConnectivity *connectivity;
    FakeScreen *screen;
    FakeTrayIcon *tray;
    FakeUrlLauncher *urlLauncher;
    FakeWebView *webView;
    FakeWindowManager *windowManager;
};
FakePlugins installFakePlugins(engine::Engine *engine);

} // namespace plugins::fake
