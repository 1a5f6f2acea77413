// The radio panel's object against the local radio service: the heading colours from the
// configuration, the headlines from the feed (and every way the feed can fail), the links a
// tap opens through the URL launcher, and the end of the panel while work is pending.

#include <memory>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <gtest/gtest.h>

#include "app/stations/orvane_config.h"
#include "app/panels/radio/radio_state.h"
#include "plugins/fake/fake_plugins.h"
#include "service_control.h"
#include "test_application.h"

using app::Json;
using app::RadioState;

namespace {

QStringList &diagnostics()
{
    static QStringList lines;
    return lines;
}

void keepDiagnostics(QtMsgType, const QMessageLogContext &, const QString &message)
{
    diagnostics() << message;
}

QByteArray fetch(const QString &url, QByteArray *contentType = nullptr)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    waitFor([&] { return reply->isFinished(); });
    if (contentType)
        *contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

class RadioPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testApplication<QCoreApplication>("radio_panel_integration_test");
        qInstallMessageHandler(keepDiagnostics);
    }

    void SetUp() override
    {
        if (!control.available())
            GTEST_SKIP() << "needs the local radio service: run through scripts/test-session";
        control.reset();
        diagnostics().clear();
    }

    std::unique_ptr<RadioState> makePanel()
    {
        RadioState::Links links;
        links.launcher = &launcher;
        return std::make_unique<RadioState>(links);
    }

    // A new panel, started, until its headlines are in (or failed).
    std::unique_ptr<RadioState> startPanel()
    {
        auto panel = makePanel();
        panel->start();
        waitFor([&] { return !control.requests(QStringLiteral("/main/feed")).empty() && !panel->isLoading(); });
        return panel;
    }

    static Json stations()
    {
        const QByteArray body = fetch(qEnvironmentVariable("KESTRUNE_PLAYER_HOST") + QStringLiteral("/meta/stations.json"));
        return Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    }

    bool said(const QString &line) const { return diagnostics().filter(line).size() > 0; }

    ServiceControl control;
    plugins::fake::FakeUrlLauncher launcher;
};

} // namespace

TEST_F(RadioPanelTest, HeadingAndHeadlinesFromTheService)
{
    auto panel = makePanel();
    EXPECT_TRUE(panel->isLoading());
    EXPECT_EQ(panel->newsHeading(), QStringLiteral("Orvane News"));
    panel->start();
    ASSERT_TRUE(waitFor([&] { return !panel->isLoading(); }));

    EXPECT_EQ(panel->headingRgba(), 0xFFE0533Du);
    EXPECT_EQ(panel->headingTextRgba(), 0xFFFFFFFFu);
    const auto &headlines = panel->headlines();
    ASSERT_EQ(headlines.size(), 5u) << diagnostics().join('\n').toStdString();
    const QString site = qEnvironmentVariable("KESTRUNE_SITE_HOST");
    EXPECT_EQ(headlines[0].title, QStringLiteral("Summer Stage: five nights by the sea"));
    EXPECT_EQ(headlines[0].creator, QStringLiteral("Mara Ilić"));
    EXPECT_EQ(headlines[4].title, QStringLiteral("Listener mail: «Play it again»"));
    EXPECT_EQ(headlines[1].imageUrl, site + QStringLiteral("/main/images/post-2.jpg")) << "the image/png one comes first";
    EXPECT_EQ(headlines[1].link, site + QStringLiteral("/main/post/2"));
    EXPECT_FALSE(headlines[1].pubDate.isEmpty());
    EXPECT_EQ(control.requests(QStringLiteral("/orvane.json")).size(), 1u);
    EXPECT_EQ(control.requests(QStringLiteral("/main/feed")).size(), 1u);

    // A tap on a card opens its post; a link the desktop does not open is reported.
    panel->openHeadline(1);
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened.back(), QUrl(site + QStringLiteral("/main/post/2")));
    launcher.desktopOpens = false;
    panel->openHeadline(0);
    EXPECT_TRUE(said(QStringLiteral("Could not launch ") + site + QStringLiteral("/main/post/1")));
}

TEST_F(RadioPanelTest, TheSelectedStationsBillboard)
{
    const Json list = stations();
    ASSERT_TRUE(list.contains("zuravevidez"));
    auto panel = makePanel();
    EXPECT_EQ(panel->billboardUrl().toString(),
              qEnvironmentVariable("KESTRUNE_BILLBOARD_HOST") + QStringLiteral("/billboard/default.png"));

    // Its first entry has one picture and the second has closed, so the third entry's first
    // picture comes first.
    panel->updateBillboardData(app::Station(list["zuravevidez"]));
    EXPECT_EQ(panel->imagePath(), QStringLiteral("/uploads/tour-1.jpg"));
    EXPECT_EQ(panel->billboardUrl().toString(),
              qEnvironmentVariable("KESTRUNE_BILLBOARD_HOST") + QStringLiteral("/billboard//uploads/tour-1.jpg"));
    panel->tap();
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened.back(), QUrl(qEnvironmentVariable("KESTRUNE_SITE_HOST") + QStringLiteral("/main/post/2")));
    const QByteArray picture = fetch(panel->billboardUrl().toString());
    EXPECT_TRUE(picture.startsWith("\xff\xd8")) << "the billboard host serves the picture at the double-slash path";

    // A station with an empty list keeps the picture.
    panel->updateBillboardData(app::Station(list["talkloop"]));
    EXPECT_TRUE(panel->carousel().billboardEntries().empty());
    EXPECT_EQ(panel->imagePath(), QStringLiteral("/uploads/tour-1.jpg"));

    // A link the launcher refuses (not http or https) is reported, nothing opens.
    panel->updateBillboardData(app::Station(Json::parse(R"({"billboard": [
        {"link": "file:///etc/passwd", "from": "2020-01-01", "image": "x.jpg"}]})")));
    panel->tap();
    EXPECT_EQ(launcher.opened.size(), 1);
    EXPECT_TRUE(said(QStringLiteral("Could not launch file:///etc/passwd")));
}

