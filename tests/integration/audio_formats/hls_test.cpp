// HLS live streams from the local radio service: ffmpeg's HLS muxer writes a master playlist
// with two AAC renditions (48k, 128k) in MPEG-TS segments of 2 s, served by the player host;
// a second station's ADTS segments each begin with an ID3 tag naming their song.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio/errors.h"
#include "audio/transport/hls_playlist.h"
#include "audio_test_helpers.h"
#include "local_service.h"
#include "process.h"
#include "song_tones.h"

using namespace testsupport;
using namespace std::chrono_literals;
using Json = LocalService::Json;

namespace {

class HlsTest : public WithLocalService<> {
protected:
    void SetUp() override { ASSERT_TRUE(s_failure.empty()) << s_failure; }
    void TearDown() override { s_service->clearOverrides(); }

public:
    static LocalService &service() { return *s_service; }
};

} // namespace

TEST_F(HlsTest, PlaysTheRenditionOfTheBandwidthFromTheLiveEdge)
{
    // The 128k rendition's window just before the stream is made: playback must start within
    // its last three segments (the window may move on by one meanwhile).
    // A service started for this suite has its first segments only.
    audio::HlsMedia before;
    ASSERT_TRUE(pollUntil([&] {
        before = audio::readHlsMedia(s_service->playerGet("/hls/v1/live.m3u8"), "http://x/hls/v1/live.m3u8");
        return before.segments.size() >= 4;
    }, 20s));
    SyncRecorder syncs;
    {
        AudioSession session;
        ASSERT_TRUE(session.ok());
        const std::size_t logStart = s_service->requests("")["requests"].size();
        const audio::Handle h = audio::streamCreateURL((s_service->player() + "/hls/master.m3u8").c_str());
        ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
        syncs.attach(h);
        audio::StreamInfo info{};
        ASSERT_TRUE(audio::streamGetInfo(h, &info));
        EXPECT_STREQ(info.codec, "aac");
        EXPECT_STREQ(info.contentType, "video/mp2t");
        ASSERT_TRUE(audio::channelPlay(h, false));
        // Six seconds: three target durations, so at least one reload that finds new segments.
        EXPECT_TRUE(waitPlayed(h, 6.0));
        EXPECT_EQ(audio::channelIsActive(h), audio::Playing);

        std::vector<std::string> segments, playlists;
        const Json log = s_service->requests("")["requests"];
        for (std::size_t i = logStart; i < log.size(); ++i) {
            const std::string path = log[i].value("path", "");
            if (path.rfind("/hls/v0/", 0) == 0)
                ADD_FAILURE() << "the 48k rendition was fetched: " << path;
            if (path.rfind("/hls/v1/seg-", 0) == 0)
                segments.push_back(path);
            if (path == "/hls/v1/live.m3u8")
                playlists.push_back(path);
        }
        ASSERT_FALSE(segments.empty());
        const std::size_t n = before.segments.size();
        const std::string firstWanted = before.segments[n - 3].uri.substr(std::string("http://x").size());
        const std::string lastWanted = before.segments[n - 1].uri.substr(std::string("http://x").size());
        // Names sort by number (seg-%05d.ts).
        EXPECT_GE(segments.front(), firstWanted);
        EXPECT_LE(segments.front(), lastWanted) << "started past the live edge";
        // No refetch storm: a reload a target duration (2 s) after a change, half of one after
        // none, plus the first load.
        EXPECT_GE(playlists.size(), 2u);
        EXPECT_LE(playlists.size(), 9u);
        // Each segment once, in order.
        EXPECT_TRUE(std::is_sorted(segments.begin(), segments.end()));
        EXPECT_EQ(std::adjacent_find(segments.begin(), segments.end()), segments.end());
        audio::streamFree(h);
    }
    const auto events = syncs.events();
    EXPECT_EQ(SyncRecorder::countOf(events, audio::SyncStall), 0u);
    EXPECT_EQ(SyncRecorder::countOf(events, audio::SyncEnd), 0u);
}

TEST_F(HlsTest, APlaylistThatStopsAdvancingStallsThenEnds)
{
    // A copy of the live playlist that never changes again, served beside the real one so its
    // segments resolve to the real files.
    std::string frozen;
    ASSERT_TRUE(pollUntil([&] {
        frozen = s_service->playerGet("/hls/v1/live.m3u8");
        return audio::readHlsMedia(frozen, "http://x/").segments.size() >= 4;
    }, 20s));
    ASSERT_TRUE(s_service->override({{"path", "/hls/v1/frozen.m3u8"}, {"host", "player"}, {"status", 200},
                                     {"content_type", "application/vnd.apple.mpegurl"}, {"body", frozen}}));
    SyncRecorder syncs;
    AudioSession session;
    ASSERT_TRUE(session.ok());
    const audio::Handle h = audio::streamCreateURL((s_service->player() + "/hls/v1/frozen.m3u8").c_str());
    ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
    syncs.attach(h);
    ASSERT_TRUE(audio::channelPlay(h, false));
    // Three segments of 2 s are heard, then the output runs dry: a stall; once the playlist
    // has not moved for four target durations, the end.
    ASSERT_TRUE(syncs.waitForType(audio::SyncEnd, 30s)) << "no end";
    const auto events = syncs.events();
    const auto stall = std::find_if(events.begin(), events.end(), [](const auto &e) { return e.type == audio::SyncStall && e.data == 0; });
    const auto end = std::find_if(events.begin(), events.end(), [](const auto &e) { return e.type == audio::SyncEnd; });
    ASSERT_NE(stall, events.end()) << "no stall before the end";
    EXPECT_LT(stall - events.begin(), end - events.begin());
    EXPECT_GE(stall->outputPosition, std::uint64_t(4.5 * 44100)); // most of three segments were heard
    EXPECT_EQ(audio::channelIsActive(h), audio::Stopped);
    audio::streamFree(h);
}

