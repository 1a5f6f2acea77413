// The main screen's desktop integration against the local radio service and a stand-in for
// the player engine (FakeHost), with fake media controls, notifications and sleep monitor:
// what the desktop asks for becomes the main screen's own requests, what the desktop sees
// follows the engine's answers, and a dropped stream is started again only when the listener
// asked for it.

#include <cmath>
#include <functional>

#include <QImage>

#include "app/common/app_settings.h"
#include "app/common/preference_store.h"
#include "app/desktop/desktop_integration.h"
#include "app/playback/recording_control.h"
#include "app/playback/sleep_timer.h"
#include "app/playback/stream_details.h"
#include "app/playback/volume_control.h"
#include "main_screen_fixture.h"
#include "plugins/fake/fake_desktop_plugins.h"

namespace {

using plugins::MediaControls;
using Status = plugins::MediaControls::PlaybackStatus;

constexpr const char *kPlayer = "velmora.radio/player";

class DesktopTest : public MainScreenTest {
protected:
    void SetUp() override
    {
        MainScreenTest::SetUp();
        if (IsSkipped())
            return;
        setSwitches(false, false);
        // The engine plays a stream it could start, as the real one does.
        host.answer = [this](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            if (call.method != "playStart")
                return false;
            if (failStarts > 0) {
                --failStarts;
                result.error("Stream Creation Failed", "The stream could not be created (audio error 404)");
                return true;
            }
            host.startStream();
            result.success("Audio started successfully");
            return true;
        };
        app::openPreferenceStore()->remove(QStringLiteral("volume"));
        volume = std::make_unique<app::VolumeControl>(app::VolumeControl::Links{&host.requests});
        volume->componentComplete();
        integration = std::make_unique<app::DesktopIntegration>(
            app::DesktopIntegration::Links{&media, &notifications, &sleep, &tray, &windowManager});
        integration->setPlayback(screen->playback());
        // As the main screen's view wires it: the desktop's Quit is the exit confirmation's "Yes".
        QObject::connect(integration.get(), &app::DesktopIntegration::quitRequested, screen.get(),
                         &MainScreen::exitConfirmed);
        integration->setVolumeControl(volume.get());
        integration->componentComplete();
    }

    void TearDown() override
    {
        integration.reset();
        volume.reset();
        app::openPreferenceStore()->remove(QStringLiteral("volume"));
        setSwitches(false, false);
    }

    std::vector<double> levelsSent() const
    {
        std::vector<double> levels;
        for (const auto &call : host.requestsNamed("playerVolume"))
            levels.push_back(call.argument.isDouble() ? call.argument.toDouble() : -1.0);
        return levels;
    }

    static void setSwitches(bool reconnect, bool songNotifications)
    {
        app::AppSettings settings;
        settings.setReconnect(reconnect);
        settings.setSongNotifications(songNotifications);
    }

    std::string playStartStation(std::size_t index) const
    {
        const auto starts = host.requestsNamed("playStart");
        if (index >= starts.size())
            return "<none>";
        return starts[index].argument.toMap().find("station")->toString();
    }

    void announce(const std::string &artist, const std::string &title)
    {
        ASSERT_EQ(host.callUi(kPlayer, "updateMeta", engine::Map{{"artist", artist}, {"title", title}}).kind,
                  engine::MethodReply::Kind::Success);
    }

