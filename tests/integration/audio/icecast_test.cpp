// The library against a real icecast2 fed by the ffmpeg CLI: each codec is heard with its
// tone at the volume set, pause/play continues where it paused, titles set through the
// admin interface arrive raw, and joining at any byte gives audio.

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio_files.h"
#include "audio_test_helpers.h"
#include "icecast_fixture.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Plays four live tones from one icecast server through the library and judges what comes out. The
// suite starts the server and its mounts once, and the tests share it through a static pointer.
// Two tests record the output to a WAV: positions or frame counts noted during playback are
// checked against the recording, which is read only after the session's block has closed. The
// other two use the null output and rely on recorded sync events or the polled level.
struct Mount {
    const char *path;
    const char *codec;
    int frequency;
};

// Each mount has its own frequency, 110 Hz apart, so a check within 3 Hz also shows that the right
// mount was heard.
const Mount kMounts[] = {
    {"/tone.mp3", "mp3", 440},
    {"/tone.aac", "aac", 550},
    {"/tone.ogg", "vorbis", 660},
    {"/tone.opus", "opus", 770},
};

class IcecastTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Set before the first ASSERT: a failure returns from this function at once, and
        // TearDownTestSuite can still delete the fixture.
        s_icecast = new IcecastFixture;
        ASSERT_TRUE(s_icecast->start()) << "icecast2 did not start";
        for (const Mount &m : kMounts)
            ASSERT_TRUE(s_icecast->addMount(m.path, m.codec, m.frequency)) << m.path;
    }
    static void TearDownTestSuite()
    {
        delete s_icecast;
        s_icecast = nullptr;
    }

    static IcecastFixture *s_icecast;
    // Belongs to the test object, which gtest builds anew for each test, while the server stays up
    // for the suite.
    TempDir m_dir;
};

IcecastFixture *IcecastTest::s_icecast = nullptr;

// Fits a*sin(wt) + b*cos(wt) to frames [from, to) of the left channel.
void fitSine(const Wav &wav, std::size_t from, std::size_t to, double w, double &a, double &b)
{
    // Sums for a least-squares fit. The best a and b solve a*ss + b*sc = xs and a*sc + b*cc = xc.
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (std::size_t i = from; i < to; ++i) {
        // The phase uses the absolute frame index, so a caller can evaluate the fitted sine at
        // frames outside the range. Samples are interleaved stereo, hence i * 2 for the left
        // channel.
        const double s = std::sin(w * double(i)), c = std::cos(w * double(i)), x = wav.samples[i * 2];
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += x * s;
        xc += x * c;
    }
    // Zero for an empty range, so the caller must pass a range with frames in it, best several
    // periods long.
    const double det = ss * cc - sc * sc;
    a = (xs * cc - xc * sc) / det;
    b = (xc * ss - xs * sc) / det;
}

} // namespace