// The ID3-titled station as packed audio (the tag before each segment's ADTS frames) and as
// MPEG-TS (the tag as timed metadata, a PES stream of its own).
class HlsTitlesTest : public HlsTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(HlsTitlesTest, Id3TitlesInTheSegmentsComeWhereTheirSongsBegin)
{
    TempDir dir;
    const std::string wavPath = dir.file("hls.wav");
    SyncRecorder syncs;
    std::vector<SyncRecorder::Event> events;
    {
        AudioSession session("wav:" + wavPath);
        ASSERT_TRUE(session.ok());
        const audio::Handle h = audio::streamCreateURL((s_service->player() + GetParam()).c_str());
        ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
        syncs.attach(h);
        ASSERT_TRUE(audio::channelPlay(h, false));
        // The song at the start and two changes (the service's songs last 5 s).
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
        const auto tone = songtones::kToneOfTitle.find(e.tags.c_str());
        ASSERT_NE(tone, songtones::kToneOfTitle.end()) << e.tags;
        if (previousTone != 0 && e.outputPosition + 22050 < frames) {
            // A song begins a segment, whose tag names it: the event falls on the segment's first
            // sample. Each song was encoded on its own, so its first AAC frame is the encoder's
            // priming (quiet): the tone is heard within that frame, one decoded frame and the
            // 20 ms window that finds it (1024 + 1024 + 882 samples).
            const std::size_t from = e.outputPosition > 22050 ? e.outputPosition - 22050 : 0;
            const std::size_t change = songtones::toneChange(wav, from, e.outputPosition + 22050, previousTone, tone->second);
            // The sync's output position is read in its callback, which runs once the output has
            // taken the block that holds the marked sample: it may come up to a block later
            // (the ICY suite allows 100 ms for the same), never earlier than the song.
            const long long lag = static_cast<long long>(e.outputPosition) - static_cast<long long>(change);
            EXPECT_GE(lag, -(2 * 1024 + 882)) << e.tags << " at frame " << e.outputPosition << ", its tone from frame " << change;
            EXPECT_LE(lag, 4410 + (2 * 1024 + 882)) << e.tags << " at frame " << e.outputPosition << ", its tone from frame " << change;
            ++changes;
        }
        previousTone = tone->second;
    }
    EXPECT_GE(changes, 2u);
}

INSTANTIATE_TEST_SUITE_P(Packing, HlsTitlesTest, ::testing::Values("/hls/id3/live.m3u8", "/hls/id3ts/live.m3u8"),
                         [](const auto &info) { return std::string(info.param).find("id3ts") != std::string::npos ? "mpegts" : "adts"; });