    plugins::fake::FakeMediaControls media;
    plugins::fake::FakeDesktopNotifications notifications;
    plugins::fake::FakeSleepMonitor sleep;
    std::unique_ptr<app::VolumeControl> volume;
    std::unique_ptr<app::DesktopIntegration> integration;
    int failStarts = 0;
};

TEST_F(DesktopTest, TheDesktopsRequestsRunThroughThePlayersOwnControls)
{
    startWithStations();
    EXPECT_EQ(media.identity, "Orvane Radio");
    EXPECT_EQ(media.desktopEntry, "radio.velmora.kestrune");
    EXPECT_EQ(media.playbackStatus(), Status::Stopped);
    EXPECT_TRUE(media.canGoNext());
    EXPECT_TRUE(media.canGoPrevious());

    // Play with nothing chosen yet starts the catalogue's first station.
    emit media.playRequested();
    ASSERT_TRUE(waitFor([&] { return media.playbackStatus() == Status::Playing; }));
    EXPECT_EQ(playStartStation(0), "Bravo");
    EXPECT_EQ(media.track().album, "Bravo");

    // Each song is a new track with the cover the player bar shows.
    announce("AC/DC", "Back In Black");
    EXPECT_EQ(media.track().title, "Back In Black");
    EXPECT_EQ(media.track().artist, "AC/DC");
    const quint64 first = media.track().number;
    ASSERT_TRUE(waitFor([&] { return media.track().artUrl.contains(QLatin1String("/meta/cache/")); }));
    EXPECT_EQ(media.track().artUrl, screen->playback()->albumArtUrl());
    announce("AC/DC", "Back In Black");
    EXPECT_GT(media.track().number, first) << "the same song announced again is a new track";

    // Pause, play-pause and stop go through the play/stop button's request; the status
    // follows the engine's answers.
    struct Step {
        void (MediaControls::*request)();
        Status status;
        std::size_t toggles;
    };
    const Step steps[] = {
        {&MediaControls::pauseRequested, Status::Paused, 1},
        {&MediaControls::pauseRequested, Status::Paused, 1},   // already paused: nothing sent
        {&MediaControls::playPauseRequested, Status::Playing, 2},
        {&MediaControls::playRequested, Status::Playing, 2},   // already playing: nothing sent
        {&MediaControls::stopRequested, Status::Stopped, 3},
        {&MediaControls::playPauseRequested, Status::Playing, 4},
    };
    for (const Step &step : steps) {
        emit(media.*step.request)();
        EXPECT_TRUE(waitFor([&] { return host.requestsNamed("playToggle").size() == step.toggles; }));
        EXPECT_TRUE(waitFor([&] { return media.playbackStatus() == step.status; }))
            << "after toggle " << step.toggles << ": " << MediaControls::statusName(media.playbackStatus()).toStdString();
    }
    EXPECT_TRUE(screen->playback()->playing());

    // Next and previous walk the catalogue in its order and wrap around.
    const char *walk[][2] = {{"next", "Alpha"}, {"next", "Charlie"}, {"next", "Bravo"}, {"previous", "Charlie"}};
    std::size_t starts = 1;
    for (const auto &step : walk) {
        const std::string direction = step[0];
        const char *station = step[1];
        if (direction == "next")
            emit media.nextRequested();
        else
            emit media.previousRequested();
        ASSERT_TRUE(waitFor([&] { return host.requestsNamed("playStart").size() == starts + 1; }));
        EXPECT_EQ(playStartStation(starts), station) << direction;
        ++starts;
        EXPECT_TRUE(waitFor([&] { return media.track().album == QLatin1String(station); }));
    }

    // The volume is the listener's level: 0 mutes through the speaker button's request (the
    // level stays), more sets the level and unmutes; what the desktop sees is 0 while muted.
    EXPECT_EQ(media.volume(), 1.0);
    struct VolumeStep {
        double requested;
        std::size_t mutes;
        double level;
        double shown;
    };
    const VolumeStep volumes[] = {
        {0.0, 1, 1.0, 0.0}, {0.0, 1, 1.0, 0.0}, {0.4, 2, 0.4, 0.4}, {1.0, 2, 1.0, 1.0}, {0.25, 2, 0.25, 0.25},
    };
    for (const VolumeStep &v : volumes) {
        emit media.volumeRequested(v.requested);
        EXPECT_TRUE(waitFor([&] { return host.requestsNamed("playerMute").size() == v.mutes; })) << v.requested;
        EXPECT_TRUE(waitFor([&] { return media.volume() == v.shown; })) << v.requested << " shows " << media.volume();
        EXPECT_EQ(volume->level(), v.level) << v.requested;
    }
    EXPECT_FALSE(screen->playback()->muted());
    EXPECT_TRUE(waitFor([&] { return levelsSent() == std::vector<double>{0.4, 1.0, 0.25}; }));
    // The player bar's slider and keys move the same level, and the desktop sees it.
    volume->step(-1);
    EXPECT_EQ(media.volume(), 0.2);

    emit media.raiseRequested();
    EXPECT_TRUE(tray.calls.contains(QStringLiteral("showAppWindow")));
    EXPECT_EQ(leaves, 0);
    emit media.quitRequested();
    EXPECT_EQ(leaves, 1);
}

TEST_F(DesktopTest, ASongIsNotifiedOnlyWhenAskedForAndTheWindowIsNotInFront)
{
    startWithStations();
    screen->playback()->stationSelect(0);
    windowManager.visible = true;
    windowManager.focused = true;

    // Each case is followed by one that must notify; the count shows whether it notified too.
    struct Case {
        const char *name;
        bool switchOn, visible, focused, minimized;
        bool notifies;
    };
    const Case cases[] = {
        {"switch off, hidden", false, false, false, false, false},
        {"in front", true, true, true, false, false},
        {"hidden", true, false, false, false, true},
        {"behind another window", true, true, false, false, true},
        {"minimised", true, true, true, true, true},
    };
    int expected = 0, song = 0;
    for (const Case &c : cases) {
        setSwitches(false, c.switchOn);
        windowManager.visible = c.visible;
        windowManager.focused = c.focused;
        windowManager.minimized = c.minimized;
        announce("Artist " + std::to_string(song), "Song " + std::to_string(song));
        ++song;
        if (c.notifies) {
            ++expected;
            ASSERT_TRUE(waitFor([&] { return notifications.shown.size() == qsizetype(expected); }, 20000)) << c.name;
            continue;
        }
        // A probe that must notify: had the case notified too, there would be one more.
        setSwitches(false, true);
        windowManager.visible = false;
        announce("Probe", "Probe " + std::to_string(song));
        ++song;
        ++expected;
        ASSERT_TRUE(waitFor([&] { return notifications.shown.size() == qsizetype(expected); }, 20000))
            << c.name << ": " << notifications.shown.size() << " shown";
        EXPECT_EQ(notifications.shown.back().body, "Probe") << c.name;
    }

    // The same song announced again is no change: only the probe after it notifies.
    announce("Artist " + std::to_string(song - 1), "Song " + std::to_string(song - 1));
    announce("Probe", "Probe again");
    ASSERT_TRUE(waitFor([&] { return notifications.shown.size() == qsizetype(expected + 1); }, 20000));
    EXPECT_EQ(notifications.shown.back().summary, "Probe again");

    // What a notification carries: title, artist and the cover that was found for the song.
    ASSERT_EQ(notifications.shown.size(), 6);
    const auto &hidden = notifications.shown[2];
    EXPECT_EQ(hidden.summary, "Song 4");
    EXPECT_EQ(hidden.body, "Artist 4");
    for (const auto &shown : notifications.shown)
        EXPECT_FALSE(shown.picture.isNull()) << shown.summary.toStdString() << ": the cover comes along";
}

TEST_F(DesktopTest, ADroppedStreamIsStartedAgainWithGrowingPausesWhenSwitchedOn)
{
    startWithStations();
    screen->playback()->stationSelect(1);
    ASSERT_TRUE(waitFor([&] { return media.playbackStatus() == Status::Playing; }));

    // Switched off: the end of the stream is only noted, nothing is tried.
    ASSERT_EQ(host.callUi(kPlayer, "streamEnded", engine::Map{{"error", 0}}).kind, engine::MethodReply::Kind::Success);
    EXPECT_FALSE(screen->playback()->reconnecting());
    EXPECT_TRUE(host.requestsNamed("isPlaying").empty());

    // Switched on: two attempts fail, the third plays; the pauses grow 1 s, 2 s, 4 s.
    setSwitches(true, false);
    host.stream = audio::Stopped; // the server went away
    failStarts = 2;
    auto changes = watch(screen->playback(), &app::PlaybackController::reconnectingChanged);
    ASSERT_EQ(host.callUi(kPlayer, "streamEnded", engine::Map{{"error", 0}}).kind, engine::MethodReply::Kind::Success);
    ASSERT_TRUE(waitFor([&] { return screen->playback()->reconnecting(); }));
    EXPECT_EQ(media.playbackStatus(), Status::Playing) << "the desktop sees a player that tries to play";
    ASSERT_TRUE(waitFor([&] { return !screen->playback()->reconnecting(); }, 30000));
    EXPECT_EQ(changes->count, 2);
    const auto starts = host.requestsNamed("playStart");
    ASSERT_EQ(starts.size(), 4u) << "the listener's start and three attempts";
    for (const auto &start : starts)
        EXPECT_EQ(start.argument.toMap().find("station")->toString(), "Alpha");
    EXPECT_TRUE(screen->playback()->playing());
    EXPECT_EQ(failStarts, 0);

    // A late notice of a stream that was replaced meanwhile: the engine plays, nothing is tried.
    const std::size_t asked = host.requestsNamed("isPlaying").size();
    ASSERT_EQ(host.callUi(kPlayer, "streamEnded", engine::Map{{"error", 5}}).kind, engine::MethodReply::Kind::Success);
    ASSERT_TRUE(waitFor([&] { return host.requestsNamed("isPlaying").size() == asked + 1; }));
    host.callUi("velmora.radio/receiver", "ping"); // the answer to isPlaying has been handled
    EXPECT_FALSE(screen->playback()->reconnecting());

    // The listener stops while attempts fail: no more attempts, the play symbol is back.
    host.stream = audio::Stopped;
    failStarts = 1000;
    ASSERT_EQ(host.callUi(kPlayer, "streamEnded", engine::Map{{"error", 5}}).kind, engine::MethodReply::Kind::Success);
    ASSERT_TRUE(waitFor([&] { return screen->playback()->reconnecting(); }));
    ASSERT_TRUE(waitFor([&] { return host.requestsNamed("playStart").size() == 5; }));
    screen->playback()->playerPlay();
    EXPECT_FALSE(screen->playback()->reconnecting());
    EXPECT_FALSE(screen->playback()->playing());
    EXPECT_TRUE(host.requestsNamed("playToggle").empty()) << "stopping the attempts sends nothing to the engine";

    // Picking another station ends the attempts as well.
    ASSERT_EQ(host.callUi(kPlayer, "streamEnded", engine::Map{{"error", 5}}).kind, engine::MethodReply::Kind::Success);
    ASSERT_TRUE(waitFor([&] { return screen->playback()->reconnecting(); }));
    failStarts = 0;
    screen->playback()->stationSelect(2);
    EXPECT_FALSE(screen->playback()->reconnecting());
}

TEST_F(DesktopTest, AStationThatPlayedBeforeSleepIsStartedAgainOnWaking)
{
    startWithStations();
    screen->playback()->stationSelect(0);
    ASSERT_TRUE(waitFor([&] { return host.stream == audio::Playing; }));

    struct Case {
        const char *name;
        bool switchOn;
        std::optional<int> streamBeforeSleep; // as the library has it
        bool droppedBeforeSleep;              // the stream ended and the attempts are under way
        std::size_t startsAfterWaking;
    };
    const Case cases[] = {
        {"switched off", false, audio::Playing, false, 0},
        {"paused by the listener", true, audio::Paused, false, 0},
        {"stopped", true, audio::Stopped, false, 0},
        {"playing", true, audio::Playing, false, 1},
        {"dropped, reconnecting", true, audio::Stopped, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setSwitches(c.switchOn, false);
        host.stream = c.streamBeforeSleep;
        if (c.droppedBeforeSleep) {
            failStarts = 1000;
            ASSERT_EQ(host.callUi(kPlayer, "streamEnded", engine::Map{{"error", 5}}).kind,
                      engine::MethodReply::Kind::Success);
            ASSERT_TRUE(waitFor([&] { return screen->playback()->reconnecting(); }));
        }
        const std::size_t starts = host.requestsNamed("playStart").size();
        const std::size_t asked = host.requestsNamed("isPlaying").size();
        sleep.sleep();
        if (!c.droppedBeforeSleep) {
            ASSERT_TRUE(waitFor([&] { return host.requestsNamed("isPlaying").size() == asked + 1; }));
        }
        host.callUi("velmora.radio/receiver", "ping"); // the answers to the questions are in
        failStarts = 0;
        sleep.wake();
        if (c.startsAfterWaking) {
            ASSERT_TRUE(waitFor([&] { return host.requestsNamed("playStart").size() == starts + 1; }));
            ASSERT_TRUE(waitFor([&] { return !screen->playback()->reconnecting(); }));
        }
        host.callUi("velmora.radio/receiver", "ping");
        EXPECT_EQ(host.requestsNamed("playStart").size(), starts + c.startsAfterWaking);
        EXPECT_EQ(host.stream, c.startsAfterWaking ? std::optional<int>(audio::Playing) : c.streamBeforeSleep);
    }
}

// A server that drops every stream as soon as it plays is tried ever more rarely; the pauses
// start over only after steady play or when the listener picks a station.
TEST_F(DesktopTest, ReconnectPausesStartOverOnlyAfterSteadyPlayOrAChoice)
{
    startWithStations();
    setSwitches(true, false);
    constexpr int kSteadyMs = 3000; // far above the few milliseconds between a start and its drop
    screen->playback()->reconnector()->setTiming({40, 320, kSteadyMs});
    screen->playback()->stationSelect(1);
    ASSERT_TRUE(waitFor([&] { return host.stream == audio::Playing; }));

    enum Before { Nothing, SteadyPlay, ListenerChoice };
    struct Step {
        const char *name;
        Before before;
        int pauseMs; // planned before the attempt that follows the drop
    };
    const Step steps[] = {
        {"first drop", Nothing, 40},
        {"dropped at once again", Nothing, 80},
        {"and again", Nothing, 160},
        {"and again", Nothing, 320},
        {"at the longest", Nothing, 320},
        {"after steady play", SteadyPlay, 40},
        {"dropped at once after that", Nothing, 80},
        {"after the listener picked a station", ListenerChoice, 40},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before == SteadyPlay)
            settle(kSteadyMs + 500);
        if (step.before == ListenerChoice) {
            const std::size_t starts = host.requestsNamed("playStart").size();
            screen->playback()->stationSelect(2);
            ASSERT_TRUE(waitFor([&] { return host.requestsNamed("playStart").size() > starts; }));
            host.callUi("velmora.radio/receiver", "ping"); // its answer is in
        }
        host.stream = audio::Stopped;
        ASSERT_EQ(host.callUi(kPlayer, "streamEnded", engine::Map{{"error", 5}}).kind, engine::MethodReply::Kind::Success);
        ASSERT_TRUE(waitFor([&] { return screen->playback()->reconnecting(); }));
        EXPECT_EQ(screen->playback()->reconnector()->plannedDelayMs(), step.pauseMs);
        ASSERT_TRUE(waitFor([&] { return !screen->playback()->reconnecting(); })) << "the attempt plays";
        EXPECT_EQ(host.stream, std::optional<int>(audio::Playing));
    }
}

TEST(ReconnectPauses, GrowFromOneSecondToThirtyAtMost)
{
    const std::pair<int, int> table[] = {{-1, 1000}, {0, 1000}, {1, 2000}, {2, 4000}, {3, 8000},
                                         {4, 16000}, {5, 30000}, {6, 30000}, {40, 30000}};
    for (const auto &[attempt, ms] : table)
        EXPECT_EQ(app::Reconnector::delayMs(attempt), ms) << attempt;
}

} // namespace

