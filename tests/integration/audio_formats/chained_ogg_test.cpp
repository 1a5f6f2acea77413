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
#include "process.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// The songs of the service's chained mounts and their tones.
const std::map<std::string, int> kToneOfTitle = {
    {"StreamTitle='Vellamo Quartet - Low Tide';", 440},
    {"StreamTitle='Irsa Moll - Kettle Song';", 550},
    {"StreamTitle='Kaja & Ove - Nordlys \xC3\xA5pent';", 660},
    {"StreamTitle='Vellamo Quartet - High Tide';", 770},
};

// The first frame from which the tone is nearer `to` than `from` for good, searched within
// [begin, end) in windows of 20 ms.
std::size_t toneChange(const Wav &wav, std::size_t begin, std::size_t end, int from, int to)
{
    constexpr std::size_t window = 882, step = 110;
    std::size_t change = end;
    for (std::size_t at = begin; at + window <= end; at += step) {
        const double f = toneFrequency(wav, at, at + window);
        const bool isNew = std::abs(f - to) < std::abs(f - from);
        if (!isNew)
            change = end;
        else if (change == end)
            change = at + window / 2;
    }
    return change;
}

class ChainedOggTest : public ::testing::TestWithParam<const char *> {
protected:
    static void SetUpTestSuite()
    {
        s_service = new LocalService;
        if (!s_service->start())
            s_failure = s_service->why();
    }
    static void TearDownTestSuite()
    {
        s_service->stop();
        delete s_service;
        s_service = nullptr;
    }

    static LocalService *s_service;
    static std::string s_failure;
    TempDir m_dir;
};

LocalService *ChainedOggTest::s_service = nullptr;
std::string ChainedOggTest::s_failure;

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
        // The title at the start and two changes (the service's songs last 5 s).
        EXPECT_TRUE(syncs.waitForType(audio::SyncMeta, 25s, 3));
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
        if (previousTone != 0 && e.outputPosition + 22050 < frames) {
            // Where the new tone begins, searched half a second either side of the event: the
            // event must fall within one decoded frame (Vorbis: at most 2048 samples) of it,
            // give or take the 20 ms window that finds it.
            const std::size_t from = e.outputPosition > 22050 ? e.outputPosition - 22050 : 0;
            const std::size_t change = toneChange(wav, from, e.outputPosition + 22050, previousTone, tone->second);
            EXPECT_LE(std::llabs(static_cast<long long>(change) - static_cast<long long>(e.outputPosition)), 2048 + 882)
                << e.tags << " at frame " << e.outputPosition << ", its tone from frame " << change;
            ++changes;
        }
        previousTone = tone->second;
    }
    EXPECT_GE(changes, 2u);
}

INSTANTIATE_TEST_SUITE_P(Mounts, ChainedOggTest, ::testing::Values("/chain.ogg", "/chain.opus"),
                         [](const auto &info) { return std::string(info.param).substr(7); });
