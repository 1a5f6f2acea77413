// The news panel end to end, as a listener uses it: the real host window, the real UI module
// and the local radio service's news pages, under Xvfb. The web engine is loaded by the panel
// itself; this process links none of it.

#include <cstdio>
#include <memory>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "host/engine_window.h"
#include "host/entry.h"
#include "service_control.h"

using Json = nlohmann::ordered_json;

namespace {

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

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

// Standard output into a file while it lives, so the panel's diagnostic lines can be read.
class StdoutCapture {
public:
    StdoutCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = ::dup(1);
        ::dup2(m_file.handle(), 1);
    }
    ~StdoutCapture()
    {
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
    }
    QByteArray text()
    {
        std::fflush(stdout);
        QFile reader(m_file.fileName());
        return reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

class NewsPanelE2eTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "news_e2e_test";
        static char *argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) {
            // As the program starts: the renderer for this machine, nothing of the web engine.
            host::PrepareGraphics(argc, argv);
            auto *app = new QApplication(argc, argv);
            app->setQuitOnLastWindowClosed(false);
        }
    }

    void SetUp() override
    {
        if (!control.available())
            GTEST_SKIP() << "needs the local radio service: run through scripts/test-session";
        control.reset();
        siteHost = qgetenv("KESTRUNE_SITE_HOST");
        window = std::make_unique<host::EngineWindow>(host::BuildProject(QStringLiteral(KESTRUNE_DATA_DIR), {}));
        ASSERT_TRUE(window->Create(QStringLiteral("kestrune"), QPoint(10, 10), QSize(1280, 720)));
        ASSERT_TRUE(waitFor([&] { return item("newsButton") != nullptr && window->window()->isVisible(); }, 30000));
        // The drawer opens by itself once the station list is in; the listener closes it.
        QObject *drawer = window->engine()->rootObject()->findChild<QObject *>(QStringLiteral("stationDrawer"));
        ASSERT_NE(drawer, nullptr);
        ASSERT_TRUE(waitFor([&] { return drawer->property("position").toDouble() > 0.99; }, 30000));
        QMetaObject::invokeMethod(drawer, "close");
        ASSERT_TRUE(waitFor([&] { return !drawer->property("visible").toBool(); }));
    }

    void TearDown() override
    {
        qputenv("KESTRUNE_SITE_HOST", siteHost);
        if (window && window->window())
            window->window()->close();
        waitFor([&] { return !window || window->engine() == nullptr; });
        window.reset();
        if (control.available())
            control.reset();
    }

    QQuickItem *item(const QString &name) const
    {
        return window && window->window() ? findItem(window->window()->contentItem(), name) : nullptr;
    }

    bool shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }

    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        ASSERT_TRUE(target->isVisible()) << name.toStdString();
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier, centre);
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

    // Clicks the page's "Older news" link with the pointer, as a listener does: through the X
    // server (a click from script, or a synthetic Qt event, does not count as the listener's
    // gesture, and the engine skips such history entries on back). The page scrolls the link
    // into view and tells where it is in its title.
    void followOlderNewsLink()
    {
        QMetaObject::invokeMethod(page(), "runJavaScript",
                                  Q_ARG(QString, QStringLiteral("const a = document.getElementById('older'); a.scrollIntoView();"
                                                                "const r = a.getBoundingClientRect();"
                                                                "document.title = 'link at ' + Math.round(r.left + r.width / 2) + ' '"
                                                                " + Math.round(r.top + r.height / 2);")));
        ASSERT_TRUE(waitFor([&] { return page()->property("title").toString().startsWith(QLatin1String("link at ")); }, 60000));
        const QStringList at = page()->property("title").toString().split(QLatin1Char(' '));
        const QPoint link = page()->mapToScene(QPointF(at.value(2).toInt(), at.value(3).toInt())).toPoint();
        const int status = QProcess::execute(QStringLiteral("xdotool"),
                                             {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window->window()->winId()),
                                              QString::number(link.x()), QString::number(link.y()), QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_EQ(status, 0) << "xdotool (scripts/setup installs it)";
    }

    // The overlay ring: shown while a navigation runs.
    bool ringShown() const { return shown(QStringLiteral("pageLoadingIndicator")); }

    // Holds the site host's next answer for `path`, so the navigation is seen running.
    void slowDown(const char *path)
    {
        control.override(Json{{"path", path}, {"delay_ms", 2500}, {"times", 1}});
    }

    ServiceControl control;
    std::unique_ptr<host::EngineWindow> window;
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

    StdoutCapture out;
    click(QStringLiteral("newsButton"));
    ASSERT_TRUE(waitFor([&] { return out.text().contains("Failed to initialize WebView: "); }, 60000)) << out.text().toStdString();
    EXPECT_TRUE(out.text().contains("ERR_CONNECTION_REFUSED")) << out.text().toStdString();
    EXPECT_TRUE(waitFor([&] { return !ringShown(); }));
}

} // namespace