// The level the listener sets is kept across starts and only then sent at start-up; steps and
// wheel notches (over the slider or the notification-area icon) move it by 5 % within
// 0..100 %, a fine wheel adds up to whole notches, and a value in the preference file that is
// no level counts as 100 %.
TEST_F(DesktopTest, TheVolumeLevelIsKeptAcrossStartsAndStepsWithinItsRange)
{
    EXPECT_TRUE(levelsSent().empty()) << "an untouched level is the library's own: nothing to send";
    struct Move {
        std::function<void()> act;
        double level;
    };
    const Move moves[] = {
        {[&] { volume->step(-1); }, 0.95},      {[&] { volume->wheel(-240); }, 0.85},
        {[&] { volume->wheel(60); }, 0.85},     {[&] { volume->wheel(60); }, 0.9},
        {[&] { tray.scroll(-120); }, 0.85},     {[&] { tray.scroll(240); }, 0.95},
        {[&] { volume->step(5); }, 1.0},        {[&] { volume->setLevel(-3); }, 0.0},
        {[&] { volume->step(-1); }, 0.0},       {[&] { volume->setLevel(0.333); }, 0.33},
        {[&] { volume->setLevel(std::nan("")); }, 0.33},
    };
    for (const Move &m : moves) {
        m.act();
        EXPECT_DOUBLE_EQ(volume->level(), m.level);
    }
    EXPECT_TRUE(waitFor([&] { return levelsSent().size() == 8; }));
    EXPECT_DOUBLE_EQ(levelsSent().back(), 0.33);

    volume.reset(); // a quit before the delayed save still keeps the level
    const std::size_t sentBefore = host.requestsNamed("playerVolume").size();
    app::VolumeControl restarted(app::VolumeControl::Links{&host.requests});
    restarted.componentComplete();
    EXPECT_DOUBLE_EQ(restarted.level(), 0.33);
    EXPECT_TRUE(waitFor([&] { return host.requestsNamed("playerVolume").size() == sentBefore + 1; }));
    EXPECT_DOUBLE_EQ(levelsSent().back(), 0.33);

    for (const QVariant &stored : {QVariant(QStringLiteral("loud")), QVariant(7.5), QVariant(-1)}) {
        app::openPreferenceStore()->setValue(QStringLiteral("volume"), stored);
        EXPECT_EQ(app::VolumeControl::storedLevel(), 1.0) << stored.toString().toStdString();
    }
}

