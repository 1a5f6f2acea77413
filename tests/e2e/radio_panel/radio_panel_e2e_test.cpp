// The radio panel end to end: the real host and UI module against the local radio service,
// clicked like a listener would. The URL launcher is a fake, so nothing opens a browser.

#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "plugins/fake/fake_plugins.h"
#include "web_engine_first.h"
#include "window_harness.h"

using Json = nlohmann::ordered_json;

namespace {

qint64 residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return qint64(resident) * ::sysconf(_SC_PAGESIZE);
}

class RadioPanelE2eTest : public WindowHarness {
protected:
    static void SetUpTestSuite()
    {
        qputenv("SDL_AUDIODRIVER", "dummy");
        startApplication("radio_panel_e2e_test", prepareWebEngine);
    }

    void SetUp() override
    {
        if (!control.available())
            GTEST_SKIP() << "needs the local radio service: run through scripts/test-session";
        control.reset();
    }

    void TearDown() override
    {
        stop();
        if (control.available())
            control.reset();
    }

    // The paths the billboard host was asked for, oldest first.
    QStringList billboardRequests() const
    {
        QStringList paths;
        const Json log = ServiceControl::call(controlBase(), "GET", QStringLiteral("/requests?host=billboard"));
        for (const Json &r : log["requests"])
            paths << QString::fromStdString(r["path"].get<std::string>());
        return paths;
    }

    // Starts the program with the real UI module; the drawer opens when the stations are in.
    void start()
    {
        ASSERT_TRUE(openWindow(QStringLiteral("playerBar")));
        launcher = new plugins::fake::FakeUrlLauncher;
        window->engine()->registrarForPlugin(QString::fromLatin1(plugins::UrlLauncher::kRegistrationName))->publish(launcher);
        screen = objectOfClass("app::MainScreen");
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitFor([&] { return item("drawerButton") && drawerOpen(); }, 20000));
    }

    // Only what is shown: the panel keeps the items of its other layout hidden.
    QQuickItem *item(const QString &name) const override
    {
        return shownItem(name);
    }

    QObject *radioState() const
    {
        QQuickItem *panel = item(QStringLiteral("radioPanel"));
        return panel ? panel->findChild<QObject *>(QStringLiteral("radioState")) : nullptr;
    }

    // A drag by the mouse in small moves, as a hand makes it.
    void drag(QQuickItem *target, QPointF from, QPointF by)
    {
        const QPoint start = target->mapToScene(from).toPoint();
        QTest::mousePress(window->window(), Qt::LeftButton, Qt::NoModifier, start);
        for (int i = 1; i <= 12; ++i) {
            QTest::mouseMove(window->window(), start + (by * i / 12).toPoint());
            waitFor([] { return false; }, 20);
        }
        QTest::mouseRelease(window->window(), Qt::LeftButton, Qt::NoModifier, start + by.toPoint());
    }

    // Near the top of the first card's picture, which is on screen in both layouts.
    void clickCard()
    {
        QQuickItem *card = item(QStringLiteral("headlineTap"));
        ASSERT_NE(card, nullptr);
        clickAt(card, QPointF(card->width() / 2, 30));
    }

    // The billboard host serves picture as PNG under /billboard//uploads/name.
    void serveBillboardPicture(const std::string &name, const QImage &picture)
    {
        QByteArray png;
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        control.override({{"path", "/billboard//uploads/" + name}, {"host", "billboard"}, {"status", 200},
                          {"content_type", "image/png"}, {"body_base64", png.toBase64().toStdString()}});
    }

    // The station list with the first station's billboard replaced.
    void serveFirstStationBillboard(const Json &billboard)
    {
        Json stations = stationDocument();
        stations.begin().value()["billboard"] = billboard;
        control.override({{"path", "/meta/stations.json"}, {"status", 200},
                          {"content_type", "application/json; charset=utf-8"}, {"body", stations.dump()}});
    }

    QObject *screen = nullptr;
    plugins::fake::FakeUrlLauncher *launcher = nullptr; // owned by the engine
};

} // namespace

