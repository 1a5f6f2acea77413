// The news panel end to end, as a listener uses it: the real host window, the real UI module
// and the local radio service's news pages, under Xvfb. The web engine is loaded by the panel
// itself; this process links none of it.

#include <cstdio>
#include <memory>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "host/entry.h"
#include "output_capture.h"
#include "window_harness.h"

using Json = nlohmann::ordered_json;

namespace {

// Whether a library whose path contains `part` is mapped into this process.
bool mapped(const char *part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}

// Processes whose parent is this one and whose name starts with `name`.
int childrenNamed(const QByteArray &name)
{
    int count = 0;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = status.readAll();
        if (text.contains("\nPPid:\t" + self + "\n") && text.startsWith("Name:\t" + name))
            ++count;
    }
    return count;
}

// xdg-open first in PATH, writing down what it was asked to open: what a click on a page's
// link would have started, without starting anything. One for the whole process: the desktop
// services find xdg-open once and keep its path.
class OpenedAddresses {
public:
    static OpenedAddresses &get()
    {
        static OpenedAddresses recorder;
        return recorder;
    }

    bool ready() const { return m_ready; }
    // Forgets what was opened so far.
    void clear() { QFile::remove(file()); }
    // One line per opened address.
    std::string lines() const
    {
        QFile log(file());
        return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
    }

private:
    OpenedAddresses()
    {
        if (!m_bin.isValid())
            return;
        QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n").arg(file()).toUtf8());
        script.close();
        m_ready = script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", m_bin.path().toUtf8() + ':' + qgetenv("PATH"));
    }
    QString file() const { return m_bin.filePath(QStringLiteral("opened.txt")); }

    QTemporaryDir m_bin;
    bool m_ready = false;
};

class NewsPanelE2eTest : public WindowHarness {
protected:
    static void SetUpTestSuite()
    {
        // As the program starts: the renderer for this machine, nothing of the web engine.
        startApplication("news_e2e_test", [](int &argc, char **argv) { host::PrepareGraphics(argc, argv); });
    }

    void SetUp() override
    {
        if (!control.available())
            GTEST_SKIP() << "needs the local radio service: run through scripts/test-session";
        control.reset();
        siteHost = qgetenv("KESTRUNE_SITE_HOST");
        ASSERT_TRUE(openWindow(QStringLiteral("newsButton")));
        // The drawer opens by itself once the station list is in; the listener closes it.
        QObject *drawer = this->drawer();
        ASSERT_NE(drawer, nullptr);
        ASSERT_TRUE(waitFor([&] { return drawer->property("position").toDouble() > 0.99; }, 30000));
        QMetaObject::invokeMethod(drawer, "close");
        ASSERT_TRUE(waitFor([&] { return !drawer->property("visible").toBool(); }));
    }

    void TearDown() override
    {
        qputenv("KESTRUNE_SITE_HOST", siteHost);
        stop();
        if (control.available())
            control.reset();
    }

