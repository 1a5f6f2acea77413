/*
 * Checks the reading of artist and title from ID3v2 tags, first as bare tags and then as timed
 * metadata inside an MPEG-TS segment. Small builders produce tags, transport packets, tables and
 * PES units, so a test can state the song, its time and the packet layout. For a segment the
 * reader must also give the byte offset at which the song begins, found by comparing the tag's
 * time with the audio's.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "audio/transport/id3_reader.h"
#include "audio/transport/ts_id3.h"

using namespace audio;

namespace {

// Seven bits go into each byte and the top bit stays clear, so a size cannot look like an audio
// sync code.
std::string syncsafe(std::size_t n)
{
    return {char((n >> 21) & 0x7f), char((n >> 14) & 0x7f), char((n >> 7) & 0x7f), char(n & 0x7f)};
}

// Version 2.3 writes frame sizes this way and 2.4 uses the syncsafe form. The two agree below 128;
// a frame of 401 bytes is 00 00 03 11 syncsafe but 00 00 01 91 here.
std::string bigEndian(std::size_t n)
{
    return {char(n >> 24), char((n >> 16) & 0xff), char((n >> 8) & 0xff), char(n & 0xff)};
}

// A tag of the version with the frames given as {id, data}.
std::string tag(int version, std::initializer_list<std::pair<std::string, std::string>> frames, char flags = 0)
{
    // Each frame is an id, a size, two flag bytes and its data. The tag's own size is syncsafe in
    // both versions and leaves out the 10-byte header.
    std::string body;
    for (const auto &[id, data] : frames)
        body += id + (version == 4 ? syncsafe(data.size()) : bigEndian(data.size())) + std::string(2, '\0') + data;
    return std::string("ID3") + char(version) + '\0' + flags + syncsafe(body.size()) + body;
}

} // namespace

TEST(Id3Reader, ReadsTheSongInEachTextEncoding)
{
    struct Case {
        const char *name;
        std::string bytes;
        std::optional<Id3Song> song;
    };
    // The first byte of a text frame names its encoding: 0 is ISO-8859-1, 1 is UTF-16 with a byte
    // order mark, 2 is big-endian UTF-16 and 3 is UTF-8. Explicit lengths keep the zero bytes in
    // the literals.
    const std::string latin1 = std::string("\0K\xE5ja", 5);
    const std::string utf16le = std::string("\1\xFF\xFEK\0\xE5\0j\0a\0\0\0", 13);
    const std::string utf16be = std::string("\2\0T\xD8\x3D\xDE\x00", 7); // "T" and U+1F600
    // A zero ends the first value, so "Second" is not part of the title. The shortened tag stops
    // inside its frame header, and a tag with neither artist nor title gives no song at all.
    const Case cases[] = {
        {"2.4, UTF-8", tag(4, {{"TPE1", "\3Irsa Moll"}, {"TIT2", std::string("\3Kettle Song\0Second", 19)}}) + "\xFF\xF1",
         Id3Song{"Irsa Moll", "Kettle Song"}},
        {"2.3, ISO-8859-1 and UTF-16 with BOM", tag(3, {{"TIT2", latin1}, {"TPE1", utf16le}}), Id3Song{"K\xC3\xA5ja", "K\xC3\xA5ja"}},
        {"UTF-16BE with a surrogate pair", tag(4, {{"TIT2", utf16be}}), Id3Song{"", "T\xF0\x9F\x98\x80"}},
        {"only other frames", tag(4, {{"PRIV", "com.apple.streaming.transportStreamTimestamp"}}), std::nullopt},
        {"a frame longer than the tag", tag(4, {{"TIT2", "\3x"}}).substr(0, 16), std::nullopt},
        {"no tag", "\xFF\xF1\x50\x80", std::nullopt},
        {"2.2 is not read", std::string("ID3\2\0\0\0\0\0\0", 10), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto song = readId3Song(c.bytes);
        ASSERT_EQ(song.has_value(), c.song.has_value());
        if (song) {
            EXPECT_EQ(song->artist, c.song->artist);
            EXPECT_EQ(song->title, c.song->title);
        }
    }
}

TEST(Id3Reader, UndoesUnsynchronisationAndSkipsTheExtendedHeader)
{
    // Unsynchronised: each FF in the body is followed by a 00 that is not data.
    std::string body = "TIT2" + bigEndian(4) + std::string(2, '\0') + std::string("\0\xFF\0ab", 5);
    // The flag 80 marks the tag as unsynchronised. The frame says 4 bytes although 5 are stored,
    // because its size counts the data once the extra 00 is gone; the tag's size counts the stored
    // bytes.
    std::string bytes = std::string("ID3\3\0\x80", 6) + syncsafe(body.size()) + body;
    auto song = readId3Song(bytes);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->title, "\xC3\xBF" "ab"); // U+00FF in ISO-8859-1

    const std::string frames = "TIT2" + syncsafe(3) + std::string(2, '\0') + "\3ok";
    // The extended header's size of 6 includes its own four bytes, followed by a count of one flag
    // byte and that byte.
    const std::string extended = syncsafe(6) + std::string("\1\0", 2);
    // The flag 40 announces the extended header; without skipping it the reader would take its
    // bytes for a frame.
    bytes = std::string("ID3\4\0\x40", 6) + syncsafe(extended.size() + frames.size()) + extended + frames;
    song = readId3Song(bytes);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->title, "ok");
    EXPECT_EQ(id3TagSize(bytes), bytes.size());
}

namespace {

// A small MPEG-TS segment builder: 188-byte packets, a unit over as many as it needs, the last
// one stuffed through its adaptation field.
std::string tsPackets(unsigned pid, const std::string &unit)
{
    std::string out;
    std::size_t at = 0;
    do {
        // A packet's 188 bytes less its 4-byte header leave 184 for the payload.
        const std::size_t take = std::min<std::size_t>(unit.size() - at, 184);
        // Bit 40 in the second byte marks the packet where a unit begins, and the packet
        // identifier follows in the low bits.
        std::string p = {0x47, char((at == 0 ? 0x40 : 0) | (pid >> 8)), char(pid & 0xFF)};
        if (take < 184) {
            p += char(0x30);
            // The adaptation length does not count its own byte. With 183 bytes of payload it is
            // 0, and then there is no flags byte either.
            p += char(184 - take - 1);
            if (184 - take - 1 > 0)
                p += char(0) + std::string(184 - take - 2, char(0xFF));
        } else {
            p += char(0x10);
        }
        out += p + unit.substr(at, take);
        at += take;
    } while (at < unit.size());
    return out;
}

std::string section(std::string body)
{
    // The section length counts what follows it, including the 4-byte CRC added below. One byte is
    // written, so a section must stay short.
    body[2] = char(body.size() + 4 - 3);
    return tsPackets(0, std::string(1, '\0') + body + "CRC!"); // the reader does not check the CRC
}

// PAT naming the map at 0x1000; the map listing {stream type, PID} pairs.
std::string tsTables(std::initializer_list<std::pair<int, unsigned>> streams)
{
    // The fixed part names program 1, gives 0x100 as the clock's packet identifier and has no
    // program descriptors. The reader learns from the entries after it which streams carry
    // metadata.
    std::string pmt = {0x02, char(0xB0), 0, 0, 1, char(0xC1), 0, 0, char(0xE1), 0x00, char(0xF0), 0};
    for (const auto &[type, pid] : streams)
        pmt += {char(type), char(0xE0 | (pid >> 8)), char(pid & 0xFF), char(0xF0), 0};
    std::string pat = {0x00, char(0xB0), 0, 0, 1, char(0xC1), 0, 0, 0, 1, char(0xF0), 0x00};
    std::string pmtSection = section(pmt);
    // The map's packets go on PID 0x1000.
    pmtSection[1] = char(0x40 | 0x10);
    // Just the first packet's header is rewritten, so the map has to fit in one packet.
    pmtSection[2] = 0x00;
    return section(pat) + pmtSection;
}

std::string pes(unsigned char streamId, std::uint64_t pts, const std::string &payload)
{
    std::string h = {0, 0, 1, char(streamId), 0, 0, char(0x80), char(0x80), 5};
    // The 33-bit time is spread over five bytes with marker bits between its parts. At 90000 ticks
    // a second, one second is written as 21 00 05 BF 21.
    h += {char(0x21 | ((pts >> 29) & 0x0E)), char((pts >> 22) & 0xFF), char(0x01 | ((pts >> 14) & 0xFE)),
          char((pts >> 7) & 0xFF), char(0x01 | ((pts << 1) & 0xFE))};
    return h + payload;
}

} // namespace

// The offset is where the first audio unit at or after the tag's time starts in the segment. A tag
// later than the audio points to the segment's end. A tag whose last packet is missing gives no
// song, and neither does one in a stream that the map does not list or one behind lost sync.
TEST(Id3Reader, TimedId3InMpegTsNamesTheSongFromItsTime)
{
    const std::string song = tag(4, {{"TPE1", "\3Irsa Moll"}, {"TIT2", "\3Kettle Song"}});
    const std::string longSong = tag(4, {{"TPE1", "\3Irsa Moll"}, {"TIT2", "\3" + std::string(400, 'k')}});
    // Type 0F is AAC audio and type 15 is metadata carried in PES packets.
    const std::string tables = tsTables({{0x0F, 0x100}, {0x15, 0x101}});
    const std::string audioAt1s = tsPackets(0x100, pes(0xC0, 90000, std::string(300, 'a')));
    const std::string audioAt2s = tsPackets(0x100, pes(0xC0, 180000, std::string(300, 'b')));
    struct Case {
        const char *name;
        std::string segment;
        std::optional<std::string> title;
        std::size_t offset;
    };
    // The tables take two packets and a short tag takes one, so the audio begins at 376 + 188 =
    // 564. Each audio unit fills two packets, which puts the second at 940.
    const std::size_t firstAudio = tables.size() + 188;
    const Case cases[] = {
        {"tag first, at the audio's time", tables + tsPackets(0x101, pes(0xBD, 90000, song)) + audioAt1s + audioAt2s,
         "Kettle Song", firstAudio},
        {"tag at the second PES's time", tables + tsPackets(0x101, pes(0xBD, 180000, song)) + audioAt1s + audioAt2s,
         "Kettle Song", firstAudio + audioAt1s.size()},
        {"all audio before the tag", tables + tsPackets(0x101, pes(0xBD, 900000, song)) + audioAt1s,
         "Kettle Song", tables.size() + 188 + audioAt1s.size()},
        {"a tag over three packets", tables + tsPackets(0x101, pes(0xBD, 90000, longSong)) + audioAt1s,
         std::string(400, 'k'), tables.size() + 3 * 188},
        {"the stream not listed as metadata", tsTables({{0x0F, 0x100}}) + tsPackets(0x101, pes(0xBD, 90000, song)),
         std::nullopt, 0},
        {"a tag cut short", tables + tsPackets(0x101, pes(0xBD, 90000, longSong)).substr(0, 2 * 188), std::nullopt, 0},
        {"not MPEG-TS", song + std::string(400, '\0'), std::nullopt, 0},
        {"sync lost before the tag", tables + std::string(188, 'x') + tsPackets(0x101, pes(0xBD, 90000, song)),
         std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TsId3Song> found = readTsId3Song(c.segment);
        ASSERT_EQ(found.has_value(), c.title.has_value());
        // Cases without a song end here, so the offset of 0 in their rows is not compared.
        if (!found)
            continue;
        EXPECT_EQ(found->song.artist, "Irsa Moll");
        EXPECT_EQ(found->song.title, *c.title);
        EXPECT_EQ(found->offset, c.offset);
    }
}