TEST_F(RadioPanelE2eTest, ASelectedStationsPicturesRotateInOrder)
{
    start();
    ASSERT_TRUE(waitFor([&] { return item("billboard") != nullptr; })) << "the headlines did not arrive";
    EXPECT_EQ(radioState()->property("catalogue").value<QObject *>(), screen->property("catalogue").value<QObject *>());

    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return drawerClosed(); }));
    // The first entry has one picture and the second is closed, so the map of the third comes
    // first, picture by picture, then the fifth entry (the fourth opens in 2098), then the first.
    const QStringList expected{
        QStringLiteral("/billboard/default.png"),         QStringLiteral("/billboard//uploads/tour-1.jpg"),
        QStringLiteral("/billboard//uploads/tour-2.jpg"), QStringLiteral("/billboard//uploads/tour-3.jpg"),
        QStringLiteral("/billboard//uploads/vip-lounge.jpg"), QStringLiteral("/billboard//uploads/summer-stage.jpg"),
    };
    ASSERT_TRUE(waitFor([&] { return billboardRequests().size() >= expected.size(); }, 40000))
        << billboardRequests().join(' ').toStdString();
    EXPECT_EQ(billboardRequests().mid(0, expected.size()), expected);

    // Leaving the panel ends its object; coming back while the station plays hands the new
    // one the station again.
    click("chartsButton");
    ASSERT_TRUE(waitFor([&] { return radioState() == nullptr; }));
    click("radioButton");
    ASSERT_TRUE(waitFor([&] {
        QObject *state = radioState();
        return state && state->property("imagePath").toString() == QLatin1String("/uploads/tour-1.jpg");
    }, 20000));
}

TEST_F(RadioPanelE2eTest, TapsOpenTheBillboardLinkAndThePosts)
{
    const QString site = qEnvironmentVariable("KESTRUNE_SITE_HOST");
    serveFirstStationBillboard(Json::array(
        {{{"link", (site + QStringLiteral("/main/post/3")).toStdString()}, {"from", "2020-01-01"}, {"image", "aurora-1.jpg"}}}));
    start();
    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return drawerClosed(); }));
    ASSERT_TRUE(waitFor([&] {
        return item("billboard") && radioState()
            && radioState()->property("imagePath").toString() == QLatin1String("/uploads/aurora-1.jpg");
    }));

    // Wide layout: the billboard opens the entry's link, the heading nothing, a card its post.
    click("billboard");
    ASSERT_TRUE(waitFor([&] { return launcher->opened.size() == 1; }));
    EXPECT_EQ(launcher->opened.back(), QUrl(site + QStringLiteral("/main/post/3")));
    click("headingBox");
    clickCard();
    ASSERT_TRUE(waitFor([&] { return launcher->opened.size() == 2; }));
    EXPECT_EQ(launcher->opened.back(), QUrl(site + QStringLiteral("/main/post/1")));

    // Tall layout: the heading belongs to the billboard area and opens the entry's link.
    window->window()->resize(700, 900);
    ASSERT_TRUE(waitFor([&] { return item("tallLayout") && item("headingBox"); }));
    EXPECT_NEAR(item("headingText")->property("font").value<QFont>().pixelSize(), 700 * 0.05, 1);
    click("headingBox");
    ASSERT_TRUE(waitFor([&] { return launcher->opened.size() == 3; }));
    EXPECT_EQ(launcher->opened.back(), QUrl(site + QStringLiteral("/main/post/3")));
    clickCard();
    ASSERT_TRUE(waitFor([&] { return launcher->opened.size() == 4; }));
    EXPECT_EQ(launcher->opened.back(), QUrl(site + QStringLiteral("/main/post/1")));
}

TEST_F(RadioPanelE2eTest, APictureThatDoesNotLoadLeavesTheBlackBox)
{
    serveFirstStationBillboard(Json::array({{{"link", "https://example.org/"}, {"from", "2020-01-01"}, {"image", "missing.jpg"}}}));
    start();
    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return item("billboardFailure") != nullptr; }, 20000));
    EXPECT_TRUE(billboardRequests().contains(QStringLiteral("/billboard//uploads/missing.jpg")));
}

