// The player engine on the real audio library, playing from the ICY test server, with the UI
// side on real method channels: answers, titles from the stream's metadata, stall and resume,
// creation failures, and notifications that fire after shut-down.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio_files.h"
#include "audio_test_helpers.h"
#include "host/player/player_engine.h"
#include "icy_server.h"
#include "player_harness.h"
#include "process.h"

using engine::Map;
using engine::MethodReply;
using engine::Value;
using testsupport::IcyRoute;

namespace {

// Twelve seconds of a 440 Hz MP3 tone at 128 kbit/s (16000 bytes a second), made once per run.
const std::string &toneMp3()
{
    static testsupport::TempDir dir("kestrune-player-files");
    static const std::string bytes = testsupport::encodeTone(dir.path(), "mp3", 440, 12.0);
    return bytes;
}

Value song(const std::string &artist, const std::string &title)
{
    return Map{{"artist", artist}, {"title", title}};
}

std::size_t countOf(const std::string &text, const std::string &needle)
{
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

class PlayerWithAudio : public PlayerHarness {
protected:
    PlayerWithAudio()
        : PlayerHarness(&player::systemAudioApi())
    {
    }

    void SetUp() override
    {
        ASSERT_FALSE(toneMp3().empty()) << "ffmpeg could not encode the test tone";
        ASSERT_TRUE(server.start());
        audio::setConfig(audio::ConfigReadTimeoutMs, audio::kDefaultReadTimeoutMs);
        // Paced like a sound card, without needing one.
        ASSERT_TRUE(audio::setOutput("null"));
        PlayerHarness::SetUp();
        player::audioStart();
    }

    void TearDown() override
    {
        // The host's order: the engine goes first, then the audio library, then the thread.
        hostMessenger.shutdown();
        uiMessenger.shutdown();
        player::audioStop();
        PlayerHarness::TearDown();
        server.stop();
    }

    // An endless MP3 stream with ICY metadata every metaInterval bytes.
    static IcyRoute stream(std::uint32_t metaInterval)
    {
        IcyRoute route;
        route.body = toneMp3();
        route.metaInterval = metaInterval;
        return route;
    }

    testsupport::IcyServer server;
};

} // namespace

TEST_F(PlayerWithAudio, PlaysAndRelaysTheTitlesInTheStream)
{
    IcyRoute route = stream(16000);
    route.metaAt[16000] = "StreamTitle='Kygo - Firestone';StreamUrl='';";
    // A Latin-1 station: the UI gets UTF-8, the console the bytes as sent.
    route.metaAt[32000] = "StreamTitle='Caf\xe9 Tacvba - Eres';";
    server.setRoute("/live", route);

    CapturedOutput console(1);
    const MethodReply started = request("playStart", startArguments(server.url("/live")));
    const bool arrived = waitForNotifications(2);
    const std::string lines = console.release();

    ASSERT_EQ(started.kind, MethodReply::Kind::Success) << started.errorMessage;
    EXPECT_EQ(started.value, Value("Audio started successfully"));
    ASSERT_TRUE(arrived) << notifications.size() << " notifications";
    EXPECT_EQ(notifications[0].method, "updateMeta");
    EXPECT_EQ(notifications[0].argument, song("Kygo", "Firestone")) << notifications[0].argument.debugString();
    EXPECT_EQ(notifications[1].method, "updateMeta");
    EXPECT_EQ(notifications[1].argument, song("Caf\xc3\xa9 Tacvba", "Eres")) << notifications[1].argument.debugString();
    EXPECT_EQ(lines, "Metadata: Kygo - Firestone\nMetadata: Caf\xe9 Tacvba - Eres\n");

    // The requests on a real stream.
    EXPECT_EQ(request("isPlaying").value, Value(true));
    EXPECT_EQ(request("playToggle").value, Value(false));
    EXPECT_EQ(request("isStreamPaused").value, Value(true));
    EXPECT_EQ(request("isPlaying").value, Value(true));
    EXPECT_EQ(request("playToggle").value, Value(true));
    EXPECT_EQ(request("isStreamPaused").value, Value(false));
    EXPECT_EQ(request("playerMute").value, Value(true));
    float volume = -1;
    ASSERT_TRUE(audio::channelGetAttribute(player::playerState().currentStream, audio::AttribVolume, &volume));
    EXPECT_EQ(volume, 0.0f);
    EXPECT_EQ(request("playerMute").value, Value(false));
    ASSERT_TRUE(audio::channelGetAttribute(player::playerState().currentStream, audio::AttribVolume, &volume));
    EXPECT_EQ(volume, 1.0f);
}

TEST_F(PlayerWithAudio, SourcePauseGivesPlayBtnThenStopBtn)
{
    audio::setConfig(audio::ConfigReadTimeoutMs, 10000); // the pause stays inside the time-out
    IcyRoute route = stream(0);
    route.burstBytes = 32000;  // 2 s
    route.pauseAtByte = 48000; // after 3 s of audio ...
    route.pauseMs = 5000;      // ... 5 s without data
    server.setRoute("/live", route);

    ASSERT_EQ(request("playStart", startArguments(server.url("/live"))).kind, MethodReply::Kind::Success);
    ASSERT_TRUE(waitForNotifications(2));
    EXPECT_EQ(notifications[0].method, "playBtn");
    EXPECT_TRUE(notifications[0].argument.isNull());
    EXPECT_EQ(notifications[1].method, "stopBtn");
    EXPECT_TRUE(notifications[1].argument.isNull());
    EXPECT_EQ(request("isPlaying").value, Value(true));
    EXPECT_EQ(player::playerState().streamPlaying, true);
}

TEST_F(PlayerWithAudio, StreamsThatCannotBeCreatedAnswerWithTheLibraryError)
{
    IcyRoute missing;
    missing.status = 404;
    missing.icyStatusLine = false;
    server.setRoute("/missing", missing);
    server.setRoute("/live", stream(0));

    // The player passes on whatever the library reports; for an empty URL, which code that is
    // is the library's business.
    constexpr int kAskTheLibrary = -1000;
    const struct Case {
        std::string url;
        int code;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()) + "/", audio::ErrorConnect},
        {server.url("/missing"), audio::ErrorHttpStatus},
        {"ftp://127.0.0.1/live", audio::ErrorUrl},
        {"", kAskTheLibrary},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.url);
        if (c.code == kAskTheLibrary) {
            ASSERT_EQ(audio::streamCreateURL(c.url.c_str()), 0u);
            c.code = audio::errorGetCode();
        }
        // A playing stream first: a failed start frees it all the same.
        ASSERT_EQ(request("playStart", startArguments(server.url("/live"))).kind, MethodReply::Kind::Success);
        const audio::Handle previous = player::playerState().currentStream;

        CapturedOutput console(2);
        const MethodReply reply = request("playStart", startArguments(c.url));
        EXPECT_EQ(console.release(), "Audio library stream creation error: " + std::to_string(c.code) + "\n");
        ASSERT_EQ(reply.kind, MethodReply::Kind::Error);
        EXPECT_EQ(reply.errorCode, player_channel::error::kStreamCreationFailed);
        EXPECT_EQ(reply.errorMessage, "The stream could not be created (audio error " + std::to_string(c.code) + ": " +
                                          audio::errorText(c.code) + ")");
        EXPECT_TRUE(reply.errorDetails.isNull());
        EXPECT_EQ(player::playerState().currentStream, 0u);
        EXPECT_EQ(audio::channelIsActive(previous), audio::Stopped); // freed: not a live handle
        EXPECT_EQ(request("isPlaying").value, Value(false));
        EXPECT_EQ(request("playToggle").value, Value(true)); // the player's own flag, unchanged
    }
}

