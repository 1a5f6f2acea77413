// The platform plug-ins' own rules, without an engine: which links the URL launcher opens,
// how reachability maps to a connection kind, where icon files are looked for, how window
// listeners are told, the web view controller's states, and where a page may navigate.

#include <QGuiApplication>
#include <gtest/gtest.h>

#include "plugins/fake/fake_plugins.h"
#include "plugins/qt/qt_connectivity.h"
#include "plugins/qt/qt_screen.h"
#include "plugins/qt/qt_tray_icon.h"
#include "plugins/qt/qt_url_launcher.h"
#include "plugins/qt/qt_web_view.h"
#include "plugins/qt/web_page_fence.h"
#include "test_application.h"
#include "thread_names.h"
#include "wait_for.h"

using namespace plugins;

namespace {

// The fixture holds no data. The tests share only the process-wide setup below, and each one
// builds its own plug-in objects, so none depends on what another left behind.
class PluginsTest : public ::testing::Test {
protected:
    // GoogleTest runs this once, before the first test of the suite. The order inside matters: the
    // environment has to be prepared before the application object exists.
    static void SetUpTestSuite()
    {
        QtConnectivity::prepareEnvironment(); // as the host does, before any thread starts
        testApplication<QGuiApplication>("plugins_test");
    }
};

TEST_F(PluginsTest, UrlLauncherOpensOnlyWebLinks)
{
    struct Case {
        const char *url;
        bool opened;
        const char *diagnostic; // part of the line on standard error, when refused
    };
    const Case cases[] = {
        {"https://example.org/blog/post?id=1", true, nullptr},
        {"http://127.0.0.1:8080/news", true, nullptr},
        {"HTTPS://Example.org/", true, nullptr},
        {"file:///etc/passwd", false, "file:///etc/passwd: the scheme \"file\" is not opened"},
        {"javascript:alert(1)", false, "the scheme \"javascript\" is not opened"},
        {"mailto:someone@example.org", false, "the scheme \"mailto\" is not opened"},
        {"ftp://example.org/x", false, "the scheme \"ftp\" is not opened"},
        {"orvane-radio://play", false, "the scheme \"orvane-radio\" is not opened"},
        {"data:text/html,<b>x</b>", false, "the scheme \"data\" is not opened"},
        {"/relative/path", false, "the scheme \"\" is not opened"},
        {"http:///no-host", false, "the link has no host"},
        {"https://example.org/a\nforged line", true, nullptr},
        {"file:///x\nkestrune: forged", false, "file:///x%0Akestrune:%20forged"},
    };
    for (const Case &c : cases) {
        QList<QUrl> opened;
        // The opener is replaced by one that notes the link and claims success, so the test starts
        // no browser and can tell a refusal from a link that was passed on.
        QtUrlLauncher launcher([&](const QUrl &url) { opened << url; return true; });
        // GoogleTest allows one capture of standard error at a time, so each pass must fetch the
        // text before the next pass starts capturing.
        testing::internal::CaptureStderr();
        const Status status = launcher.launchUrl(QUrl(QString::fromUtf8(c.url)));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status.isOk(), c.opened) << c.url;
        // A refused link must not reach the opener at all; an error status alone would not show
        // that.
        EXPECT_EQ(opened.size(), c.opened ? 1 : 0) << c.url;
        if (c.diagnostic) {
            // rfind with position 0 matches only at the start of the text, so this is a prefix
            // check.
            EXPECT_EQ(err.rfind("url launcher: refused to open ", 0), 0u) << err;
            EXPECT_NE(err.find(c.diagnostic), std::string::npos) << c.url << ": " << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
        } else {
            EXPECT_TRUE(err.empty()) << err;
        }
    }
}