TEST_F(RadioPanelE2eTest, InTheTallLayoutAHorizontalDragStepsTheCarouselAndAVerticalOneScrolls)
{
    // The second entry has no `from`: the rotation stops there at once, and any number of
    // steps from there, either way, ends on the first entry's picture.
    serveFirstStationBillboard(Json::array({{{"link", "https://example.org/a"}, {"from", "2020-01-01"}, {"image", "aurora-1.jpg"}},
                                            {{"link", "https://example.org/n"}, {"image", "aurora-2.jpg"}}}));
    start();
    window->window()->resize(700, 900);
    ASSERT_TRUE(waitFor([&] { return item("tallLayout") && item("headlineList"); }));
    click("drawerButton");
    ASSERT_TRUE(waitFor([&] { return drawerOpen(); }));
    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return drawerClosed(); }));
    ASSERT_TRUE(waitFor([&] { return radioState() && radioState()->property("imagePath").toString() == "default.png"
                                  && screen->property("catalogue").value<QObject *>()->property("currentStationId").toLongLong() >= 0; }));

    QQuickItem *list = item("headlineList");
    drag(list, QPointF(list->width() / 2, list->height() * 0.8), QPointF(0, -200));
    ASSERT_TRUE(waitFor([&] { return list->property("contentY").toDouble() > 0; })) << "the list did not scroll";
    EXPECT_EQ(radioState()->property("imagePath").toString(), "default.png");

    drag(list, QPointF(list->width() * 0.8, list->height() / 2), QPointF(-250, 0));
    ASSERT_TRUE(waitFor([&] { return radioState()->property("imagePath").toString() == "/uploads/aurora-1.jpg"; }));
}

// In the tall layout the billboard is as high as its picture at the panel's width, up to where
// the headlines would leave the panel: a tall picture is cropped there, and the heading and
// the first headline stay in view.
TEST_F(RadioPanelE2eTest, ATallBillboardPictureLeavesTheHeadlinesInView)
{
    QImage tall(300, 1800, QImage::Format_RGB32);
    tall.fill(QColor(40, 90, 160));
    serveBillboardPicture("tall.png", tall);
    serveFirstStationBillboard(Json::array({{{"link", "https://example.org/t"}, {"from", "2020-01-01"}, {"image", "tall.png"}}}));
    start();
    window->window()->resize(700, 900);
    ASSERT_TRUE(waitFor([&] { return item("tallLayout") && item("headlineList") && item("billboard"); }));

    // The default picture, a wide banner (1200 x 520), keeps the height it has at this width.
    ASSERT_TRUE(waitFor([&] { return qAbs(item("billboard")->height() - 303) < 1; }, 20000))
        << item("billboard")->height();

    click("drawerButton");
    ASSERT_TRUE(waitFor([&] { return drawerOpen(); }));
    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return drawerClosed(); }));
    ASSERT_TRUE(waitFor([&] { return item("billboard")->property("aspect").toDouble() > 5; }, 20000))
        << "the tall picture did not arrive";
    waitFor([] { return false; }, 300); // laid out again

    QQuickItem *panel = item(QStringLiteral("radioPanel"));
    ASSERT_NE(panel, nullptr);
    const qreal panelBottom = panel->mapToScene(QPointF(0, panel->height())).y();
    QQuickItem *billboard = item(QStringLiteral("billboard"));
    EXPECT_GT(billboard->height(), 303) << "a taller picture takes more of the panel";
    EXPECT_LT(billboard->height(), panel->height() * 0.75) << "the picture is not cropped";
    QQuickItem *heading = item(QStringLiteral("headingBox"));
    ASSERT_NE(heading, nullptr);
    EXPECT_LE(heading->mapToScene(QPointF(0, heading->height())).y(), panelBottom) << "the heading left the panel";
    QQuickItem *card = item(QStringLiteral("headlineTap"));
    ASSERT_NE(card, nullptr) << "no headline is in the panel";
    EXPECT_LT(card->mapToScene(QPointF(0, 48)).y(), panelBottom) << "the first headline left the panel";
}