TEST_F(IcecastTest, EachCodecIsHeardWithItsToneAtTheVolumeSet)
{
    for (const Mount &m : kMounts) {
        SCOPED_TRACE(m.path);
        const std::string wavPath = m_dir.file(std::string(m.codec) + ".wav");
        std::uint64_t fullAt = 0, partAt = 0, silentAt = 0, endAt = 0;
        {
            // The block ends the session before the WAV is read back.
            AudioSession session("wav:" + wavPath);
            ASSERT_TRUE(session.ok());
            const audio::Handle h = audio::streamCreateURL(s_icecast->url(m.path).c_str());
            ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
            float volume = -1;
            ASSERT_TRUE(audio::channelGetAttribute(h, audio::AttribVolume, &volume));
            EXPECT_FLOAT_EQ(volume, 1.0f);
            ASSERT_TRUE(audio::channelPlay(h, false));
            ASSERT_TRUE(waitPlayed(h, 0.05));
            fullAt = audio::outputPosition();
            ASSERT_TRUE(waitPlayed(h, 1.25));
            ASSERT_TRUE(audio::channelSetAttribute(h, audio::AttribVolume, 0.6f));
            // Read after the volume call, so the mark lies close to the change but not exactly on
            // it; the margin below absorbs the difference.
            partAt = audio::outputPosition();
            ASSERT_TRUE(waitPlayed(h, 2.25));
            ASSERT_TRUE(audio::channelSetAttribute(h, audio::AttribVolume, 0.0f));
            silentAt = audio::outputPosition();
            ASSERT_TRUE(waitPlayed(h, 2.85));
            endAt = audio::outputPosition();
            EXPECT_EQ(audio::channelIsActive(h), audio::Playing);
        }
        Wav wav;
        ASSERT_TRUE(readWav(wavPath, wav));
        const std::size_t margin = 2205; // 50 ms around each change
        // Skips 8820 frames, 200 ms at 44100 Hz, to keep the start of playback out of the
        // measurement.
        const double full = rms(wav, fullAt + 8820, partAt - margin);
        const double part = rms(wav, partAt + margin, silentAt - margin);
        EXPECT_GT(full, 0.03);
        EXPECT_NEAR(toneFrequency(wav, fullAt + 8820, partAt - margin), m.frequency, 3.0);
        EXPECT_NEAR(toneFrequency(wav, partAt + margin, silentAt - margin), m.frequency, 3.0);
        // Volume scales samples linearly, so the RMS ratio equals the volume set: 0.57 to 0.63
        // passes.
        EXPECT_NEAR(part / full, 0.6, 0.03);
        // Volume 0 must give exact zeros, not just a quiet tone.
        EXPECT_EQ(peak(wav, silentAt + margin, endAt), 0.0f);
    }
}

TEST_F(IcecastTest, PauseThenPlayContinuesWherePlaybackPaused)
{
    const std::string wavPath = m_dir.file("pause.wav");
    std::uint64_t pausedFrames = 0, framesAfterWait = 0;
    {
        AudioSession session("wav:" + wavPath);
        ASSERT_TRUE(session.ok());
        const audio::Handle h = audio::streamCreateURL(s_icecast->url("/tone.mp3").c_str());
        ASSERT_NE(h, 0u);
        EXPECT_EQ(audio::channelIsActive(h), audio::Stopped); // created, not yet played
        ASSERT_TRUE(audio::channelPlay(h, false));
        ASSERT_TRUE(waitPlayed(h, 1.0));
        EXPECT_EQ(audio::channelIsActive(h), audio::Playing);
        ASSERT_TRUE(audio::channelPause(h));
        EXPECT_EQ(audio::channelIsActive(h), audio::Paused);
        std::this_thread::sleep_for(50ms); // the output's current period ends
        pausedFrames = framesPlayed(h);
        std::this_thread::sleep_for(1000ms);
        framesAfterWait = framesPlayed(h);
        EXPECT_EQ(audio::channelIsActive(h), audio::Paused);
        ASSERT_TRUE(audio::channelPlay(h, false));
        EXPECT_EQ(audio::channelIsActive(h), audio::Playing);
        // The target counts from the paused position: 44100 frames at the pause means waiting for
        // 1.5 s played in total.
        ASSERT_TRUE(waitPlayed(h, double(pausedFrames) / 44100 + 0.5));
    }
    EXPECT_EQ(pausedFrames, framesAfterWait);

    // The output shows one gap of about a second; the tone after it continues the tone
    // before it without a phase jump, so no audio was skipped or repeated.
    Wav wav;
    ASSERT_TRUE(readWav(wavPath, wav));
    // Silence before the first sound must not be taken for the pause.
    const std::size_t start = firstLoudFrame(wav, 0, 0.01f);
    // Only runs of at least half a second count, so the tone's zero crossings are no gaps.
    const auto gaps = silentRuns(wav, start, wav.frames(), 1e-6f, 22050);
    ASSERT_FALSE(gaps.empty());
    const auto [gapStart, gapLength] = gaps.front();
    EXPECT_GT(gapLength, 0.9 * 44100);
    // Keeps the unsigned gapStart - 4096 from wrapping and the measured window inside the tone.
    ASSERT_GT(gapStart, start + 4096);
    const double f = toneFrequency(wav, gapStart - 4096, gapStart);
    ASSERT_NEAR(f, 440, 3);
    const double w = 2 * M_PI * f / 44100;
    double a = 0, b = 0;
    fitSine(wav, gapStart - 2048, gapStart, w, a, b);
    const double amplitude = std::hypot(a, b);
    // Predict the samples after the gap as if the gap were not there.
    double error = 0;
    const std::size_t resume = gapStart + gapLength;
    for (std::size_t k = 0; k < 256; ++k) {
        // Time stops during the gap. With a gap from frame 50000 of length 46000, the prediction
        // for frame 50000 is compared with sample frame 96000.
        const double t = double(gapStart + k);
        const double predicted = a * std::sin(w * t) + b * std::cos(w * t);
        error = std::max(error, std::fabs(predicted - wav.samples[(resume + k) * 2]));
    }
    // A shift of about 0.2 radians, some 3 frames at 440 Hz, already reaches this limit. The 256
    // frames span over two periods, so a jump cannot hide at a crest.
    EXPECT_LT(error, 0.2 * amplitude);
}

