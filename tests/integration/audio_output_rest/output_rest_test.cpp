// The device output rests (closed) while no stream exists: from init() to the first stream,
// and again once the last stream has been gone for the rest setting; a station switch keeps it
// open. The paced outputs, which tests use as a device's clock, never rest.

#include <chrono>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio_files.h"
#include "audio_test_helpers.h"
#include "icy_server.h"
#include "process.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class OutputRestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static TempDir dir{"kestrune-output-rest"};
        static const std::string tone = encodeTone(dir.path(), "mp3", 440, 6.0);
        ASSERT_FALSE(tone.empty()) << "ffmpeg could not encode the test tone";
        IcyRoute route;
        route.body = tone;
        route.loop = true;
        m_server.setRoute("/stream", route);
        ASSERT_TRUE(m_server.start());
    }

    void TearDown() override { audio::setConfig(audio::ConfigOutputRestMs, audio::kDefaultOutputRestMs); }

    IcyServer m_server;
};

} // namespace

TEST_F(OutputRestTest, DeviceOpensForStreamsAndRestsWhenNoneIsLeft)
{
    audio::setConfig(audio::ConfigOutputRestMs, 600000);
    AudioSession session("device");
    ASSERT_TRUE(session.ok()) << audio::errorText(audio::errorGetCode());
    EXPECT_FALSE(audio::outputAwake());
    EXPECT_EQ(audio::outputPosition(), 0u);

    const audio::Handle first = audio::streamCreateURL(m_server.url("/stream").c_str());
    ASSERT_NE(first, 0u) << audio::errorText(audio::errorGetCode());
    EXPECT_TRUE(audio::outputAwake()); // opened by the time the creation returns
    ASSERT_TRUE(audio::channelPlay(first, false));
    EXPECT_TRUE(waitPlayed(first, 0.5, 20s));

    // A station switch: the device stays open between the old stream and the new one.
    ASSERT_TRUE(audio::streamFree(first));
    EXPECT_TRUE(audio::outputAwake());
    audio::setConfig(audio::ConfigOutputRestMs, 100);
    const audio::Handle second = audio::streamCreateURL(m_server.url("/stream").c_str());
    ASSERT_NE(second, 0u) << audio::errorText(audio::errorGetCode());
    ASSERT_TRUE(audio::channelPlay(second, false));
    EXPECT_TRUE(waitPlayed(second, 0.5, 20s));
    EXPECT_TRUE(audio::outputAwake());

    // The last stream gone: the device closes, and the position stands still.
    ASSERT_TRUE(audio::streamFree(second));
    ASSERT_TRUE(pollUntil([] { return !audio::outputAwake(); }, 20s));
    const std::uint64_t restingAt = audio::outputPosition();

    // The next stream opens it again and is heard.
    const audio::Handle third = audio::streamCreateURL(m_server.url("/stream").c_str());
    ASSERT_NE(third, 0u) << audio::errorText(audio::errorGetCode());
    EXPECT_TRUE(audio::outputAwake());
    ASSERT_TRUE(audio::channelPlay(third, false));
    EXPECT_TRUE(waitPlayed(third, 0.5, 20s));
    EXPECT_GT(audio::outputPosition(), restingAt);
}

TEST_F(OutputRestTest, FailedCreationLetsTheDeviceRestAgain)
{
    audio::setConfig(audio::ConfigOutputRestMs, 100);
    AudioSession session("device");
    ASSERT_TRUE(session.ok());
    EXPECT_EQ(audio::streamCreateURL(m_server.url("/missing").c_str()), 0u);
    EXPECT_EQ(audio::errorGetCode(), audio::ErrorHttpStatus);
    EXPECT_TRUE(pollUntil([] { return !audio::outputAwake(); }, 20s));
}

TEST_F(OutputRestTest, PacedOutputsNeverRest)
{
    AudioSession session("null");
    ASSERT_TRUE(session.ok());
    EXPECT_TRUE(audio::outputAwake());
    // It takes silence from init() on, as a device's clock would.
    EXPECT_TRUE(pollUntil([] { return audio::outputPosition() >= 4410; }, 20s));
    EXPECT_TRUE(audio::outputAwake());
}

TEST_F(OutputRestTest, RestSettingIsBounded)
{
    EXPECT_EQ(audio::getConfig(audio::ConfigOutputRestMs), audio::kDefaultOutputRestMs);
    EXPECT_FALSE(audio::setConfig(audio::ConfigOutputRestMs, -1));
    EXPECT_EQ(audio::errorGetCode(), audio::ErrorParam);
    EXPECT_FALSE(audio::setConfig(audio::ConfigOutputRestMs, 600001));
    EXPECT_TRUE(audio::setConfig(audio::ConfigOutputRestMs, 0));
    EXPECT_EQ(audio::getConfig(audio::ConfigOutputRestMs), 0);
}