TEST_F(PlayerWithAudio, NotificationsAfterShutDownAreDroppedWithoutACrash)
{
    IcyRoute route = stream(4000); // a block every quarter second of playback
    route.metaEveryInterval = "StreamTitle='Probe - Tone';";
    server.setRoute("/live", route);

    CapturedOutput console(1);
    ASSERT_EQ(request("playStart", startArguments(server.url("/live"))).kind, MethodReply::Kind::Success);
    ASSERT_TRUE(waitForNotifications(1));
    const std::size_t linesBefore = countOf(console.release(), "Metadata: Probe - Tone\n");

    CapturedOutput after(1);
    hostMessenger.shutdown();
    uiMessenger.shutdown();
    const std::size_t received = notifications.size();
    // Events keep firing while the player thread runs on ...
    waitFor([] { return false; }, 1500);
    // ... and while the library is stopped under them, before the thread ends.
    player::audioStop();
    waitFor([] { return false; }, 200);
    const std::string linesAfter = after.release();

    EXPECT_GE(linesBefore, 1u);
    EXPECT_GE(countOf(linesAfter, "Metadata: Probe - Tone\n"), 3u) << "no metadata events fired after shut-down";
    EXPECT_EQ(notifications.size(), received);
}

// A station whose server accepts and never answers, then another: the newer playStart calls
// off the first at once (instead of after the connect and read time-outs), and the requests
// asked meanwhile are answered without waiting for either.
TEST_F(PlayerWithAudio, ANewerStartCallsOffAStreamStillConnecting)
{
    IcyRoute stuck;
    stuck.neverAnswer = true;
    server.setRoute("/stuck", stuck);
    server.setRoute("/live", stream(0));

    std::vector<std::string> order; // UI thread only
    std::optional<MethodReply> first;
    engine::MethodChannel(&hostMessenger, player_channel::kPlayer, &uiContext)
        .invokeMethod("playStart", startArguments(server.url("/stuck")), [&](const MethodReply &reply) {
            first = reply;
            order.push_back("stuck");
        });
    const MethodReply muted = request("playerMute");
    order.push_back("mute");
    const MethodReply second = request("playStart", startArguments(server.url("/live")));
    order.push_back("live");

    EXPECT_EQ(muted.value, Value(true)) << "the mute waited for the connect";
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->errorCode, player_channel::error::kStreamCreationCancelled) << first->errorMessage;
    ASSERT_EQ(second.kind, MethodReply::Kind::Success) << second.errorMessage;
    EXPECT_EQ(order, (std::vector<std::string>{"mute", "stuck", "live"}));
    EXPECT_EQ(request("isPlaying").value, Value(true));
    float volume = -1;
    ASSERT_TRUE(audio::channelGetAttribute(player::playerState().currentStream, audio::AttribVolume, &volume));
    EXPECT_EQ(volume, 0.0f) << "the mute asked for while connecting holds for the stream that came";
}

// The thread that creates streams is there while one connects, and gone while it plays: a
// station plays for hours between two starts.
TEST_F(PlayerWithAudio, TheStartersThreadLeavesOnceTheStreamIsThere)
{
    IcyRoute stuck;
    stuck.neverAnswer = true;
    server.setRoute("/stuck", stuck);
    server.setRoute("/live", stream(0));

    std::optional<MethodReply> first;
    engine::MethodChannel(&hostMessenger, player_channel::kPlayer, &uiContext)
        .invokeMethod("playStart", startArguments(server.url("/stuck")), [&](const MethodReply &reply) { first = reply; });
    EXPECT_TRUE(testsupport::pollUntil([] { return testsupport::threadsNamed("stream-starter") == 1; }, std::chrono::seconds(5)));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const MethodReply started = request("playStart", startArguments(server.url("/live")));
        ASSERT_EQ(started.kind, MethodReply::Kind::Success) << started.errorMessage;
        EXPECT_TRUE(testsupport::pollUntil([] { return testsupport::threadsNamed("stream-starter") == 0; }, std::chrono::seconds(5)));
        EXPECT_EQ(request("isPlaying").value, Value(true));
    }
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->errorCode, player_channel::error::kStreamCreationCancelled) << first->errorMessage;
}