TEST_F(PluginsTest, UrlLauncherReportsALinkTheDesktopDidNotOpen)
{
    // The link is acceptable here and the opener itself fails. That has to come back as an error
    // naming the link, not as success.
    QtUrlLauncher launcher([](const QUrl &) { return false; });
    const Status status = launcher.launchUrl(QUrl(QStringLiteral("https://example.org/x")));
    EXPECT_FALSE(status.isOk());
    EXPECT_EQ(status.error(), QStringLiteral("the desktop did not open https://example.org/x"));
}

TEST_F(PluginsTest, ReachabilityMapsToAConnectionKind)
{
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    using K = Connectivity::Kind;
    EXPECT_EQ(QtConnectivity::kindOf(R::Unknown, M::Ethernet), std::nullopt) << "unknown is a failed query, not 'none'";
    // Reachability is judged before the medium: Disconnected gives None even when the medium still
    // says WiFi, just as Unknown gives no kind at all although the medium is Ethernet.
    EXPECT_EQ(QtConnectivity::kindOf(R::Disconnected, M::Unknown), K::None);
    EXPECT_EQ(QtConnectivity::kindOf(R::Disconnected, M::WiFi), K::None);
    EXPECT_EQ(QtConnectivity::kindOf(R::Local, M::Ethernet), K::Ethernet) << "a network without internet is still a connection";
    EXPECT_EQ(QtConnectivity::kindOf(R::Site, M::WiFi), K::Wifi);
    EXPECT_EQ(QtConnectivity::kindOf(R::Online, M::Cellular), K::Mobile);
    EXPECT_EQ(QtConnectivity::kindOf(R::Online, M::Bluetooth), K::Bluetooth);
    // Being online over an unrecognised medium is still a connection, so the answer is Other and
    // not None.
    EXPECT_EQ(QtConnectivity::kindOf(R::Online, M::Unknown), K::Other);
}

TEST_F(PluginsTest, ConnectivityAnswersLaterAndOnce)
{
    QtConnectivity connectivity;
    int answers = 0;
    connectivity.checkConnectivity([&](const Status &, Connectivity::Kind) { ++answers; });
    // Checked before any waiting, so an answer given synchronously would already have raised the
    // counter to 1.
    EXPECT_EQ(answers, 0) << "never inside the call";
    ASSERT_TRUE(waitFor([&] { return answers == 1; }));
    // The condition is never true, so this waits out its whole limit. It gives a second, unwanted
    // answer the chance to arrive before the count is checked again.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(answers, 1);
    // Whichever backend answered, none left a thread of GLib's behind.
    EXPECT_EQ(testsupport::threadsNamed("gmain"), 0u);
}

TEST_F(PluginsTest, IconPathsResolveAgainstTheDataFolder)
{
    // Only the relative path is joined to this folder. An absolute path and a ":/" resource path
    // come back unchanged.
    const QString data = QStringLiteral("/opt/kestrune/bin/data");
    EXPECT_EQ(QtTrayIcon::resolveIconPath(QStringLiteral("assets/orv_icon.ico"), data), data + QStringLiteral("/assets/orv_icon.ico"));
    EXPECT_EQ(QtTrayIcon::resolveIconPath(QStringLiteral("/usr/share/icons/x.png"), data), QStringLiteral("/usr/share/icons/x.png"));
    EXPECT_EQ(QtTrayIcon::resolveIconPath(QStringLiteral(":/Kestrune/App/assets/orv_icon.ico"), data), QStringLiteral(":/Kestrune/App/assets/orv_icon.ico"));
    // Qt's file classes open resources by the ":/" form and not by a "qrc:" URL, so the scheme is
    // cut off and the rest of the path kept.
    EXPECT_EQ(QtTrayIcon::resolveIconPath(QStringLiteral("qrc:/Kestrune/App/assets/orv_icon.ico"), data), QStringLiteral(":/Kestrune/App/assets/orv_icon.ico"));
}