// The details line from what the engine reports: known formats by their listeners' names,
// what is unknown or out of range left out.
TEST(StreamDetailsText, DescribesWhatIsKnownAndSkipsTheRest)
{
    using engine::Map;
    const std::pair<engine::Value, QString> cases[] = {
        {Map{{"codec", "mp3float"}, {"bitrate", 128000}, {"sampleRate", 44100}, {"channels", 2}},
         QStringLiteral("MP3 · 128 kbit/s · 44.1 kHz · stereo")},
        {Map{{"codec", "aac"}, {"bitrate", 0}, {"sampleRate", 48000}, {"channels", 1}}, QStringLiteral("AAC · 48 kHz · mono")},
        {Map{{"codec", "opus"}, {"bitrate", 95999}, {"sampleRate", 22050}, {"channels", 6}},
         QStringLiteral("Opus · 96 kbit/s · 22.05 kHz · 6 channels")},
        {Map{{"codec", "vorbis"}, {"bitrate", -5}, {"sampleRate", "44100"}, {"channels", 0}}, QStringLiteral("Vorbis")},
        {Map{{"codec", "pcm_s16le"}}, QStringLiteral("PCM_S16LE")},
        {Map{{"codec", ""}, {"bitrate", 1.5}}, QString()},
        {engine::Value(nullptr), QString()},
        {engine::Value("mp3"), QString()},
    };
    for (const auto &[details, expected] : cases)
        EXPECT_EQ(app::StreamDetails::describe(details), expected) << details.debugString();
}

