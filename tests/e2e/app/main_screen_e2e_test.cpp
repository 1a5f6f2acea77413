// The main screen end to end: the real host (EngineWindow, the player engine, the audio
// library writing to SDL's disk output), the real UI module from the program's data folder,
// and the local radio service. The test clicks through the real QML like a listener and
// listens to what comes out.

#include <cmath>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "plugins/api/tray_icon.h"
#include "plugins/qt/qt_tray_icon.h"
#include "service_text_checks.h"
#include "web_engine_first.h"
#include "window_harness.h"

using Json = nlohmann::ordered_json;

namespace {

// Symbols of the player bar (code points of the symbol font).
const QString kPlay = QStringLiteral("\ue037");
const QString kStop = QStringLiteral("\ue047");
const QString kSoundOn = QStringLiteral("\ue050");
const QString kSoundOff = QStringLiteral("\ue04f");

constexpr int kRate = 44100; // the audio library's output rate

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString soundFile()
{
    return scratch().filePath(QStringLiteral("output.f32"));
}

// What the output carried from byte offset `from` on, skipping `skipMs` after it: loudness
// and the pitch of the left channel from its zero crossings.
struct Sound {
    double rms = 0;
    double hz = 0;
    double seconds = 0;
};

Sound heardSince(qint64 from, int skipMs = 300)
{
    QFile file(soundFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 start = from + qint64(skipMs) * kRate / 1000 * 8;
    file.seek(start - start % 8);
    const QByteArray bytes = file.readAll();
    const auto *samples = reinterpret_cast<const float *>(bytes.constData());
    const qsizetype frames = bytes.size() / 8;
    Sound sound;
    if (frames == 0)
        return sound;
    double sum = 0;
    int crossings = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        const float left = samples[2 * i];
        sum += double(left) * left;
        if (i > 0 && (samples[2 * (i - 1)] < 0) != (left < 0))
            ++crossings;
    }
    sound.rms = std::sqrt(sum / double(frames));
    sound.seconds = double(frames) / kRate;
    sound.hz = crossings / 2.0 / sound.seconds;
    return sound;
}

qint64 soundMark()
{
    return QFileInfo(soundFile()).size();
}

class MainScreenE2eTest : public WindowHarness {
protected:
    static void SetUpTestSuite()
    {
        // The output goes to a file at the pace of a real device, so the test can listen.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", soundFile().toLocal8Bit());
        startApplication("app_e2e_test", prepareWebEngine);
    }

    void SetUp() override
    {
        if (!control.available())
            GTEST_SKIP() << "needs the local radio service: run through scripts/test-session";
        control.reset();
        // One known song on the first station, held there while the test runs.
        ServiceControl::call(controlBase(), "POST", QStringLiteral("/rotation"), Json{{"paused", true}});
        stations = stationDocument();
        ASSERT_TRUE(stations.is_object() && !stations.empty());
        ServiceControl::call(controlBase(), "POST", QStringLiteral("/title"),
                             Json{{"station", stations.begin().key()}, {"artist", "Ölfarben"}, {"title", "E2E Song"}});
    }

    void TearDown() override
    {
        if (control.available())
            ServiceControl::call(controlBase(), "POST", QStringLiteral("/reset"), Json::object());
    }

    // Starts the program's window with the real UI module and waits for the main screen.
    void start()
    {
        ASSERT_TRUE(openWindow(QStringLiteral("playerBar")));
        screen = objectOfClass("app::MainScreen");
        ASSERT_NE(screen, nullptr);
    }

    QStringList markupShownAsMarkup() const
    {
        QStringList found;
        if (window && window->window())
            collectMarkupShownAsMarkup(window->window()->contentItem(), found);
        return found;
    }

    // Key presses into the focused item (keyClicks only knows widgets).
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window->window(), *c);
    }

    // Listens for a while and returns what the output carried.
    Sound listen(int ms = 1500)
    {
        const qint64 mark = soundMark();
        waitFor([] { return false; }, ms);
        return heardSince(mark);
    }

    void grab(const QString &file)
    {
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        // The pointer rests over the empty panel area, so no button shows its hover state.
        QTest::mouseMove(window->window(), QPoint(window->window()->width() / 2, window->window()->height() / 3));
        waitFor([] { return false; }, 700); // animations settle
        const QImage shot = window->window()->grabWindow();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(QStringLiteral(SCREENSHOT_DIR "/") + file)) << file.toStdString();
    }

    Json stations;
    QObject *screen = nullptr;
};

} // namespace