TEST_F(PluginsTest, ScreenListsTheDisplaysAndFindsTheNearest)
{
    QtScreen screen;
    const QList<plugins::Display> displays = screen.displays();
    ASSERT_FALSE(displays.isEmpty());
    EXPECT_FALSE(screen.primaryDisplay().frame.isEmpty());
    // The point lies in no display, yet a display must come back; the first in the list is
    // expected.
    EXPECT_EQ(screen.displayNearest(QPoint(-50000, -50000)).name, displays.first().name) << "a point off every display";
    // A rectangle contains itself for QRect, so this also holds on a desktop where nothing reduces
    // the usable area.
    EXPECT_TRUE(screen.primaryDisplay().frame.contains(screen.primaryDisplay().visibleFrame));
}

// Writes "name event" to a shared log, which shows the order across several listeners. Given a
// window manager, it also takes itself off the list from within its first callback.
class Listener : public WindowListener {
public:
    explicit Listener(QStringList *log, QString name, WindowManager *removeSelfFrom = nullptr)
        : m_log(log), m_name(std::move(name)), m_removeFrom(removeSelfFrom) {}
    void onWindowEvent(WindowEvent event) override
    {
        *m_log << m_name + QLatin1Char(' ') + QLatin1String(windowEventName(event));
        // The removal happens while the manager is still telling its listeners, so the manager
        // must cope with its list changing under it and still reach the listeners that follow.
        if (m_removeFrom)
            m_removeFrom->removeListener(this);
    }

private:
    // Borrowed from the test, so the log has to outlive the listener.
    QStringList *m_log;
    QString m_name;
    // Null for a listener that stays registered.
    WindowManager *m_removeFrom;
};

TEST_F(PluginsTest, WindowListenersAreToldInOrderAndCanLeave)
{
    fake::FakeWindowManager wm;
    QStringList log;
    Listener once(&log, QStringLiteral("once"), &wm);
    Listener always(&log, QStringLiteral("always"));
    Listener removed(&log, QStringLiteral("removed"));
    // The signal writes to the same log, which fixes its place after the listeners. It carries the
    // event as an int, hence the cast back.
    QObject::connect(&wm, &WindowManager::windowEvent, [&](int event) { log << QStringLiteral("signal ") + QLatin1String(windowEventName(WindowEvent(event))); });
    wm.addListener(&once);
    wm.addListener(&always);
    wm.addListener(&always); // a second add changes nothing
    wm.addListener(&removed);
    wm.removeListener(&removed);

    wm.fire(WindowEvent::Minimize);
    wm.fire(WindowEvent::Restore);
    // "once" leaves during minimize and is missing from restore. "always" appears once per event
    // despite being added twice, and "removed" never appears.
    EXPECT_EQ(log, (QStringList{"once minimize", "always minimize", "signal minimize", "always restore", "signal restore"}));
}

