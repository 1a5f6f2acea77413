#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "audio/transport/id3_reader.h"

using namespace audio;

namespace {

std::string syncsafe(std::size_t n)
{
    return {char((n >> 21) & 0x7f), char((n >> 14) & 0x7f), char((n >> 7) & 0x7f), char(n & 0x7f)};
}

std::string bigEndian(std::size_t n)
{
    return {char(n >> 24), char((n >> 16) & 0xff), char((n >> 8) & 0xff), char(n & 0xff)};
}

// A tag of the version with the frames given as {id, data}.
std::string tag(int version, std::initializer_list<std::pair<std::string, std::string>> frames, char flags = 0)
{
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
    const std::string latin1 = std::string("\0K\xE5ja", 5);
    const std::string utf16le = std::string("\1\xFF\xFEK\0\xE5\0j\0a\0\0\0", 13);
    const std::string utf16be = std::string("\2\0T\xD8\x3D\xDE\x00", 7); // "T" and U+1F600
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
    std::string bytes = std::string("ID3\3\0\x80", 6) + syncsafe(body.size()) + body;
    auto song = readId3Song(bytes);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->title, "\xC3\xBF" "ab"); // U+00FF in ISO-8859-1

    const std::string frames = "TIT2" + syncsafe(3) + std::string(2, '\0') + "\3ok";
    const std::string extended = syncsafe(6) + std::string("\1\0", 2);
    bytes = std::string("ID3\4\0\x40", 6) + syncsafe(extended.size() + frames.size()) + extended + frames;
    song = readId3Song(bytes);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->title, "ok");
    EXPECT_EQ(id3TagSize(bytes), bytes.size());
}