    bool shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }

    // The web view of the news panel, once it exists.
    QQuickItem *page() const
    {
        QQuickItem *loader = item(QStringLiteral("newsPage"));
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    ::testing::AssertionResult titleBecomes(const char *title)
    {
        if (waitFor([&] { return page() && page()->property("title").toString() == QLatin1String(title); }, 60000))
            return ::testing::AssertionSuccess();
        if (!page())
            return ::testing::AssertionFailure() << "no page view";
        return ::testing::AssertionFailure() << "the page shows \"" << page()->property("title").toString().toStdString() << "\" from "
                                             << page()->property("url").toUrl().toString().toStdString();
    }

    // Clicks the page's element `id` with the pointer, as a listener does: through the X
    // server (a click from script, or a synthetic Qt event, does not count as the listener's
    // gesture: the engine skips such history entries on back, and opens no other program for
    // them). The page scrolls the element into view and tells where it is in its title, which
    // it then takes back.
    void clickInPage(const QString &id)
    {
        QMetaObject::invokeMethod(page(), "runJavaScript",
                                  Q_ARG(QString, QStringLiteral("{ const a = document.getElementById('%1'); a.scrollIntoView();"
                                                                "const r = a.getBoundingClientRect(); window.keptTitle = document.title;"
                                                                "document.title = 'link at ' + Math.round(r.left + r.width / 2) + ' '"
                                                                " + Math.round(r.top + r.height / 2); }").arg(id)));
        ASSERT_TRUE(waitFor([&] { return page()->property("title").toString().startsWith(QLatin1String("link at ")); }, 60000));
        const QStringList at = page()->property("title").toString().split(QLatin1Char(' '));
        QMetaObject::invokeMethod(page(), "runJavaScript", Q_ARG(QString, QStringLiteral("document.title = window.keptTitle;")));
        ASSERT_TRUE(waitFor([&] { return !page()->property("title").toString().startsWith(QLatin1String("link at ")); }));
        const QPoint link = page()->mapToScene(QPointF(at.value(2).toInt(), at.value(3).toInt())).toPoint();
        const int status = QProcess::execute(QStringLiteral("xdotool"),
                                             {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window->window()->winId()),
                                              QString::number(link.x()), QString::number(link.y()), QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_EQ(status, 0) << "xdotool (scripts/setup installs it)";
    }

    void followOlderNewsLink() { clickInPage(QStringLiteral("older")); }

    // Runs `script` in the page and waits for the title it sets to start with `prefix`; the
    // title then.
    QString askPage(const QString &script, const char *prefix)
    {
        QMetaObject::invokeMethod(page(), "runJavaScript", Q_ARG(QString, script));
        waitFor([&] { return page()->property("title").toString().startsWith(QLatin1String(prefix)); }, 30000);
        return page()->property("title").toString();
    }

    // The overlay ring: shown while a navigation runs.
    bool ringShown() const { return shown(QStringLiteral("pageLoadingIndicator")); }

    // Holds the site host's next answer for `path`, so the navigation is seen running.
    void slowDown(const char *path)
    {
        control.override(Json{{"path", path}, {"delay_ms", 2500}, {"times", 1}});
    }

    QByteArray siteHost;
};

TEST_F(NewsPanelE2eTest, ShowsTheNewsPageFollowsLinksAndStartsAfreshWhenSelectedAgain)
{
    // The web engine is not loaded, and no process of it runs, before the panel is shown.
    EXPECT_FALSE(mapped("libQt6WebEngine"));
    EXPECT_EQ(childrenNamed("QtWebEngineProc"), 0);

    click(QStringLiteral("newsButton"));
    ASSERT_TRUE(titleBecomes("Orvane News"));
    ASSERT_TRUE(waitFor([&] { return !ringShown() && !shown(QStringLiteral("initializingIndicator")); }));
    EXPECT_TRUE(mapped("libQt6WebEngineCore"));
    EXPECT_GE(childrenNamed("QtWebEngineProc"), 1);

    // A link inside the page: the ring shows until the navigation completes.
    slowDown("/news/2");
    followOlderNewsLink();
    ASSERT_TRUE(waitFor([&] { return ringShown(); }));
    ASSERT_TRUE(titleBecomes("Orvane News, page 2"));
    ASSERT_TRUE(waitFor([&] { return !ringShown(); }));

    click(QStringLiteral("backButton"));
    ASSERT_TRUE(titleBecomes("Orvane News"));
    click(QStringLiteral("forwardButton"));
    ASSERT_TRUE(titleBecomes("Orvane News, page 2"));
    ASSERT_TRUE(waitFor([&] { return !ringShown(); }));

    // Reload shows the ring again until the page is back.
    slowDown("/news/2");
    click(QStringLiteral("reloadButton"));
    ASSERT_TRUE(waitFor([&] { return ringShown(); }));
    ASSERT_TRUE(waitFor([&] { return !ringShown(); }, 60000));
    EXPECT_EQ(page()->property("title").toString(), QStringLiteral("Orvane News, page 2"));

    // Leaving the panel releases its page; selecting it again starts from the news page.
    click(QStringLiteral("chartsButton"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("newsPage")) == nullptr; }));
    click(QStringLiteral("newsButton"));
    ASSERT_TRUE(titleBecomes("Orvane News"));
    EXPECT_TRUE(page()->property("url").toUrl().path().endsWith(QLatin1String("/news")));
}