TEST_F(PluginsTest, WebViewControllerNeedsTheWebEngine)
{
    QtWebViewController controller(false);
    // Starts as ok, so the failure checked below can only come from the callback.
    Status result = Status::ok();
    bool answered = false;
    controller.initialize([&](const Status &s) { result = s; answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_FALSE(result.isOk());
    EXPECT_FALSE(controller.isInitialized());
}

TEST_F(PluginsTest, WebViewControllerAppliesItsStateToTheAttachedView)
{
    QtWebViewController controller(true);
    int initializedSignals = 0;
    QObject::connect(&controller, &WebViewController::initializedChanged, [&] { ++initializedSignals; });
    QStringList results;
    // Makes a callback that adds "op ok" or "op failed: reason" to the results. The callback runs
    // later and keeps only the pointer to the operation's name, so pass string literals.
    auto record = [&](const char *op) { return [&results, op](const Status &s) { results << QString::fromLatin1(op) + (s.isOk() ? " ok" : " failed: " + s.error()); }; };

    // The order of these six calls is the test: the first comes before initialize, and the last
    // needs a view that is not attached yet. Each must answer exactly once, in the order of the
    // calls.
    controller.loadUrl(QUrl(QStringLiteral("https://site.example/news")), record("load before init"));
    controller.initialize(record("initialize"));
    controller.setBackgroundColor(QColor(0, 0, 0, 0), record("background"));
    controller.loadUrl(QUrl(QStringLiteral("file:///etc/passwd")), record("load file"));
    controller.loadUrl(QUrl(QStringLiteral("https://site.example/news")), record("load"));
    controller.goBack(record("back without view"));
    ASSERT_TRUE(waitFor([&] { return results.size() == 6; }));
    EXPECT_EQ(results, (QStringList{"load before init failed: the web view is not initialised", "initialize ok", "background ok",
                                    "load file failed: only http and https pages are loaded, not file:///etc/passwd", "load ok",
                                    "back without view failed: the web view is not shown yet"}));
    EXPECT_TRUE(controller.isInitialized());
    EXPECT_EQ(initializedSignals, 1);

    // A view that appears later gets what was asked for before.
    QObject view;
    // A bare QObject can stand in for the view because setting an undeclared property on it
    // creates a dynamic one. It has no reload() method, which the last step relies on.
    controller.attachView(&view);
    // This is the address of the load that succeeded; the refused file link left no trace in the
    // state.
    EXPECT_EQ(view.property("url").toUrl(), QUrl(QStringLiteral("https://site.example/news")));
    EXPECT_EQ(view.property("backgroundColor").value<QColor>(), QColor(0, 0, 0, 0));
    results.clear();
    controller.reload(record("reload on a view without reload()"));
    ASSERT_TRUE(waitFor([&] { return results.size() == 1; }));
    EXPECT_EQ(results.first(), QStringLiteral("reload on a view without reload() failed: the view has no reload()"));
}

TEST_F(PluginsTest, APageNavigatesOnlyWithinItsSite)
{
    using N = PageNavigation;
    // A site is scheme, host and port together, so the rows below vary one of these at a time.
    const QUrl site(QStringLiteral("http://127.0.0.1:18602/news"));
    struct Case {
        const char *url;
        bool mainFrame;
        N expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:18602/news/2", true, N::Accept},
        {"HTTP://127.0.0.1:18602/", true, N::Accept},
        {"https://127.0.0.1/news", true, N::Accept}, // the site's own https
        {"https://127.0.0.1:18602/news", true, N::OpenInBrowser},
        {"http://127.0.0.1:18603/news", true, N::OpenInBrowser},
        {"http://localhost:18602/news", true, N::OpenInBrowser},
        {"https://example.org/article", true, N::OpenInBrowser},
        {"https://example.org/embed", false, N::Accept},
        {"about:blank", false, N::Accept},
        {"data:text/html,<p>x</p>", false, N::Accept},
        {"about:blank", true, N::Refuse},
        {"data:text/html,<p>x</p>", true, N::Refuse},
        {"ssh://x", true, N::Refuse},
        {"ssh://x", false, N::Refuse},
        {"vscode://x/y", true, N::Refuse},
        {"appstream://org.example.App", false, N::Refuse},
        {"file:///etc/passwd", true, N::Refuse},
        {"file:///etc/passwd", false, N::Refuse},
        {"javascript:alert(1)", true, N::Refuse},
        {"mailto:someone@example.org", true, N::Refuse},
        {"http:///no-host", true, N::Refuse},
    };
    for (const Case &c : cases)
        EXPECT_EQ(judgePageNavigation(QUrl(QString::fromUtf8(c.url)), site, c.mainFrame), c.expected) << c.url << (c.mainFrame ? " main" : " frame");
    // Before any page is asked for there is no site: web links go to the browser.
    EXPECT_EQ(judgePageNavigation(QUrl(QStringLiteral("http://127.0.0.1:18602/news")), QUrl(), true), N::OpenInBrowser);
}

} // namespace
