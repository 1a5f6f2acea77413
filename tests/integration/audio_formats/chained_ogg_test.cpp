// Chained Ogg streams from the local radio service, whose source begins a new link (its own
// serial number and comment header) with every song: the stream plays on across links with
// no stall and no end, and each link's ARTIST - TITLE becomes the title when its first sample
// is heard. Each song is its own tone, so the wav output shows where a song begins.

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio_files.h"
#include "audio_test_helpers.h"
#include "local_service.h"
#include "song_tones.h"
#include "process.h"

using namespace testsupport;
using namespace std::chrono_literals;
using namespace songtones;

namespace {

class ChainedOggTest : public WithLocalService<::testing::TestWithParam<const char *>> {
protected:
    TempDir m_dir;
};

} // namespace

TEST_P(ChainedOggTest, PlaysOnAcrossLinksWithEachTitleWhereItsSongBegins)
{
    ASSERT_TRUE(s_failure.empty()) << s_failure;
    const std::string wavPath = m_dir.file("chain.wav");
    SyncRecorder syncs;
    std::vector<SyncRecorder::Event> events;
    {
        AudioSession session("wav:" + wavPath);
        ASSERT_TRUE(session.ok());
        const audio::Handle h = audio::streamCreateURL((s_service->icecast() + GetParam()).c_str());
        ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
        syncs.attach(h);
        ASSERT_TRUE(audio::channelPlay(h, false));
        // The title at the start and three changes (the service's songs last 5 s): a change
        // inside the burst icecast sends on joining is not counted (see below).
        EXPECT_TRUE(syncs.waitForType(audio::SyncMeta, 30s, 4));
        EXPECT_TRUE(waitPlayed(h, double(audio::outputPosition()) / 44100 + 0.5));
        EXPECT_EQ(audio::channelIsActive(h), audio::Playing);
        events = syncs.events();
    }
    EXPECT_EQ(SyncRecorder::countOf(events, audio::SyncStall), 0u);
    EXPECT_EQ(SyncRecorder::countOf(events, audio::SyncEnd), 0u);
    Wav wav;
    ASSERT_TRUE(readWav(wavPath, wav));
    const std::size_t frames = wav.samples.size() / 2;

    int previousTone = 0;
    std::size_t changes = 0;
    for (const SyncRecorder::Event &e : events) {
        if (e.type != audio::SyncMeta)
            continue;
        const auto tone = kToneOfTitle.find(e.tags.c_str());
        ASSERT_NE(tone, kToneOfTitle.end()) << e.tags;
        // A listener who joins gets the current link's headers first and then icecast's burst,
        // which may begin in the link before: a change within that first second is where the
        // server put it, not where the stream says.
        if (previousTone != 0 && e.outputPosition > 44100 && e.outputPosition + 22050 < frames) {
            // Where the new tone begins, searched half a second either side of the event: the
            // title is placed on the first sample of the link's first decoded frame (Vorbis: at
            // most 2048 samples; FLAC's frames from ffmpeg: 4608), give or take the 20 ms window that finds the tone.
            const std::size_t from = e.outputPosition > 22050 ? e.outputPosition - 22050 : 0;
            const std::size_t change = toneChange(wav, from, e.outputPosition + 22050, previousTone, tone->second);
            // The sync's output position is read in its callback, which runs once the output has
            // taken the block that holds the marked sample: it may come up to a block later
            // (the ICY suite allows 100 ms for the same), never earlier than the song.
            const long long lag = static_cast<long long>(e.outputPosition) - static_cast<long long>(change);
            EXPECT_GE(lag, -(2048 + 882)) << e.tags << " at frame " << e.outputPosition << ", its tone from frame " << change;
            EXPECT_LE(lag, 4410 + (2048 + 882)) << e.tags << " at frame " << e.outputPosition << ", its tone from frame " << change;
            ++changes;
        }
        previousTone = tone->second;
    }
    EXPECT_GE(changes, 2u);
}

INSTANTIATE_TEST_SUITE_P(Mounts, ChainedOggTest, ::testing::Values("/chain.ogg", "/chain.opus", "/chain.flac"),
                         [](const auto &info) { return std::string(info.param).substr(7); });