TEST_F(MainScreenE2eTest, ListenerPicksAStationHearsItSeesTheSongAndControlsPlayback)
{
    start();
    ASSERT_TRUE(waitFor([&] { return window->window()->title() == "Orvane Radio"; }));
    EXPECT_EQ(window->window()->size(), QSize(900, 700));

    // The drawer opens by itself with the stations in document order.
    ASSERT_TRUE(waitFor([&] { return drawerOpen(); }, 20000));
    int row = 0;
    for (const auto &[slug, record] : stations.items()) {
        EXPECT_EQ(text(QStringLiteral("stationEntry%1").arg(row)), QString::fromStdString(record["name"].get<std::string>()))
            << slug;
        ++row;
    }
    EXPECT_EQ(item(QStringLiteral("stationEntry%1").arg(row)), nullptr);
    EXPECT_EQ(text("loginEntry"), "Login");
    EXPECT_EQ(text("exitEntry"), "Exit");
    EXPECT_EQ(text("playSymbol"), kPlay);
    EXPECT_EQ(text("speakerSymbol"), kSoundOn);

    // A click plays the station: the drawer closes and its tone comes out.
    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return drawerClosed(); }));
    ASSERT_TRUE(waitFor([&] { return heardSince(0, 0).rms > 0.05; }, 20000)) << "no sound from the station";
    Sound sound = listen();
    EXPECT_GT(sound.rms, 0.05);
    EXPECT_NEAR(sound.hz, 440, 90) << "the first station is a 440 Hz tone";

    // The announced song shows in the player bar and the tooltip, and its cover is looked up.
    ASSERT_TRUE(waitFor([&] { return text("songTitle") == "E2E Song"; }, 20000)) << text("songTitle").toStdString();
    EXPECT_EQ(text("songArtist"), "Ölfarben");
    auto *tray = plugins::TrayIcon::get();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip().section(QLatin1Char('\n'), 0, 0), "Ölfarben - E2E Song");
    // Under the song, what plays: codec, bit rate, sample rate, channels.
    EXPECT_TRUE(waitFor([&] { return tray->toolTip().section(QLatin1Char('\n'), 1).contains(QStringLiteral(" kHz · ")); }))
        << tray->toolTip().toStdString();
    ASSERT_TRUE(waitFor([&] { return !control.requests(QStringLiteral("/meta/cache/lfarben-e2esong.jpg"), "HEAD").empty(); }));
    ASSERT_TRUE(waitFor([&] {
        return screen->property("playback").value<QObject *>()->property("albumArtUrl").toString().endsWith(QLatin1String("/meta/cache/default.jpg"));
    }));

    // While the station plays the button shows stop; a press pauses and shows play.
    EXPECT_EQ(text("playSymbol"), kStop);
    click("playButton");
    ASSERT_TRUE(waitFor([&] { return listen(600).rms < 0.001; }, 10000)) << "pausing did not silence the output";
    EXPECT_EQ(text("playSymbol"), kPlay);
    click("playButton");
    ASSERT_TRUE(waitFor([&] { return text("playSymbol") == kStop; }));
    ASSERT_TRUE(waitFor([&] { return listen(600).rms > 0.05; }, 10000)) << "resuming did not bring the sound back";

    click("speakerButton");
    ASSERT_TRUE(waitFor([&] { return text("speakerSymbol") == kSoundOff; }));
    ASSERT_TRUE(waitFor([&] { return listen(600).rms < 0.001; }, 10000)) << "muting did not silence the output";
    click("speakerButton");
    ASSERT_TRUE(waitFor([&] { return text("speakerSymbol") == kSoundOn; }));
    ASSERT_TRUE(waitFor([&] { return listen(600).rms > 0.05; }, 10000));

    // The exit button asks first; "No" leaves everything as it was, "Yes" closes.
    click("exitButton");
    ASSERT_TRUE(waitFor([&] { return item("dialogButton_No") && item("dialogButton_No")->isVisible(); }));
    EXPECT_EQ(text("dialogTitle"), "Exit App");
    EXPECT_EQ(text("dialogText"), "Do you wish to exit?");
    click("dialogButton_No");
    ASSERT_TRUE(waitFor([&] { return item("dialogButton_No") == nullptr; }));
    waitFor([] { return false; }, 300);
    ASSERT_NE(window->engine(), nullptr);
    EXPECT_TRUE(window->window()->isVisible());

    click("exitButton");
    ASSERT_TRUE(waitFor([&] { return item("dialogButton_Yes") && item("dialogButton_Yes")->isVisible(); }));
    click("dialogButton_Yes");
    ASSERT_TRUE(waitFor([&] { return window->engine() == nullptr; })) << "Yes did not close the window";
    window.reset();
}

