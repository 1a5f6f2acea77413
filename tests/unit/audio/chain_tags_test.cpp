/*
 * Follows the comments of a later link in a chained stream until they become a StreamTitle block.
 * A FLAC packet is first sorted by its leading bytes, a Vorbis comment body is then read for
 * artist and title, and the pair is written out as one block. Each stage is tested on its own with
 * bytes built here, including bodies whose counts or lengths do not match their content.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/decoder/chain_tags.h"

using namespace audio;

// The separator appears only when both parts are filled. NUL, CR and LF are removed. In
// "It's;Fine';x" the first quote and semicolon have an s between them and stay, while the adjacent
// pair loses its semicolon, so the value cannot end early.
TEST(ChainTags, LinkCommentsBecomeAStreamTitleBlock)
{
    struct Case {
        std::string artist;
        std::string title;
        std::string block;
    };
    const Case cases[] = {
        {"Irsa Moll", "Kettle Song", "StreamTitle='Irsa Moll - Kettle Song';"},
        {"", "Station Jingle", "StreamTitle='Station Jingle';"},
        {"Only Artist", "", "StreamTitle='Only Artist';"},
        {"", "", "StreamTitle='';"},
        // A title reader ends the value at "';": that pair inside loses its ';'.
        {"Rock'", "It's;Fine';x", "StreamTitle='Rock' - It's;Fine'x';"},
        {std::string("A\0B", 3), "Line\r\nTwo", "StreamTitle='AB - LineTwo';"},
        {"K\xC3\xA5ja", "\xE6\x97\xA5\xE6\x9C\xAC", "StreamTitle='K\xC3\xA5ja - \xE6\x97\xA5\xE6\x9C\xAC';"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(chainTitleBlock(c.artist, c.title), c.block);
    }
}

TEST(ChainTags, LongCommentsAreCutAtACharacterBoundary)
{
    // 2-byte characters from an odd offset: the cut at kMaxCommentBytes falls inside one.
    const std::string title = "x" + [] {
        std::string s;
        for (int i = 0; i < 2000; ++i)
            s += "\xC3\xA5";
        return s;
    }();
    const std::string block = chainTitleBlock("", title);
    // Cuts off the 13 bytes that open the block and the 2 that close it, 15 in all, to leave the
    // bare value.
    const std::string value = block.substr(13, block.size() - 15);
    EXPECT_LE(value.size(), kMaxCommentBytes);
    // One byte plus a number of 2-byte characters is odd, so an even size would mean that half a
    // character was kept.
    EXPECT_EQ(value.size() % 2, 1u); // "x" and whole characters
    EXPECT_EQ(value, title.substr(0, value.size()));
}

namespace {

// Vorbis comments store their counts and lengths low byte first.
std::string le32(std::uint32_t n)
{
    return {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)};
}

// The count is passed apart from the entries so that a test can make the two disagree.
std::string commentBody(const std::vector<std::string> &entries, std::uint32_t count)
{
    std::string body = le32(6) + "vendor" + le32(count);
    for (const std::string &e : entries)
        body += le32(std::uint32_t(e.size())) + e;
    return body;
}

} // namespace

TEST(ChainTags, VorbisCommentBodiesGiveTheirArtistAndTitle)
{
    struct Case {
        const char *name;
        std::string body;
        bool complete;
        std::string artist;
        std::string title;
    };
    // Dropping the last 3 bytes of this body leaves the second entry announcing 17 bytes with 14
    // present. The artist before it has already been read and must be kept.
    const std::string two = commentBody({"artist=Irsa Moll", "TiTlE=Kettle Song"}, 2);
    // A length of 0xFFFFFFFF would wrap a 32-bit sum of position and length, which is why that
    // case is here. ARTISTS checks that the whole key is compared, not just its beginning.
    const Case cases[] = {
        {"keys in any case", two, true, "Irsa Moll", "Kettle Song"},
        {"first of each kept, other keys and entries without '=' skipped",
         commentBody({"ENCODER=x", "noequals", "TITLE=One", "TITLE=Two", "ARTISTS=no"}, 5), true, "", "One"},
        {"a value holding '='", commentBody({"TITLE=a=b"}, 1), true, "", "a=b"},
        {"empty", "", false, "", ""},
        {"vendor length past the end", le32(1000) + "abc", false, "", ""},
        {"count larger than the entries", commentBody({"ARTIST=A"}, 3), false, "A", ""},
        {"an entry's length past the end", two.substr(0, two.size() - 3), false, "Irsa Moll", ""},
        {"a huge entry length", le32(0) + le32(1) + le32(0xFFFFFFFF) + "TITLE=x", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string artist, title;
        // The result tells whether the body could be read to its end, not whether a song was
        // found: a damaged body may return false and still fill in the artist.
        EXPECT_EQ(readVorbisComment(c.body, artist, title), c.complete);
        EXPECT_EQ(artist, c.artist);
        EXPECT_EQ(title, c.title);
    }
}

TEST(ChainTags, FlacHeaderPacketsOfALaterLinkAreToldFromAudioFrames)
{
    using K = FlacHeaderPacket;
    // A link's first packet opens with 7F and "FLAC". Later header packets open with a block
    // header whose top bit marks the last block and whose low seven bits give the type, so 84 and
    // 04 are both type 4, comments. The explicit lengths keep the zero bytes, and the split
    // literals stop the hex escape from swallowing the F.
    const std::pair<std::string, K> cases[] = {
        {std::string("\x7F" "FLAC\x01\x00", 7), K::First},
        {std::string("\x7F" "OggS", 5), K::None},
        {std::string("\x84\x00\x00\x10", 4) + "body", K::Comment}, // last block, type 4
        {std::string("\x04\x00\x00\x10", 4), K::Comment},
        {std::string("\x81\x00\x00\x00", 4), K::Other}, // padding
        {std::string("\xFF\xF8\x69\x08", 4), K::None},  // an audio frame's sync code
        {std::string("\x7F", 1), K::None},
        {"", K::None},
    };
    for (const auto &[packet, kind] : cases)
        EXPECT_EQ(flacHeaderPacket(packet), kind) << testing::PrintToString(packet);
}