// Asked for when the engine reports a stream playing, dropped at a station change; the tray's
// tooltip carries it under the song.
TEST_F(DesktopTest, StreamDetailsFollowThePlayingStreamIntoTheTrayTooltip)
{
    auto previous = host.answer;
    int asked = 0;
    host.answer = [&](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
        if (call.method != "streamDetails")
            return previous(call, result);
        ++asked;
        result.success(engine::Map{{"codec", "mp3float"}, {"bitrate", 128000}, {"sampleRate", 44100}, {"channels", 2}});
        return true;
    };
    app::StreamDetails details(app::StreamDetails::Links{&host.requests});
    details.setPlayback(screen->playback());
    startWithStations();
    screen->playback()->stationSelect(0);
    ASSERT_TRUE(waitFor([&] { return details.text() == QStringLiteral("MP3 · 128 kbit/s · 44.1 kHz · stereo"); }))
        << details.text().toStdString();
    announce("Ölfarben", "<b>Desktop</b> Song");
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Ölfarben - <b>Desktop</b> Song\nMP3 · 128 kbit/s · 44.1 kHz · stereo"));

    screen->playback()->stationSelect(1);
    EXPECT_TRUE(waitFor([&] { return asked == 2; }));
    EXPECT_EQ(details.text(), QStringLiteral("MP3 · 128 kbit/s · 44.1 kHz · stereo"));
}

