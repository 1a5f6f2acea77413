/*
 * Checks the way from a playlist's text to the segment that is played first. A body is recognised
 * as HLS and told apart as master or media; a master yields the address of one media playlist, and
 * a media playlist yields numbered segments from which a starting index is chosen. The bodies are
 * built in the tests and relative addresses are resolved against one shared base.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/transport/hls_playlist.h"

using namespace audio;

namespace {

// A relative name replaces the last part of this path, so "seg-41.ts" lands under /hls/, while
// "/abs/seg-42.ts" keeps the host alone.
const char *kBase = "http://radio.test/hls/master.m3u8";

} // namespace

// Numbers are given by position, counting from 41, so the dropped third entry still uses up 43 and
// the next one is 44. Closing that gap would shift the number of each later segment, and the same
// segment could not be recognised after a reload.
TEST(HlsPlaylist, MediaPlaylistNumbersItsSegments)
{
    const std::string body =
        "#EXTM3U\r\n#EXT-X-VERSION:6\r\n#EXT-X-TARGETDURATION:2\r\n#EXT-X-MEDIA-SEQUENCE:41\r\n"
        "#EXTINF:2.000,\r\nseg-41.ts\r\n#EXTINF:1.98,title\r\n/abs/seg-42.ts\r\n"
        "#EXT-X-DISCONTINUITY\r\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"10@0\"\r\n#EXTINF:x,\r\nfile:///etc/passwd\r\n"
        "#EXTINF:2,\r\nhttps://cdn.test/seg-44.m4s?t=1\r\n#EXT-X-MEDIA-SEQUENCE:7\r\n#EXT-X-ENDLIST\r\n";
    const HlsMedia m = readHlsMedia(body, kBase);
    EXPECT_EQ(m.targetDurationSeconds, 2.0);
    // A second media sequence tag stands after the segments and must not renumber them.
    EXPECT_EQ(m.mediaSequence, 41u);
    EXPECT_TRUE(m.endList);
    ASSERT_EQ(m.segments.size(), 3u); // the file: address is dropped, its number is not
    EXPECT_EQ(m.segments[0].uri, "http://radio.test/hls/seg-41.ts");
    EXPECT_EQ(m.segments[0].sequence, 41u);
    EXPECT_EQ(m.segments[1].uri, "http://radio.test/abs/seg-42.ts");
    EXPECT_DOUBLE_EQ(m.segments[1].durationSeconds, 1.98);
    EXPECT_FALSE(m.segments[1].discontinuity);
    EXPECT_EQ(m.segments[2].sequence, 44u);
    EXPECT_EQ(m.segments[2].uri, "https://cdn.test/seg-44.m4s?t=1");
    // The map tag came before the dropped segment but holds for those that follow, unlike a
    // discontinuity, which belongs to one segment.
    EXPECT_EQ(m.segments[2].mapUri, "http://radio.test/hls/init.mp4");
    EXPECT_FALSE(m.segments[2].discontinuity); // it went with the dropped segment

    EXPECT_TRUE(isHlsPlaylist(body));
    EXPECT_FALSE(isHlsMaster(body));
    // Plain M3U lists open with the same first line, so that line alone does not make a body HLS.
    EXPECT_FALSE(isHlsPlaylist("#EXTM3U\nhttp://a.test/live.mp3\n"));
}

// The first two cases place the cap at or above 192000 and below 700000. A variant with audio
// alone wins over a video variant of higher bandwidth, and for a video variant its audio rendition
// is taken instead, the default one before the one listed first. The name "en, main" has a comma
// inside quotes, which must not split the attributes.
TEST(HlsPlaylist, MasterPicksAnAudioVariantByBandwidth)
{
    struct Case {
        const char *name;
        std::string body;
        std::string uri;
    };
    const Case cases[] = {
        {"highest within the cap",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.5\"\nlow/live.m3u8\n"
         "#EXT-X-STREAM-INF:CODECS=\"mp4a.40.2\",BANDWIDTH=192000\nhigh/live.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=900000\nhuge/live.m3u8\n",
         "http://radio.test/hls/high/live.m3u8"},
        {"all above the cap: the lowest",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=900000\na.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=700000\nb.m3u8\n",
         "http://radio.test/hls/b.m3u8"},
        {"audio only before video",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000,CODECS=\"avc1.42e00a,mp4a.40.2\"\nvideo.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=48000,CODECS=\"mp4a.40.29\"\naudio.m3u8\n",
         "http://radio.test/hls/audio.m3u8"},
        {"the audio rendition of a video variant",
         "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"en, main\",DEFAULT=NO,URI=\"alt.m3u8\"\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"main\",DEFAULT=YES,URI=\"main-audio.m3u8\"\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=300000,CODECS=\"avc1.42e00a,mp4a.40.2\",AUDIO=\"aud\"\nvideo.m3u8\n",
         "http://radio.test/hls/main-audio.m3u8"},
        {"no variant with an address", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-ENDLIST\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(isHlsMaster(c.body));
        // An empty address is how the choice reports that there is nothing to play: in the last
        // case the variant is followed by a tag and not by an address.
        EXPECT_EQ(pickHlsMediaUri(readHlsMaster(c.body, kBase)), c.uri);
    }
}

// When the list is longer than the limit the oldest entries go, because a live listener needs the
// newest. The dropped ones still count, so the last segment keeps number 999 and the first one
// kept starts at 1000 minus the limit.
TEST(HlsPlaylist, KeepsTheLiveEdgeOfAnOverlongPlaylist)
{
    std::string body = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < 1000; ++i)
        body += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
    const HlsMedia m = readHlsMedia(body, kBase);
    ASSERT_EQ(m.segments.size(), kMaxHlsEntries);
    EXPECT_EQ(m.segments.back().sequence, 999u);
    EXPECT_EQ(m.segments.front().sequence, 1000u - kMaxHlsEntries);
}

TEST(HlsPlaylist, PlaybackStartsAtTheAuthorsPointOrNearTheLiveEdge)
{
    // Six segments of 2 s (12 s in all), with the tags given, then where playback starts.
    struct Case {
        const char *tags;
        std::size_t start;
    };
    // A negative offset counts back from the total length: 12 - 4.5 gives 7.5 s, and the segment
    // at index 3 covers 6 to 8 s. An offset of 5 falls in index 2, which covers 4 to 6 s. The text
    // "nan" can be parsed as a floating-point value, but it fails comparisons, so it must be
    // refused as an offset.
    const Case cases[] = {
        {"", 3},                                        // live: three before the end
        {"#EXT-X-ENDLIST\n", 0},                        // finished: from its start
        {"#EXT-X-START:TIME-OFFSET=-4.5\n", 3},         // 7.5 s lies in the fourth segment
        {"#EXT-X-START:TIME-OFFSET=-2,PRECISE=YES\n", 5}, // the last segment
        {"#EXT-X-START:PRECISE=NO,TIME-OFFSET=5\n", 2}, // from the start, attributes in any order
        {"#EXT-X-START:TIME-OFFSET=-60\n", 0},          // past the start: the start
        {"#EXT-X-START:TIME-OFFSET=60\n", 5},           // past the end: the last segment
        {"#EXT-X-START:TIME-OFFSET=0\n#EXT-X-ENDLIST\n", 0},
        {"#EXT-X-START:TIME-OFFSET=\n", 3},             // empty: the tag is not read
        {"#EXT-X-START:TIME-OFFSET=abc\n", 3},          // unreadable: the same
        {"#EXT-X-START:TIME-OFFSET=nan\n", 3},
        {"#EXT-X-START:PRECISE=YES\n", 3},              // no offset: as without the tag
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tags);
        // The tags come before the segments, so a negative offset cannot be resolved until the
        // whole list has been read.
        std::string body = std::string("#EXTM3U\n#EXT-X-TARGETDURATION:2\n") + c.tags;
        for (int i = 0; i < 6; ++i)
            body += "#EXTINF:2.0,\nseg-" + std::to_string(i) + ".ts\n";
        EXPECT_EQ(hlsStartIndex(readHlsMedia(body, kBase), 3), c.start);
    }
    // Two segments are fewer than the three to step back, and the unsigned index must stop at 0
    // and not wrap.
    EXPECT_EQ(hlsStartIndex(readHlsMedia("#EXTM3U\n#EXTINF:2,\na.ts\n#EXTINF:2,\nb.ts\n", kBase), 3), 0u);
    // With no segments the answer is also 0, which is then not a valid index; callers must check
    // for an empty list first.
    EXPECT_EQ(hlsStartIndex(readHlsMedia("#EXTM3U\n#EXT-X-START:TIME-OFFSET=-1\n", kBase), 3), 0u);
}