TEST_F(RadioPanelTest, AFeedThatFailsLeavesThePanelWithoutCards)
{
    const std::string path = "/main/feed";
    const Json answers[] = {
        {{"path", path}, {"status", 500}},
        {{"path", path}, {"status", 200}, {"body", "<rss><channel><item><title>cut off"}},
        {{"path", path}, {"status", 200}, {"body", "<rss><channel><item><title>T</title><link>l</link>"
                                                   "<dc:creator>c</dc:creator><pubDate>p</pubDate>"
                                                   "<enclosure url=\"u\" type=\"image/jpeg\"/></item></channel></rss>"}},
        {{"path", path}, {"status", 404}, {"body", "<rss><channel></channel></rss>"}},
        {{"path", path}, {"status", 200}, {"content_type", "text/xml; charset=utf-8"},
         {"body_base64", QByteArray("<rss>\xff</rss>").toBase64().toStdString()}},
    };
    for (const Json &answer : answers) {
        SCOPED_TRACE(answer.dump());
        control.reset();
        diagnostics().clear();
        control.override(answer);
        auto panel = startPanel();
        EXPECT_FALSE(panel->isLoading());
        EXPECT_TRUE(panel->headlines().empty());
        EXPECT_TRUE(said(QStringLiteral("Failed to load XML data"))) << diagnostics().join('\n').toStdString();
    }

    // A feed without items is no failure: the heading stands alone.
    control.reset();
    diagnostics().clear();
    control.override({{"path", path}, {"status", 200}, {"body", "<rss><channel><title>Quiet</title></channel></rss>"}});
    auto panel = startPanel();
    EXPECT_FALSE(panel->isLoading());
    EXPECT_TRUE(panel->headlines().empty());
    EXPECT_FALSE(said(QStringLiteral("Failed to load XML data")));
}

TEST_F(RadioPanelTest, AFeedWithoutCharsetIsReadAsLatin1)
{
    control.override({{"path", "/main/feed"}, {"content_type", "application/rss+xml"}});
    auto panel = startPanel();
    ASSERT_EQ(panel->headlines().size(), 5u);
    EXPECT_EQ(panel->headlines()[4].title, QString::fromLatin1(QStringLiteral("Listener mail: «Play it again»").toUtf8()));
    EXPECT_EQ(panel->headlines()[0].creator, QString::fromLatin1(QStringLiteral("Mara Ilić").toUtf8()));
}

TEST_F(RadioPanelTest, AConfigurationThatFailsKeepsTheRing)
{
    const QByteArray good = fetch(qEnvironmentVariable("KESTRUNE_PLAYER_HOST") + QStringLiteral("/orvane.json"));
    Json badColour = Json::parse(good.constBegin(), good.constEnd());
    badColour["accent_color"] = "#zz0000";
    Json badTextColour = Json::parse(good.constBegin(), good.constEnd());
    badTextColour["accent_text_color"] = "white";
    const Json answers[] = {
        {{"path", "/orvane.json"}, {"status", 500}},
        {{"path", "/orvane.json"}, {"status", 200}, {"body", badColour.dump()}},
        {{"path", "/orvane.json"}, {"status", 200}, {"body", badTextColour.dump()}},
    };
    for (const Json &answer : answers) {
        SCOPED_TRACE(answer.dump());
        control.reset();
        diagnostics().clear();
        control.override(answer);
        auto panel = makePanel();
        panel->start();
        ASSERT_TRUE(waitFor([&] { return !diagnostics().isEmpty(); }));
        settle(300);
        EXPECT_TRUE(panel->isLoading());
        EXPECT_EQ(panel->headingRgba(), 0u);
        EXPECT_EQ(panel->headingTextRgba(), 0u);
        EXPECT_TRUE(control.requests(QStringLiteral("/main/feed")).empty());
    }
}

TEST_F(RadioPanelTest, TheEndOfThePanelWhileWorkIsPending)
{
    // The configuration answers late. Its request belongs to the holder that every panel
    // shares and that outlives this one, so the answer does arrive after the panel is gone;
    // it must start nothing for the panel (no headlines fetched, no error reported).
    control.override({{"path", "/orvane.json"}, {"delay_ms", 1500}});
    auto panel = makePanel();
    panel->start();
    ASSERT_TRUE(waitFor([&] { return !control.requests(QStringLiteral("/orvane.json")).empty(); }));
    panel->updateBillboardData(app::Station(stations()["zuravevidez"]));
    panel.reset();
    ASSERT_TRUE(waitFor([&] {
        const Json requests = control.requests(QStringLiteral("/orvane.json"));
        return !requests.empty() && requests.back()["status"].get<int>() != 0;
    }));
    settle(3500); // the answer is read, and the time passes the next rotation step, had it not been cancelled
    EXPECT_TRUE(control.requests(QStringLiteral("/main/feed")).empty())
        << "the late configuration went on to the headlines of a panel that is gone";
    EXPECT_FALSE(said(QStringLiteral("fetchConfigAndInitialize")) || said(QStringLiteral("Failed to load XML data")))
        << diagnostics().join('\n').toStdString();

    // And a new panel starts over with an empty carousel.
    auto next = startPanel();
    EXPECT_EQ(next->imagePath(), QStringLiteral("default.png"));
    EXPECT_TRUE(next->carousel().billboardEntries().empty());
    EXPECT_EQ(next->headlines().size(), 5u);
}