// A feed item's title is the server's text, of any length up to the feed's own limit. Its card
// stays the size of a card: a card as tall as the whole title made the platform's tap feedback
// (the ripple, a square as wide as the card is tall) take gigabytes.
TEST_F(RadioPanelE2eTest, AHeadlineOfAnyLengthKeepsItsCardSmall)
{
    QString title;
    for (int i = 0; i < 4000; ++i)
        title += QStringLiteral("word ");
    const std::string site = qEnvironmentVariable("KESTRUNE_SITE_HOST").toStdString();
    const std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                             "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><item>"
                             "<title>" + title.toStdString() + "</title><link>" + site + "/main/post/1</link>"
                             "<dc:creator>Mara</dc:creator><pubDate>Mon, 04 Jan 2027 05:13:34 +0000</pubDate>"
                             "<enclosure url=\"" + site + "/main/images/post-1.jpg\" type=\"image/jpg\"/>"
                             "</item></channel></rss>";
    control.override({{"path", "/main/feed"}, {"host", "site"}, {"status", 200},
                      {"content_type", "application/rss+xml; charset=utf-8"}, {"body", feed}});
    const qint64 before = residentBytes();
    start();
    ASSERT_TRUE(waitFor([&] { return item("headlineTitle") && item("headlineTitle")->property("text").toString() == title; }, 20000))
        << "the headline did not arrive";
    waitFor([] { return false; }, 1000); // drawn a few times
    QQuickItem *card = item(QStringLiteral("headlineTap"));
    ASSERT_NE(card, nullptr);
    EXPECT_LT(card->height(), item(QStringLiteral("radioPanel"))->height()) << "the card is as tall as its whole title";
    EXPECT_LT(residentBytes() - before, qint64(200) << 20) << "the card took " << ((residentBytes() - before) >> 20) << " MiB";
}

// A window nobody sees (hidden, or minimised) holds the carousel where it is: no step, no
// picture fetched or decoded for it; seen again, it steps on from there to the next picture.
TEST_F(RadioPanelE2eTest, TheCarouselHoldsItsPlaceWhileTheWindowIsNotSeen)
{
    constexpr int kRotationMs = 3000; // the carousel's step
    start();
    ASSERT_TRUE(waitFor([&] { return item("billboard") != nullptr; })) << "the headlines did not arrive";
    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return drawerClosed(); }));
    auto imagePath = [&] { return radioState() ? radioState()->property("imagePath").toString() : QString(); };
    ASSERT_TRUE(waitFor([&] { return imagePath() == QLatin1String("/uploads/tour-1.jpg"); }, 20000)) << imagePath().toStdString();

    const struct {
        const char *name;
        std::function<void(QWindow *)> leave;
        const char *next;
    } cases[] = {
        {"hidden", [](QWindow *w) { w->hide(); }, "/uploads/tour-2.jpg"},
        {"minimised", [](QWindow *w) { w->showMinimized(); }, "/uploads/tour-3.jpg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString held = imagePath();
        // The picture on show has been asked for (the picture reader asks on its own thread).
        ASSERT_TRUE(waitFor([&] { return billboardRequests().join(' ').endsWith(held); })) << held.toStdString();
        const qsizetype requests = billboardRequests().size();
        c.leave(window->window());
        waitFor([] { return false; }, 2 * kRotationMs + 1000);
        EXPECT_EQ(imagePath().toStdString(), held.toStdString());
        EXPECT_EQ(billboardRequests().size(), requests) << billboardRequests().join(' ').toStdString();

        window->window()->showNormal();
        ASSERT_TRUE(waitFor([&] { return imagePath() == QLatin1String(c.next); }, 2 * kRotationMs))
            << imagePath().toStdString();
    }
}