TEST_F(MainScreenE2eTest, ScreenshotsOfBothLayouts)
{
    start();
    ASSERT_TRUE(waitFor([&] { return drawerOpen(); }, 20000));
    grab(QStringLiteral("main-wide-drawer.png"));

    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return drawerClosed(); }));
    ASSERT_TRUE(waitFor([&] { return text("songTitle") == "E2E Song"; }, 20000));
    ASSERT_TRUE(waitFor([&] { return text("playSymbol") == kStop; })) << "the playing station shows stop";
    ASSERT_TRUE(waitFor([&] { return item("albumArtImage")->property("opacity").toDouble() > 0.99; }));

    // Wide: the rail at the left, the 55 tile with title and artist beside it.
    EXPECT_EQ(window->window()->size(), QSize(900, 700));
    EXPECT_TRUE(item("navigationRail")->isVisible());
    EXPECT_FALSE(item("navigationBar")->isVisible());
    EXPECT_FALSE(item("nowPlayingLine")->isVisible());
    EXPECT_EQ(item("albumArt")->width(), 55);
    grab(QStringLiteral("main-wide.png"));

    click("drawerButton");
    ASSERT_TRUE(waitFor([&] { return drawerOpen(); }));
    grab(QStringLiteral("main-wide-drawer-playing.png"));
    // A tap outside closes the drawer. (The drawer tells a tap from a drag by time, so the
    // press and the release are apart, as a finger's are.)
    QTest::mousePress(window->window(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 300));
    waitFor([] { return false; }, 100);
    QTest::mouseRelease(window->window(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 300));
    ASSERT_TRUE(waitFor([&] { return drawerClosed(); }));

    click("exitButton");
    ASSERT_TRUE(waitFor([&] { return item("dialogButton_No") && item("dialogButton_No")->isVisible(); }));
    grab(QStringLiteral("main-wide-exit-dialog.png"));
    click("dialogButton_No");
    ASSERT_TRUE(waitFor([&] { return item("dialogButton_No") == nullptr; }));

    // Tall: the bar at the bottom, the 50 tile alone and the now-playing line below the bar.
    window->window()->resize(700, 900);
    ASSERT_TRUE(waitFor([&] { return item("navigationBar")->isVisible(); }));
    EXPECT_FALSE(item("navigationRail")->isVisible());
    EXPECT_TRUE(item("nowPlayingLine")->isVisible());
    EXPECT_EQ(text("nowPlayingLine"), "Ölfarben - E2E Song");
    EXPECT_EQ(item("albumArt")->width(), 50);
    grab(QStringLiteral("main-tall.png"));

    // A square window counts as tall.
    window->window()->resize(1000, 700);
    ASSERT_TRUE(waitFor([&] { return item("navigationRail")->isVisible(); }));
    window->window()->resize(800, 800);
    ASSERT_TRUE(waitFor([&] { return item("navigationBar")->isVisible(); }));
    stop();
}

TEST_F(MainScreenE2eTest, ListenerLogsInThroughTheDialogAndOutAgain)
{
    start();
    ASSERT_TRUE(waitFor([&] { return drawerOpen(); }, 20000));
    EXPECT_EQ(text("loginEntry"), "Login");
    EXPECT_FALSE(item("welcomeText")->isVisible());

    click("loginEntry");
    ASSERT_TRUE(waitFor([&] { return item("passwordField") && item("passwordField")->isVisible(); }));
    EXPECT_EQ(text("dialogTitle"), "Orvane VIP");
    EXPECT_EQ(item("userField")->property("placeholderText").toString(), "Username");
    EXPECT_EQ(item("passwordField")->property("placeholderText").toString(), "Password");
    EXPECT_EQ(item("passwordField")->property("passwordCharacter").toString(), "•");
    EXPECT_EQ(text("dialogButton_OK"), "OK");
    EXPECT_EQ(text("dialogButton_Cancel"), "Cancel");
    // Typed like a listener; the password shows only as dots.
    ASSERT_TRUE(waitFor([&] { return item("userField")->hasActiveFocus(); })) << "the name field takes the keys";
    type("demo");
    item("passwordField")->forceActiveFocus();
    type("orvane-demo");
    EXPECT_EQ(item("userField")->property("text").toString(), "demo");
    EXPECT_EQ(item("passwordField")->property("displayText").toString(), QString(11, QChar(0x2022)));
    grab(QStringLiteral("login-dialog.png"));

    click("dialogButton_OK");
    ASSERT_TRUE(waitFor([&] { return text("welcomeText") == "Welcome Demo Listener"; }));
    EXPECT_EQ(text("loginEntry"), "Logout");
    ASSERT_TRUE(waitFor([&] { return text("snackbarText") == "Welcome, Demo Listener!"; }));
    EXPECT_TRUE(screen->property("account").value<QObject *>()->property("isVip").toBool());
    grab(QStringLiteral("drawer-vip.png"));

    click("loginEntry");
    ASSERT_TRUE(waitFor([&] { return text("loginEntry") == "Login"; }));
    EXPECT_FALSE(item("welcomeText")->isVisible());
    ASSERT_TRUE(waitFor([&] { return text("snackbarText") == "Logged out"; }));
    EXPECT_FALSE(item("snackbarAction")->isVisible());
    EXPECT_FALSE(screen->property("account").value<QObject *>()->property("isVip").toBool());
    stop();
}

