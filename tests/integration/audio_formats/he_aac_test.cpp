// High-efficiency AAC from the local radio service (Café Nordlicht's programme on its HE-AAC and
// HE-AACv2 mounts): a half-rate AAC core whose upper band is rebuilt from spectral band
// replication data, and in v2 whose stereo image is rebuilt from parametric stereo data. A
// decoder that ignores them plays at 22.05 kHz in mono with nothing above 11 kHz; the mounts'
// sound carries a 12.5 kHz shimmer that only the full decode brings back.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio_files.h"
#include "audio_test_helpers.h"
#include "local_service.h"
#include "process.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// The level of the left channel's upper band over [from, to): a fourth difference, which
// passes 12.5 kHz (gain about 5.9 at 44.1 kHz) and all but removes the 330 Hz swell (5e-6).
double upperBandRms(const Wav &wav, std::size_t from, std::size_t to)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = from + 4; i < to; ++i) {
        auto x = [&](std::size_t k) { return double(wav.samples[2 * k]); };
        const double d = x(i) - 4 * x(i - 1) + 6 * x(i - 2) - 4 * x(i - 3) + x(i - 4);
        sum += d * d;
        ++n;
    }
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

class HeAacTest : public WithLocalService<::testing::TestWithParam<const char *>> {
protected:
    TempDir m_dir;
};

} // namespace

TEST_P(HeAacTest, PlaysAtFullRateInStereoWithItsUpperBandThroughTitleChanges)
{
    ASSERT_TRUE(s_failure.empty()) << s_failure;
    const std::string wavPath = m_dir.file("he.wav");
    SyncRecorder syncs;
    std::vector<SyncRecorder::Event> events;
    audio::StreamInfo info {};
    {
        AudioSession session("wav:" + wavPath);
        ASSERT_TRUE(session.ok());
        const audio::Handle h = audio::streamCreateURL((s_service->icecast() + GetParam()).c_str());
        ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
        syncs.attach(h);
        ASSERT_TRUE(audio::channelPlay(h, false));
        // The title on joining and two changes (the service's songs last a few seconds).
        EXPECT_TRUE(syncs.waitForType(audio::SyncMeta, 40s, 3));
        EXPECT_TRUE(waitPlayed(h, double(audio::outputPosition()) / 44100 + 0.5));
        EXPECT_EQ(audio::channelIsActive(h), audio::Playing);
        ASSERT_TRUE(audio::streamGetInfo(h, &info));
        events = syncs.events();
    }
    EXPECT_EQ(SyncRecorder::countOf(events, audio::SyncStall), 0u);
    EXPECT_EQ(SyncRecorder::countOf(events, audio::SyncEnd), 0u);
    EXPECT_STREQ(info.codec, "aac");
    EXPECT_EQ(info.sourceRate, 44100) << "the core's half rate: band replication not decoded";
    EXPECT_EQ(info.sourceChannels, 2) << "parametric stereo not decoded";

    Wav wav;
    ASSERT_TRUE(readWav(wavPath, wav));
    ASSERT_GT(wav.frames(), std::size_t(3 * 44100));
    // The last two seconds, well past the start: the swell and the shimmer both sound.
    const std::size_t from = wav.frames() - 2 * 44100, to = wav.frames();
    EXPECT_GT(rms(wav, from, to), 0.1);
    // Full decode: about 0.5 to 0.8 (the shimmer's 0.12 through the filter's gain); a core-only
    // decode resampled to 44.1 kHz: about 0.0002.
    EXPECT_GT(upperBandRms(wav, from, to), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Mounts, HeAacTest, ::testing::Values("/nordlicht-he.aac", "/nordlicht-hev2.aac"),
                         [](const auto &info) { return std::string(info.param).substr(11, std::string(info.param).size() - 15); });