TEST_F(NewsPanelE2eTest, SiteHostDownEndsTheSetUpWithItsMessage)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("KESTRUNE_SITE_HOST", QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(port));

    OutputCapture out(STDOUT_FILENO); // the panel's diagnostic lines
    click(QStringLiteral("newsButton"));
    ASSERT_TRUE(waitFor([&] { return out.text().contains("Failed to initialize WebView: "); }, 60000)) << out.text().toStdString();
    EXPECT_TRUE(out.text().contains("ERR_CONNECTION_REFUSED")) << out.text().toStdString();
    EXPECT_TRUE(waitFor([&] { return !ringShown(); }));
}

// What a page's links and requests can reach: links within the site stay in the panel, other
// web links and new windows go to the listener's browser through the URL launcher, nothing
// else reaches the desktop's opener (xdg-open, which hands ssh:, vscode:, appstream: ... to
// the programs registered for them), permissions are denied, downloads refused.
TEST_F(NewsPanelE2eTest, APageReachesOnlyTheSiteAndTheBrowser)
{
    OpenedAddresses &opened = OpenedAddresses::get();
    ASSERT_TRUE(opened.ready());
    opened.clear();
    auto openedLines = [&] { return opened.lines(); };

    // Another origin: the same server under another name.
    const QUrl site(QString::fromUtf8(siteHost));
    QUrl elsewhere = site;
    elsewhere.setHost(QStringLiteral("localhost"));
    const QString other = elsewhere.toString();
    const QString html = QStringLiteral(
        "<!doctype html><html><head><title>Fence</title></head><body>"
        "<p><a id='ssh' href='ssh://x'>ssh</a></p>"
        "<p><a id='vscode' href='vscode://x/y'>vscode</a></p>"
        "<p><a id='appstream' href='appstream://org.example.App'>appstream</a></p>"
        "<p><a id='file' href='file:///etc/hostname'>a local file</a></p>"
        "<p><a id='sshWindow' href='ssh://y' target='_blank'>ssh in a new window</a></p>"
        "<p><a id='download' href='/news/file.bin' download>a download</a></p>"
        "<p><a id='newWindow' href='%1/new-window' target='_blank'>a new window</a></p>"
        "<p><button id='popup' onclick=\"window.open('%1/popup')\">window.open</button></p>"
        "<p><a id='external' href='%1/external'>another site</a></p>"
        "</body></html>").arg(other);
    control.override(Json{{"path", "/news"}, {"host", "site"}, {"content_type", "text/html"}, {"body", html.toStdString()}});
    control.override(Json{{"path", "/news/file.bin"}, {"host", "site"}, {"content_type", "application/octet-stream"}, {"body", "bytes"}});

    click(QStringLiteral("newsButton"));
    ASSERT_TRUE(titleBecomes("Fence"));
    const QString downloads = page()->property("profile").value<QObject *>()->property("downloadPath").toString();
    const QStringList downloadedBefore = QDir(downloads).entryList(QDir::Files);

    struct Case {
        const char *id;
        const char *opens; // what reaches xdg-open (through the URL launcher), or nothing
    };
    const Case cases[] = {
        {"ssh", nullptr},
        {"vscode", nullptr},
        {"appstream", nullptr},
        {"file", nullptr},
        {"sshWindow", nullptr},
        {"download", nullptr},
        {"newWindow", "/new-window"},
        {"popup", "/popup"},
        {"external", "/external"}, // last: a fault here leaves the page
    };
    std::string expected;
    for (const Case &c : cases) {
        clickInPage(QString::fromLatin1(c.id));
        if (c.opens) {
            expected += (other + QLatin1String(c.opens) + QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(waitFor([&] { return openedLines().size() >= expected.size(); }, 10000)) << c.id;
        }
        // Whatever else a click would start has started by then.
        waitFor([] { return false; }, 2500);
        EXPECT_EQ(openedLines(), expected) << c.id;
        const QUrl now = page()->property("url").toUrl();
        EXPECT_EQ(now.adjusted(QUrl::RemovePath).toString().toStdString(), site.adjusted(QUrl::RemovePath).toString().toStdString()) << c.id;
        EXPECT_EQ(page()->property("title").toString().toStdString(), "Fence") << c.id;
    }
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString(), downloadedBefore.join(QLatin1Char(' ')).toStdString())
        << downloads.toStdString();

    // Permission requests end at once, refused: none waits for an answer.
    askPage(QStringLiteral(
                "window.outcomes = {}; {"
                "const settle = (name, ask) => { try { ask().then(v => outcomes[name] = 'granted ' + v,"
                "                                              e => outcomes[name] = 'refused ' + e.name); }"
                "                                 catch (e) { outcomes[name] = 'refused ' + e.name; } };"
                "settle('camera', () => navigator.mediaDevices.getUserMedia({video: true}));"
                "settle('microphone', () => navigator.mediaDevices.getUserMedia({audio: true}));"
                "settle('screen', () => navigator.mediaDevices.getDisplayMedia({video: true}));"
                "settle('clipboard', () => navigator.clipboard.readText());"
                "settle('notifications', () => Notification.requestPermission().then(v => v === 'granted' ? v : Promise.reject({name: v})));"
                "navigator.geolocation.getCurrentPosition(() => outcomes.location = 'granted', e => outcomes.location = 'refused ' + e.code);"
                "document.title = 'asked'; }"),
            "asked");
    const char *const asked[] = {"camera", "clipboard", "location", "microphone", "notifications", "screen"};
    QString outcomes;
    waitFor([&] {
        outcomes = askPage(QStringLiteral("document.title = 'outcomes ' + JSON.stringify(outcomes, Object.keys(outcomes).sort());"), "outcomes ");
        return QJsonDocument::fromJson(outcomes.mid(9).toUtf8()).object().size() == int(std::size(asked));
    }, 60000); // the engine looks for sound devices before it asks, slowly on a busy machine
    const QJsonObject answers = QJsonDocument::fromJson(outcomes.mid(9).toUtf8()).object();
    for (const char *name : asked) {
        const QString answer = answers.value(QLatin1String(name)).toString();
        EXPECT_TRUE(answer.startsWith(QLatin1String("refused "))) << name << ": " << (answer.isEmpty() ? "no answer" : answer.toStdString());
    }
    EXPECT_EQ(openedLines(), expected);
}