// Without a GPU a billboard picture painted at the size it was decoded is drawn unsmoothed:
// on whole pixels it looks the same, and the painter blends it directly instead of taking its
// general path for each frame of a fade. A picture that is scaled to fit stays smoothed.
TEST_F(RadioPanelE2eTest, ABillboardPictureShownAtItsDecodedSizeIsDrawnUnsmoothedAndLooksTheSame)
{
    QImage tall(300, 1800, QImage::Format_RGB32);
    tall.fill(QColor(160, 90, 40));
    serveBillboardPicture("tall.png", tall);
    serveFirstStationBillboard(Json::array({{{"link", "https://example.org/t"}, {"from", "2020-01-01"}, {"image", "tall.png"}}}));
    start();
    ASSERT_TRUE(waitFor([&] { return item("wideLayout") && item("billboard"); })) << "the headlines did not arrive";
    auto shownLayer = [&]() -> QQuickItem * {
        for (const char *name : {"billboardLayerA", "billboardLayerB"}) {
            QQuickItem *layer = item(QString::fromLatin1(name));
            if (layer && layer->opacity() == 1.0 && layer->property("status").toInt() == 1 /* Image.Ready */)
                return layer;
        }
        return nullptr;
    };

    // The default picture, a wide banner decoded at the panel's width.
    ASSERT_TRUE(waitFor([&] { return shownLayer() != nullptr; }, 20000)) << "the default picture did not show";
    QQuickItem *banner = shownLayer();
    EXPECT_TRUE(banner->property("atDecodedSize").toBool())
        << banner->property("paintedWidth").toDouble() << " x " << banner->property("paintedHeight").toDouble();
    EXPECT_FALSE(banner->smooth());
    const QRectF area = banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()));
    const QImage unsmoothed = window->window()->grabWindow().copy(area.toAlignedRect());
    banner->setSmooth(true);
    waitFor([] { return false; }, 100); // drawn again
    const QImage smoothed = window->window()->grabWindow().copy(area.toAlignedRect());
    EXPECT_FALSE(unsmoothed.isNull());
    EXPECT_TRUE(unsmoothed == smoothed) << "the picture looks different unsmoothed";

    // The tall picture is fitted into the panel's height: scaled, and smoothed.
    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return drawerClosed(); }));
    ASSERT_TRUE(waitFor([&] { return item("billboard")->property("aspect").toDouble() > 5 && shownLayer() != nullptr; }, 20000))
        << "the tall picture did not arrive";
    QQuickItem *fitted = shownLayer();
    EXPECT_FALSE(fitted->property("atDecodedSize").toBool());
    EXPECT_TRUE(fitted->smooth());
}

// The carousel comes back to each of a station's pictures every few steps: a picture once
// shown is not fetched (nor decoded) again, even when the pictures together are more than
// Qt keeps of pictures that nothing shows (here three of 1.4 MB each, decoded at the panel's
// width).
TEST_F(RadioPanelE2eTest, APictureTheCarouselComesBackToIsNotFetchedAgain)
{
    const QStringList names{QStringLiteral("big-1.png"), QStringLiteral("big-2.png"), QStringLiteral("big-3.png")};
    Json billboard = Json::array();
    for (int i = 0; i < names.size(); ++i) {
        QImage picture(1000, 2000, QImage::Format_RGB32);
        picture.fill(QColor(40 + 60 * i, 90, 160 - 40 * i));
        serveBillboardPicture(names[i].toStdString(), picture);
        billboard.push_back({{"link", "https://example.org/" + std::to_string(i)}, {"from", "2020-01-01"},
                             {"image", names[i].toStdString()}});
    }
    serveFirstStationBillboard(billboard);
    start();
    ASSERT_TRUE(waitFor([&] { return item("billboard") != nullptr; })) << "the headlines did not arrive";
    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return drawerClosed(); }));

    // Twice round the three pictures, and on to the first a third time.
    QStringList shown;
    ASSERT_TRUE(waitFor([&] {
        const QString path = radioState() ? radioState()->property("imagePath").toString() : QString();
        if (path.startsWith(QLatin1String("/uploads/big-")) && (shown.isEmpty() || shown.last() != path))
            shown << path;
        return shown.size() >= 7;
    }, 60000)) << shown.join(' ').toStdString();
    waitFor([] { return false; }, 1500); // the last step's picture is in
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(billboardRequests().count(QStringLiteral("/billboard//uploads/") + name), 1)
            << billboardRequests().join(' ').toStdString();
    }
}