TEST_F(IcecastTest, TitleSetThroughTheAdminInterfaceArrivesAsRawBlock)
{
    SyncRecorder recorder; // outlives the session: the library calls it until freed
    AudioSession session("null");
    ASSERT_TRUE(session.ok());
    const std::string first = "Kestrune Artist - It's a Title \xc3\xa9";
    ASSERT_TRUE(s_icecast->setTitle("/tone.mp3", first));
    const audio::Handle h = audio::streamCreateURL(s_icecast->url("/tone.mp3").c_str());
    ASSERT_NE(h, 0u);
    EXPECT_EQ(audio::channelGetTags(h, audio::TagsMeta), nullptr); // nothing reached playback yet
    EXPECT_EQ(audio::errorGetCode(), audio::ErrorNotAvailable);
    recorder.attach(h);
    ASSERT_TRUE(audio::channelPlay(h, false));

    auto hasTitle = [](const std::string &title) {
        // Captures the title by copy, because the returned predicate outlives the parameter. The
        // comparison is exact, so the apostrophe in the first title and the semicolon in the
        // second must arrive unescaped and uncut.
        return [title](const std::vector<SyncRecorder::Event> &events) {
            for (const auto &e : events)
                if (e.type == audio::SyncMeta && e.tagsText == "StreamTitle='" + title + "';")
                    return true;
            return false;
        };
    };
    ASSERT_TRUE(recorder.waitFor(hasTitle(first), 15s));

    // A title changed while the stream plays arrives too (icecast's burst puts it seconds
    // behind the download).
    const std::string second = "Second Artist - Another; Title";
    ASSERT_TRUE(s_icecast->setTitle("/tone.mp3", second));
    ASSERT_TRUE(recorder.waitFor(hasTitle(second), 20s));
    for (const auto &e : recorder.events()) {
        if (e.type != audio::SyncMeta)
            continue;
        ASSERT_TRUE(e.hasTags);
        // ICY blocks come in 16-byte units: the second title's 45 bytes of text travel as 48.
        EXPECT_EQ(e.tags.size() % 16, 0u); // the whole block, padding included
    }
    // Compares up to the first zero byte, so the padding does not matter here.
    EXPECT_STREQ(audio::channelGetTags(h, audio::TagsMeta), ("StreamTitle='" + second + "';").c_str());
}

// The test picks no offset itself: the source is live, so each join lands wherever the stream
// happens to be, and 30 rounds per mount vary that point.
TEST_F(IcecastTest, JoiningAtAnyByteResyncsOnFrameHeaders)
{
    AudioSession session("null");
    ASSERT_TRUE(session.ok());
    for (const char *mount : {"/tone.aac", "/tone.mp3"}) {
        for (int i = 0; i < 30; ++i) {
            SCOPED_TRACE(std::string(mount) + " join " + std::to_string(i));
            const audio::Handle h = audio::streamCreateURL(s_icecast->url(mount).c_str());
            ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
            ASSERT_TRUE(audio::channelPlay(h, false));
            float level = 0;
            EXPECT_TRUE(pollUntil([&] { return audio::channelGetLevel(h, &level) && level > 0.03f; }, 5s));
            // Freed each round, so only one stream is open at a time.
            ASSERT_TRUE(audio::streamFree(h));
        }
    }
}