// A page's script alone opens nothing outside the panel: windows it opens and navigations to
// another site, with no click or key of the listener's, would each start the listener's
// browser (a page that loops would start it without end). The listener's click still does.
TEST_F(NewsPanelE2eTest, APageOpensTheBrowserOnlyWhenTheListenerActs)
{
    OpenedAddresses &opened = OpenedAddresses::get();
    ASSERT_TRUE(opened.ready());
    opened.clear();
    QUrl elsewhere(QString::fromUtf8(siteHost));
    elsewhere.setHost(QStringLiteral("localhost"));
    const QString other = elsewhere.toString();
    const QString html = QStringLiteral(
        "<!doctype html><html><head><title>Alone</title></head><body>"
        "<p><a id='external' href='%1/external'>another site</a></p>"
        "<script>let n = 0; const t = setInterval(() => { ++n; window.open('%1/popup-' + n); location.href = '%1/away-' + n;"
        " if (n === 5) { clearInterval(t); setTimeout(() => document.title = 'done', 500); } }, 200);</script>"
        "</body></html>").arg(other);
    control.override(Json{{"path", "/news"}, {"host", "site"}, {"content_type", "text/html"}, {"body", html.toStdString()}});

    click(QStringLiteral("newsButton"));
    ASSERT_TRUE(titleBecomes("done"));
    waitFor([] { return false; }, 2500); // whatever the script started has started by then
    EXPECT_EQ(opened.lines(), "") << "the page opened the browser by itself";
    EXPECT_EQ(page()->property("url").toUrl().adjusted(QUrl::RemovePath).toString().toStdString(),
              QUrl(QString::fromUtf8(siteHost)).adjusted(QUrl::RemovePath).toString().toStdString());

    clickInPage(QStringLiteral("external"));
    const std::string expected = (other + QLatin1String("/external\n")).toStdString();
    EXPECT_TRUE(waitFor([&] { return opened.lines().size() >= expected.size(); }, 10000));
    waitFor([] { return false; }, 2500);
    EXPECT_EQ(opened.lines(), expected) << "the listener's click";
}