namespace {

std::string base64(const std::string &bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

bool serveOnPlayer(const std::string &path, int status, const std::string &type, const std::string &bytes)
{
    return HlsTest::service().override({{"path", path}, {"host", "player"}, {"status", status},
                                        {"content_type", type}, {"body_base64", base64(bytes)}});
}

} // namespace

TEST_F(HlsTest, PlaysOnPastALostSegmentAndADiscontinuityThatChangesTheRate)
{
    // A finished playlist of 2 s ADTS segments: 440 Hz at 44.1 kHz, one that is lost (404),
    // 440 Hz again, then after EXT-X-DISCONTINUITY two of 660 Hz encoded at 48 kHz.
    TempDir dir;
    const std::string at44 = encodeTone(dir.path(), "aac", 440, 2.0, 96);
    const std::string at48File = dir.file("tone-48k.aac");
    ASSERT_EQ(runProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=660:sample_rate=48000:duration=2", "-ac", "2", "-c:a", "aac", "-b:a", "96k",
                          "-f", "adts", at48File}),
              0);
    const std::string at48 = readFile(at48File);
    ASSERT_FALSE(at44.empty());
    ASSERT_FALSE(at48.empty());
    const std::string base = "/crafted/";
    auto serve = [&](const std::string &name, int status, const std::string &type, const std::string &bytes) {
        return serveOnPlayer(base + name, status, type, bytes);
    };
    const std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                 "#EXTINF:2.0,\na.aac\n#EXTINF:2.0,\nlost.aac\n#EXTINF:2.0,\nb.aac\n"
                                 "#EXT-X-DISCONTINUITY\n#EXTINF:2.0,\nc.aac\n#EXTINF:2.0,\nd.aac\n#EXT-X-ENDLIST\n";
    ASSERT_TRUE(serve("list.m3u8", 200, "application/vnd.apple.mpegurl", playlist));
    ASSERT_TRUE(serve("a.aac", 200, "audio/aac", at44));
    ASSERT_TRUE(serve("lost.aac", 404, "text/plain", "gone"));
    ASSERT_TRUE(serve("b.aac", 200, "audio/aac", at44));
    ASSERT_TRUE(serve("c.aac", 200, "audio/aac", at48));
    ASSERT_TRUE(serve("d.aac", 200, "audio/aac", at48));

    const std::string wavPath = dir.file("crafted.wav");
    SyncRecorder syncs;
    {
        AudioSession session("wav:" + wavPath);
        ASSERT_TRUE(session.ok());
        const audio::Handle h = audio::streamCreateURL((s_service->player() + base + "list.m3u8").c_str());
        ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
        syncs.attach(h);
        ASSERT_TRUE(audio::channelPlay(h, false));
        ASSERT_TRUE(syncs.waitForType(audio::SyncEnd, 30s)) << "the playlist did not play to its end";
    }
    Wav wav;
    ASSERT_TRUE(readWav(wavPath, wav));
    // Four segments of 2 s were heard (the lost one is a gap, not an end), each part at its tone:
    // a 48 kHz segment played as if it were 44.1 kHz would sound at 606 Hz.
    ASSERT_GE(wav.frames(), std::size_t(7.5 * 44100));
    const std::size_t first = firstLoudFrame(wav, 0, 0.05);
    ASSERT_LT(first, wav.frames());
    EXPECT_NEAR(toneFrequency(wav, first + 44100, first + 44100 + 4410), 440.0, 5.0);
    EXPECT_NEAR(toneFrequency(wav, first + 3 * 44100, first + 3 * 44100 + 4410), 440.0, 5.0);
    EXPECT_NEAR(toneFrequency(wav, first + 5 * 44100, first + 5 * 44100 + 4410), 660.0, 5.0);
    EXPECT_NEAR(toneFrequency(wav, first + 7 * 44100, first + 7 * 44100 + 4410), 660.0, 5.0);
    const Json log = s_service->requests(base + "d.aac")["requests"];
    EXPECT_FALSE(log.empty()) << "the segments after the lost one were not fetched";
}

TEST_F(HlsTest, PlaysFragmentedMp4Segments)
{
    // ffmpeg's HLS muxer writes 6 s of 550 Hz as fMP4: an initialisation section (EXT-X-MAP)
    // and its fragments.
    TempDir dir;
    ASSERT_EQ(runProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=550:sample_rate=44100:duration=6", "-ac", "2", "-c:a", "aac", "-b:a", "96k",
                          "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod", "-hls_segment_type", "fmp4",
                          "-hls_fmp4_init_filename", "init.mp4", "-hls_segment_filename", dir.file("seg-%d.m4s"),
                          dir.file("list.m3u8")}, dir.file("ffmpeg.log")),
              0);
    const std::string playlist = readFile(dir.file("list.m3u8"));
    ASSERT_NE(playlist.find("#EXT-X-MAP:URI=\"init.mp4\""), std::string::npos) << playlist;
    ASSERT_TRUE(serveOnPlayer("/fmp4/list.m3u8", 200, "application/vnd.apple.mpegurl", playlist));
    ASSERT_TRUE(serveOnPlayer("/fmp4/init.mp4", 200, "video/mp4", readFile(dir.file("init.mp4"))));
    for (const audio::HlsSegment &segment : audio::readHlsMedia(playlist, "http://x/fmp4/list.m3u8").segments) {
        const std::string path = segment.uri.substr(std::string("http://x").size());
        ASSERT_TRUE(serveOnPlayer(path, 200, "video/iso.segment", readFile(dir.file(path.substr(6)))));
    }

    const std::string wavPath = dir.file("fmp4.wav");
    SyncRecorder syncs;
    {
        AudioSession session("wav:" + wavPath);
        ASSERT_TRUE(session.ok());
        const audio::Handle h = audio::streamCreateURL((s_service->player() + "/fmp4/list.m3u8").c_str());
        ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
        syncs.attach(h);
        ASSERT_TRUE(audio::channelPlay(h, false));
        ASSERT_TRUE(syncs.waitForType(audio::SyncEnd, 30s)) << "the playlist did not play to its end";
    }
    EXPECT_EQ(SyncRecorder::countOf(syncs.events(), audio::SyncStall), 0u);
    Wav wav;
    ASSERT_TRUE(readWav(wavPath, wav));
    ASSERT_GE(wav.frames(), std::size_t(5.8 * 44100));
    const std::size_t first = firstLoudFrame(wav, 0, 0.05);
    for (double at : {0.5, 2.5, 4.5, 5.5})
        EXPECT_NEAR(toneFrequency(wav, first + std::size_t(at * 44100), first + std::size_t(at * 44100) + 4410), 550.0, 5.0)
            << "at " << at << " s";
    EXPECT_FALSE(s_service->requests("/fmp4/init.mp4")["requests"].empty());
}