// Everything the service says is shown as written: a name or title holding markup shows its
// angle brackets (and fetches nothing), in the drawer, the player bar, the tooltip, the chart
// and the last-played list; a station that cannot be played says so.
TEST_F(MainScreenE2eTest, TextFromTheServiceShowsAsWrittenAndAStationThatCannotPlaySaysSo)
{
    CountingServer leak;
    ASSERT_TRUE(leak.listening());
    const std::string leakImg = "<img src=\"" + leak.url(QStringLiteral("/leak.png")).toStdString() + "\">";
    const std::string markupName = "<b>Bold</b> FM " + leakImg;
    // The chart's names are read as HTML: markup meant as text comes escaped, and escaped again
    // for the XML attribute.
    auto asName = [](const std::string &text) {
        return QString::fromStdString(text).toHtmlEscaped().toHtmlEscaped().toStdString();
    };
    control.override({{"path", "/load/charts/data.xml"}, {"status", 200}, {"content_type", "text/xml"},
                      {"body", "<charts><chart name=\"Top\"><song num=\"1\" artist=\"" + asName("<i>Chart</i> Artist")
                                   + "\" title=\"" + asName("<b>Chart</b> " + leakImg) + "\" img=\"none.jpg\"/></chart></charts>"}});
    Json document = stations;
    auto first = document.begin();
    (*first)["name"] = markupName;
    auto second = std::next(document.begin());
    (*second)["url1"] = "http://127.0.0.1:9/nothing.mp3"; // the discard port: refused
    (*second)["vip1"] = "";                                // for a VIP listener too
    const std::string unplayable = (*second)["name"].get<std::string>();
    control.override(
        {{"path", "/meta/stations.json"}, {"status", 200}, {"content_type", "application/json; charset=utf-8"},
         {"body", document.dump()}});
    control.override({{"path", "/orvane/setup/check.php"}, {"host", "vip"}, {"status", 200},
                      {"content_type", "application/json"}, {"body", R"({"valid": true, "user": "<i>Demo</i> Listener"})"}});
    ServiceControl::call(controlBase(), "POST", QStringLiteral("/title"),
                         Json{{"station", stations.begin().key()}, {"artist", "<u>Artist</u>"}, {"title", "<b>Song</b>"}});

    start();
    ASSERT_TRUE(waitFor([&] { return drawerOpen(); }, 20000));
    EXPECT_EQ(text("stationEntry0"), QString::fromStdString(markupName));
    EXPECT_EQ(markupShownAsMarkup(), QStringList());

    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return text("songTitle") == "<b>Song</b>"; }, 20000)) << text("songTitle").toStdString();
    EXPECT_EQ(text("songArtist"), "<u>Artist</u>");
    EXPECT_EQ(markupShownAsMarkup(), QStringList());
    auto *tray = dynamic_cast<plugins::QtTrayIcon *>(plugins::TrayIcon::get());
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip().section(QLatin1Char('\n'), 0, 0), "<u>Artist</u> - <b>Song</b>");
    // The stream's details may follow on a line of their own; the song stays escaped.
    EXPECT_TRUE(tray->shownToolTip().startsWith(QLatin1String("<p>&lt;u&gt;Artist&lt;/u&gt; - &lt;b&gt;Song&lt;/b&gt;")))
        << tray->shownToolTip().toStdString();
    EXPECT_FALSE(tray->shownToolTip().contains(QLatin1String("<b>")));

    click("chartsButton");
    ASSERT_TRUE(waitFor([&] { return text("songTitle") == QString::fromStdString("<b>Chart</b> " + leakImg); }, 20000))
        << text("songTitle").toStdString();
    EXPECT_EQ(text("songArtist"), "<i>Chart</i> Artist");
    EXPECT_EQ(markupShownAsMarkup(), QStringList());
    grab(QStringLiteral("chart-markup-as-text.png"));
    click("lastPlayedButton");
    ASSERT_TRUE(waitFor([&] {
        QStringList shown;
        collectShownTexts(window->window()->contentItem(), shown);
        return shown.contains(QStringLiteral("<b>Song</b>")) && shown.contains(QStringLiteral("<u>Artist</u>"));
    }, 20000)) << "the song on air is not in the station's history";
    EXPECT_EQ(markupShownAsMarkup(), QStringList());
    click("radioButton");

    QMetaObject::invokeMethod(screen->property("account").value<QObject *>(), "loginAccepted", Q_ARG(QString, "demo"), Q_ARG(QString, "orvane-demo"));
    ASSERT_TRUE(waitFor([&] { return text("snackbarText") == "Welcome, <i>Demo</i> Listener!"; }));
    click("drawerButton");
    ASSERT_TRUE(waitFor([&] { return drawerOpen(); }));
    EXPECT_EQ(text("welcomeText"), "Welcome <i>Demo</i> Listener");
    EXPECT_EQ(markupShownAsMarkup(), QStringList());
    grab(QStringLiteral("markup-as-text.png"));

    // The station whose stream is refused: a snack message names it.
    click("stationEntry1");
    ASSERT_TRUE(waitFor([&] { return text("snackbarText") == QStringLiteral("Could not play ") + QString::fromStdString(unplayable); }, 20000))
        << text("snackbarText").toStdString();
    EXPECT_EQ(text("playSymbol"), kPlay) << "nothing plays any more";
    grab(QStringLiteral("could-not-play.png"));
    stop();
    EXPECT_EQ(leak.connections(), 0) << "a text fetched the picture its markup names";
}