// Keys typed into the page stay there: a search field gets its spaces and letters, Space
// scrolls the page; the player's keys act where the page does not take them (M on the page,
// Ctrl+Q, every key once the page is gone).
TEST_F(NewsPanelE2eTest, KeysTypedIntoThePageStayThere)
{
    control.override(Json{{"path", "/news"}, {"host", "site"}, {"content_type", "text/html"},
                          {"body", "<!doctype html><html><head><title>Keys</title></head><body>"
                                   "<p><input id='search'></p><p id='text'>Some news.</p><div style='height: 5000px'></div>"
                                   "</body></html>"}});
    QObject *screen = nullptr;
    for (QObject *object : window->engine()->rootObject()->findChildren<QObject *>())
        if (QByteArray(object->metaObject()->className()) == "app::MainScreen")
            screen = object;
    ASSERT_NE(screen, nullptr);
    QObject *playback = screen->property("playback").value<QObject *>();
    auto playing = [&] { return playback->property("playing").toBool(); };
    auto muted = [&] { return playback->property("muted").toBool(); };
    // The player answers later: whatever a key started has arrived by then.
    auto settle = [] { waitFor([] { return false; }, 1500); };

    // A station plays, so play/stop and mute show.
    QMetaObject::invokeMethod(playback, "stationSelect", Q_ARG(int, 0));
    ASSERT_TRUE(waitFor([&] { return playing(); }, 30000));
    ASSERT_FALSE(muted());

    click(QStringLiteral("newsButton"));
    ASSERT_TRUE(titleBecomes("Keys"));
    ASSERT_TRUE(waitFor([&] { return !ringShown(); }));

    // The search field has the keys.
    clickInPage(QStringLiteral("search"));
    ASSERT_TRUE(waitFor([&] { return askPage(QStringLiteral("document.title = 'focus ' + document.activeElement.id;"), "focus ") == "focus search"; }));
    for (char key : {' ', 'm'})
        QTest::keyClick(window->window(), key);
    settle();
    EXPECT_EQ(askPage(QStringLiteral("document.title = 'value [' + document.getElementById('search').value + ']';"), "value "), QStringLiteral("value [ m]"));
    EXPECT_TRUE(playing()) << "Space in the search field stopped the player";
    EXPECT_FALSE(muted()) << "M in the search field muted the player";

    // Out of the field, Space scrolls the page and leaves the player alone.
    clickInPage(QStringLiteral("text"));
    ASSERT_TRUE(waitFor([&] { return askPage(QStringLiteral("document.title = 'focus ' + document.activeElement.tagName;"), "focus ") == "focus BODY"; }));
    // Back to the top: the click scrolled the text into view.
    ASSERT_EQ(askPage(QStringLiteral("window.scrollTo(0, 0); document.title = 'top ' + window.scrollY;"), "top "), QStringLiteral("top 0"));
    QTest::keyClick(window->window(), Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return askPage(QStringLiteral("document.title = 'scrolled ' + (window.scrollY > 0);"), "scrolled ") == "scrolled true"; }, 10000))
        << "Space did not scroll the page";
    settle();
    EXPECT_TRUE(playing()) << "Space on the page stopped the player";

    // M, which the page does not take, mutes; Ctrl+Q asks to exit.
    QTest::keyClick(window->window(), Qt::Key_M);
    EXPECT_TRUE(waitFor([&] { return muted(); }, 10000)) << "M on the page did not reach the player";
    QTest::keyClick(window->window(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("dialogButton_No")); })) << "Ctrl+Q on the page did not ask to exit";
    click(QStringLiteral("dialogButton_No"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("dialogButton_No")) == nullptr; }));

    // Another panel: Space is the player's again.
    click(QStringLiteral("chartsButton"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("newsPage")) == nullptr; }));
    QTest::keyClick(window->window(), Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return !playing(); }, 10000)) << "Space outside the page did not stop the player";
}

} // namespace
