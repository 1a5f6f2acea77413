/*
 * Checks how playlist text becomes a list of stream addresses, and how a reply is recognised as a
 * playlist in the first place. Recognition has two steps: the content type names a kind or says
 * the body may be worth a look, and the first bytes then settle the kind. That kind tells
 * readPlaylist how to parse the body, with the playlist's own address as the base for relative
 * entries. Most tests are tables of input and expected result, so a new format quirk usually needs
 * just another row.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/transport/playlist_reader.h"

using namespace audio;

namespace {

const char *kBase = "http://radio.test:8000/lists/station.pls?x=1";

} // namespace

TEST(PlaylistReader, ReadsEachKindInTheOrderItGives)
{
    struct Case {
        const char *name;
        PlaylistKind kind;
        std::string body;
        std::vector<std::string> entries;
    };
    // Expected entries are compared in order. File2, file10, FILE1 must come out as 1, 2, 10;
    // sorting the keys as text would put 10 before 2. Entries with another scheme (file, ftp,
    // javascript), an empty value or a key without a number are dropped without ending the list.
    // The HLS row is empty although seg-005.ts would resolve as a relative entry, and an unclosed
    // location yields nothing rather than a partial address.
    const Case cases[] = {
        {"pls ordered by number, not by line", PlaylistKind::Pls,
         "\xEF\xBB\xBF[playlist]\r\nNumberOfEntries=3\r\nFile2=http://b.test/two\r\nTitle2=Two\r\n"
         "file10=http://b.test/ten\r\nFILE1 = https://a.test:8443/one.mp3 \r\nLength1=-1\r\nVersion=2\r\n",
         {"https://a.test:8443/one.mp3", "http://b.test/two", "http://b.test/ten"}},
        {"pls relative entries and junk keys", PlaylistKind::Pls,
         "[playlist]\nFile1=relay.mp3\nFile2=/root.aac\nFileX=http://no.test/\nFile=http://no.test/\n"
         "File3=//other.test/net\nFile4=file:///etc/passwd\nFile5=ftp://no.test/x\nFile6=\n",
         {"http://radio.test:8000/lists/relay.mp3", "http://radio.test:8000/root.aac", "http://other.test/net"}},
        {"m3u with comments, blank lines and CR only", PlaylistKind::M3u,
         "#EXTM3U\r#EXTINF:-1,Station\rhttp://a.test/live\r\r  \r# http://no.test/\rsub/b.ogg\r",
         {"http://a.test/live", "http://radio.test:8000/lists/sub/b.ogg"}},
        {"plain address list", PlaylistKind::M3u, "http://a.test/1\nhttps://a.test/2", {"http://a.test/1", "https://a.test/2"}},
        {"an HLS playlist lists no streams", PlaylistKind::M3u,
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:2,\nseg-005.ts\n", {}},
        {"xspf locations with entities and CDATA", PlaylistKind::Xspf,
         "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><title>T</title>"
         "<trackList><track><location>http://a.test/s?x=1&amp;y=&#50;</location><title>One</title></track>"
         "<track><location/><locationX>http://no.test/</locationX>"
         "<location>\n  <![CDATA[http://b.test/x&y]]>\n</location></track>"
         "<track><location>javascript:alert(1)</location></track>"
         "<track><location>rel/c.mp3</location></track></trackList></playlist>",
         {"http://a.test/s?x=1&y=2", "http://b.test/x&y", "http://radio.test:8000/lists/rel/c.mp3"}},
        {"xspf cut short", PlaylistKind::Xspf, "<playlist><trackList><track><location>http://a.test/", {}},
        {"not a playlist", PlaylistKind::None, "http://a.test/", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readPlaylist(c.kind, c.body, kBase), c.entries);
    }
}

TEST(PlaylistReader, KeepsAtMostTheBoundOfEntries)
{
    std::string pls = "[playlist]\n";
    std::string m3u;
    for (int i = 1; i <= 100; ++i) {
        pls += "File" + std::to_string(i) + "=http://a.test/" + std::to_string(i) + "\n";
        m3u += "http://a.test/" + std::to_string(i) + "\n";
    }
    for (const auto &[kind, body] : {std::pair{PlaylistKind::Pls, pls}, std::pair{PlaylistKind::M3u, m3u}}) {
        const auto entries = readPlaylist(kind, body, kBase);
        // Stops the test here on a wrong size, since front() and back() on an empty vector are
        // undefined. The 100 entries fed in must stay above kMaxPlaylistEntries for the cut to be
        // exercised.
        ASSERT_EQ(entries.size(), kMaxPlaylistEntries);
        EXPECT_EQ(entries.front(), "http://a.test/1");
        EXPECT_EQ(entries.back(), "http://a.test/" + std::to_string(kMaxPlaylistEntries));
    }
}

TEST(PlaylistReader, TellsPlaylistsByTypeOrByTheirFirstBytes)
{
    struct TypeCase {
        const char *type;
        PlaylistKind kind;
        bool sniff;
    };
    // sniff is true just for types that leave the content open: plain text, octet-stream and no
    // type. A type that already names a playlist or an audio format leaves nothing to sniff.
    const TypeCase types[] = {
        {"audio/x-scpls", PlaylistKind::Pls, false},  {"audio/x-mpegurl", PlaylistKind::M3u, false},
        {"audio/mpegurl", PlaylistKind::M3u, false},  {"application/xspf+xml", PlaylistKind::Xspf, false},
        {"audio/mpeg", PlaylistKind::None, false},    {"audio/aacp", PlaylistKind::None, false},
        {"application/ogg", PlaylistKind::None, false}, {"text/plain", PlaylistKind::None, true},
        {"application/octet-stream", PlaylistKind::None, true}, {"", PlaylistKind::None, true},
    };
    for (const TypeCase &c : types) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(playlistKindForContentType(c.type), c.kind);
        EXPECT_EQ(mayBePlaylistByContent(c.type), c.sniff);
    }
    struct HeadCase {
        const char *head;
        PlaylistKind kind;
    };
    // An XML declaration alone proves nothing: the root must be playlist, so rss gives None. An
    // HLS head still counts as M3u here; readPlaylist is what returns no entries for it. Heads are
    // C strings, so the ID3 row ends at its zero byte.
    const HeadCase heads[] = {
        {"\r\n [Playlist]\nFile1=x", PlaylistKind::Pls},
        {"\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,x\nhttp://a/", PlaylistKind::M3u},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8", PlaylistKind::M3u},
        {"<?xml version=\"1.0\"?>\n<playlist xmlns=\"http://xspf.org/ns/0/\">", PlaylistKind::Xspf},
        {"<?xml version=\"1.0\"?>\n<rss>", PlaylistKind::None},
        {"HTTPS://a.test/live\n", PlaylistKind::M3u},
        {"ID3\x04\x00", PlaylistKind::None},
        {"\xFF\xFB\x90\x64", PlaylistKind::None},
        {"OggS", PlaylistKind::None},
        {"", PlaylistKind::None},
    };
    for (const HeadCase &c : heads) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(sniffPlaylist(c.head), c.kind);
    }
}

TEST(PlaylistReader, JunkBeforeTheAddressesIsBounded)
{
    // Thousands of lines that are no address: only the first few dozen are looked at.
    std::string m3u;
    for (int i = 0; i < 5000; ++i)
        m3u += "not an address " + std::to_string(i) + "\n";
    // A valid address, so an empty result shows that reading stopped before it. The empty base
    // matters too: with kBase, a bare line such as sub/b.ogg becomes an address.
    m3u += "http://a.test/late\n";
    EXPECT_TRUE(readPlaylist(PlaylistKind::M3u, m3u, "").empty());
    // One junk line is skipped, which shows that the empty result above comes from the bound and
    // not from giving up at the first bad line.
    EXPECT_EQ(readPlaylist(PlaylistKind::M3u, "junk\nhttp://a.test/early\n", ""), std::vector<std::string>{"http://a.test/early"});
}