// A snack message quotes the service's text (a station's name, the greeting the VIP check
// sends), of any length: it stays a message at the bottom, above the player bar, instead of
// covering the whole window until it goes.
TEST_F(MainScreenE2eTest, ASnackMessageOfAnyLengthStaysAboveThePlayerBar)
{
    std::string name;
    for (int i = 0; i < 4000; ++i)
        name += "word ";
    Json document = stations;
    (*document.begin())["name"] = name;
    (*document.begin())["url1"] = "http://127.0.0.1:9/nothing.mp3"; // the discard port: refused
    (*document.begin())["vip1"] = "";
    control.override({{"path", "/meta/stations.json"}, {"status", 200}, {"content_type", "application/json; charset=utf-8"},
                      {"body", document.dump()}});
    start();
    ASSERT_TRUE(waitFor([&] { return drawerOpen(); }, 20000));
    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return text("snackbarText").startsWith(QLatin1String("Could not play word")); }, 20000))
        << text("snackbarText").left(100).toStdString();
    waitFor([] { return false; }, 500); // laid out
    QQuickItem *message = item(QStringLiteral("snackbarText"));
    QQuickItem *bar = item(QStringLiteral("playerBar"));
    ASSERT_TRUE(message && bar);
    const qreal top = message->mapToScene(QPointF(0, 0)).y();
    const qreal bottom = message->mapToScene(QPointF(0, message->height())).y();
    EXPECT_GE(top, window->window()->height() / 2) << "the message covers the window";
    EXPECT_LE(bottom, bar->mapToScene(QPointF(0, 0)).y()) << "the message covers the player bar";
    stop();
}

// Pictures pass the module's network gate in the program too: a default cover of 300 MB is cut
// off at the gate's cap and shows as a cover that cannot be loaded, instead of being read whole.
TEST_F(MainScreenE2eTest, APictureFarOverTheCapIsCutOff)
{
    control.override({{"path", "/meta/cache/default.jpg"}, {"host", "player"}, {"size_bytes", 300000000}});
    start();
    ASSERT_TRUE(waitFor([&] { return item("albumArtImage") && !control.requests(QStringLiteral("/meta/cache/default.jpg"), "GET").empty(); }, 20000));
    const int error = 3; // Image.Error
    ASSERT_TRUE(waitFor([&] { return item("albumArtImage")->property("status").toInt() == error; }, 20000))
        << "status " << item("albumArtImage")->property("status").toInt();
    EXPECT_TRUE(item("albumArtFailure")->isVisible());
    stop();
}