// In virtual time: nothing happens until 10 s before the chosen time, then the level falls
// to nothing in steps and playback stops through the play/stop button, after which the
// listener's level is put back; "end of this song" stops at the next title of the same
// station. The choices come from the tray menu too.
TEST_F(DesktopTest, TheSleepTimerFadesOutThenStopsInVirtualTime)
{
    qint64 clock = 1'000'000;
    app::SleepTimer timer(app::SleepTimer::Links{&host.requests, &tray, [&] { return clock; }});
    timer.setPlayback(screen->playback());
    timer.setVolume(volume.get());
    timer.componentComplete();
    volume->setLevel(0.8);
    startWithStations();
    screen->playback()->stationSelect(0);
    ASSERT_TRUE(waitFor([&] { return screen->playback()->playing(); }));
    const auto levels = [&] {
        std::vector<double> all = levelsSent();
        return std::vector<double>(all.begin() + 1, all.end()); // after the listener's 0.8
    };
    ASSERT_TRUE(waitFor([&] { return levelsSent().size() == 1; }));

    EXPECT_FALSE(timer.choose(20));
    EXPECT_TRUE(timer.choose(15));
    EXPECT_EQ(timer.choice(), 15);
    const auto advanceTo = [&](qint64 ms) {
        clock = 1'000'000 + ms;
        timer.tick();
        QCoreApplication::processEvents();
    };
    advanceTo(14 * 60'000 + 49'000);
    EXPECT_TRUE(levels().empty());
    advanceTo(14 * 60'000 + 50'000); // the fade starts at the listener's level ...
    advanceTo(14 * 60'000 + 55'000); // ... is halfway after 5 s ...
    advanceTo(14 * 60'000 + 59'900); // ... and nearly silent at the end
    EXPECT_TRUE(waitFor([&] { return levels() == std::vector<double>{0.8, 0.4, 0.01}; }));
    EXPECT_TRUE(screen->playback()->playing());
    EXPECT_EQ(host.requestsNamed("playToggle").size(), 0u);
    advanceTo(15 * 60'000);
    EXPECT_TRUE(waitFor([&] { return !screen->playback()->playing(); })) << "playback did not stop";
    EXPECT_EQ(host.requestsNamed("playToggle").size(), 1u);
    EXPECT_TRUE(waitFor([&] { return levels().size() == 4; }));
    EXPECT_EQ(levels().back(), 0.8) << "the listener's level is back for the next start";
    EXPECT_EQ(timer.choice(), 0);
    EXPECT_DOUBLE_EQ(volume->level(), 0.8);

    // The end of this song: the first title of a new station is no song's end; the next one is.
    ASSERT_FALSE(tray.menu.isEmpty());
    emit tray.menuItemTriggered(QStringLiteral("sleepEndOfSong"));
    EXPECT_EQ(timer.choice(), app::SleepTimer::kEndOfSong);
    screen->playback()->stationSelect(1);
    ASSERT_TRUE(waitFor([&] { return screen->playback()->playing(); }));
    announce("Ölfarben", "First");
    EXPECT_TRUE(screen->playback()->playing());
    EXPECT_EQ(timer.choice(), app::SleepTimer::kEndOfSong);
    announce("Ölfarben", "Second");
    EXPECT_TRUE(waitFor([&] { return !screen->playback()->playing(); }));
    EXPECT_EQ(timer.choice(), 0);

    // Off from the menu disarms a countdown: nothing happens at its time.
    emit tray.menuItemTriggered(QStringLiteral("sleep30"));
    EXPECT_EQ(timer.choice(), 30);
    const std::size_t toggles = host.requestsNamed("playToggle").size();
    emit tray.menuItemTriggered(QStringLiteral("sleepOff"));
    EXPECT_EQ(timer.choice(), 0);
    advanceTo(15 * 60'000 + 31 * 60'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.requestsNamed("playToggle").size(), toggles);
}

// Recording is the listener's toggle (the player bar's button, the tray menu): off at every
// start, its folder and partial-song choice kept; the player's refusal or its stop on its own
// turns it off with a toast.
TEST_F(DesktopTest, RecordingIsTheListenersToggleAndAnyStopOfThePlayersIsShown)
{
    {
        auto store = app::openPreferenceStore();
        store->remove(QStringLiteral("recordFolder"));
        store->remove(QStringLiteral("recordDropPartial"));
        store->sync();
    }
    const FakeHost::Answer previous = host.answer;
    std::string refusal;
    host.answer = [&, previous](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
        if (call.method != "playerRecord")
            return previous(call, result);
        if (!refusal.empty())
            result.error("Recording Failed", refusal);
        else
            result.success(call.argument.toMap().find("record")->toBool());
        return true;
    };
    QStringList toasts;
    QObject::connect(screen.get(), &app::MainScreen::toastRequested, screen.get(),
                     [&](const QString &text, bool) { toasts << text; });
    const auto sent = [&](std::size_t index) {
        const auto calls = host.requestsNamed("playerRecord");
        return index < calls.size() ? calls[index].argument.debugString() : std::string("<none>");
    };
    const std::string folder = app::RecordingControl::defaultFolder().toStdString();

    app::RecordingControl recording(app::RecordingControl::Links{&host.requests, &tray});
    recording.setPlayback(screen->playback());
    recording.componentComplete();
    startWithStations();
    EXPECT_FALSE(recording.recording());
    EXPECT_TRUE(recording.folder().endsWith(QLatin1String("/Orvane Radio"))) << recording.folder().toStdString();
    EXPECT_TRUE(host.requestsNamed("playerRecord").empty()) << "nothing is recorded until the listener asks";
    ASSERT_EQ(tray.menu.size(), 1);
    EXPECT_EQ(tray.menu[0].key, QStringLiteral("record"));
    EXPECT_EQ(tray.menu[0].label, QStringLiteral("Record"));

    emit tray.menuItemTriggered(QStringLiteral("record"));
    ASSERT_TRUE(waitFor([&] { return recording.recording(); }));
    EXPECT_EQ(sent(0), engine::Value(engine::Map{{"record", true}, {"folder", folder}, {"dropPartial", false}}).debugString());
    EXPECT_EQ(tray.menu[0].label, QStringLiteral("Stop recording"));
    recording.setDropPartial(true); // goes on with the new choice
    ASSERT_TRUE(waitFor([&] { return host.requestsNamed("playerRecord").size() == 2; }));
    EXPECT_EQ(sent(1), engine::Value(engine::Map{{"record", true}, {"folder", folder}, {"dropPartial", true}}).debugString());

    // The player stops on its own (a full disk): off, with the reason shown.
    ASSERT_EQ(host.callUi(kPlayer, "recordStopped", engine::Map{{"error", 41}, {"text", "the recording could not be written"}}).kind,
              engine::MethodReply::Kind::Success);
    EXPECT_FALSE(recording.recording());
    EXPECT_EQ(tray.menu[0].label, QStringLiteral("Record"));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0], QStringLiteral("Recording stopped: the recording could not be written"));

    // A start the player refuses.
    refusal = "Recording could not start (audio error 40: this stream's format cannot be recorded)";
    recording.toggle();
    ASSERT_TRUE(waitFor([&] { return toasts.size() == 2; }));
    EXPECT_EQ(toasts[1].toStdString(), refusal);
    EXPECT_FALSE(recording.recording());

    // On and off again.
    refusal.clear();
    recording.toggle();
    ASSERT_TRUE(waitFor([&] { return recording.recording(); }));
    recording.toggle();
    ASSERT_TRUE(waitFor([&] { return !recording.recording(); }));
    EXPECT_EQ(sent(4), engine::Value(engine::Map{{"record", false}}).debugString());

    // The folder and the choice are kept; recording itself is not.
    recording.setFolder(QStringLiteral("/tmp/a/../records"));
    EXPECT_EQ(recording.folder(), QStringLiteral("/tmp/records"));
    app::RecordingControl restarted(app::RecordingControl::Links{&host.requests, &tray});
    restarted.componentComplete();
    EXPECT_EQ(restarted.folder(), QStringLiteral("/tmp/records"));
    EXPECT_TRUE(restarted.dropPartial());
    EXPECT_FALSE(restarted.recording());
    recording.setFolder(QString());
    EXPECT_EQ(recording.folder(), app::RecordingControl::defaultFolder());

    // The sleep timer's stop ends the recording too, so its last file is closed.
    app::SleepTimer timer(app::SleepTimer::Links{&host.requests, &tray, {}});
    timer.setPlayback(screen->playback());
    timer.setRecording(&recording);
    timer.componentComplete();
    screen->playback()->stationSelect(0);
    ASSERT_TRUE(waitFor([&] { return screen->playback()->playing(); }));
    recording.toggle();
    ASSERT_TRUE(waitFor([&] { return recording.recording(); }));
    ASSERT_TRUE(timer.choose(app::SleepTimer::kEndOfSong));
    announce("Ölfarben", "First"); // a new station's first title is no song's end
    announce("Ölfarben", "Second");
    EXPECT_TRUE(waitFor([&] { return !screen->playback()->playing(); }));
    EXPECT_TRUE(waitFor([&] { return !recording.recording(); }));
    EXPECT_EQ(host.requestsNamed("playerRecord").back().argument.debugString(),
              engine::Value(engine::Map{{"record", false}}).debugString());
    auto store = app::openPreferenceStore();
    store->remove(QStringLiteral("recordFolder"));
    store->remove(QStringLiteral("recordDropPartial"));
}
