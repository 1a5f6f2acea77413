// The recorder's pure rules: a song's file name, whatever the server's title says, and where
// an MP3 or ADTS stream's frames begin.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/record/frame_scanner.h"
#include "audio/record/song_file_name.h"

using audio::FrameScanner;
using audio::SongTitle;
using audio::songFileName;

TEST(SongFileName, NamesStayInsideTheFolderAndReadable)
{
    const std::string longWord(400, 'x');
    const std::string longAccents = [] {
        std::string s;
        for (int i = 0; i < 150; ++i)
            s += "\xC3\xA9"; // é, two bytes each
        return s;
    }();
    struct Case {
        SongTitle song;
        bool partial;
        int copy;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"Artist", "Title"}, false, 1, "Artist - Title.mp3"},
        {{"", "Title alone"}, false, 1, "Title alone.mp3"},
        {{"Artist", "Title"}, true, 1, "Artist - Title (partial).mp3"},
        {{"Artist", "Title"}, false, 2, "Artist - Title (2).mp3"},
        {{"Artist", "Title"}, true, 3, "Artist - Title (partial) (3).mp3"},
        // Separators and the characters some file systems refuse.
        {{"..", "../../x"}, false, 1, "- .._.._x.mp3"},
        {{"a/b", "c\\d"}, false, 1, "a_b - c_d.mp3"},
        {{"AC:DC", "Why? \"Now\" <*|>"}, false, 1, "AC_DC - Why_ _Now_ ____.mp3"},
        {{"", std::string("tab\there\nnul\0x", 14)}, false, 1, "tab_here_nul_x.mp3"},
        // Hidden or empty names, blanks and dots at either end.
        {{"", ".hidden"}, false, 1, "hidden.mp3"},
        {{"", " .. "}, false, 1, "Station FM.mp3"},
        {{"", ""}, true, 1, "Station FM (partial).mp3"},
        {{"", "ends with dots..."}, false, 1, "ends with dots.mp3"},
        // Latin-1 bytes become UTF-8.
        {{"Beyonc\xE9", "Caf\xE9"}, false, 1, "Beyonc\xC3\xA9 - Caf\xC3\xA9.mp3"},
        // Bounded, cut between characters.
        {{"", longWord}, true, 1, std::string(audio::kMaxStemBytes, 'x') + " (partial).mp3"},
        {{"", longAccents}, false, 1, longAccents.substr(0, audio::kMaxStemBytes) + ".mp3"},
    };
    for (const Case &c : cases) {
        const std::string name = songFileName(c.song, "Station FM", c.partial, c.copy, ".mp3");
        EXPECT_EQ(name, c.expected) << c.song.artist << " | " << c.song.title;
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name.front(), '.');
        EXPECT_LE(name.size(), 255u);
    }
    // A station name that is itself hostile is cleaned the same way.
    EXPECT_EQ(songFileName({}, "../etc", false, 1, ".aac"), "_etc.aac");
}

TEST(SongFileName, TitleOfAMetadataBlock)
{
    struct Case {
        std::string block;
        std::string artist;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"StreamTitle='Artist - Title';StreamUrl='';", "Artist", "Title"},
        {"StreamTitle='Only a title';", "", "Only a title"},
        {"StreamTitle='It's - Rock 'n' Roll';", "It's", "Rock 'n' Roll"},
        {std::string("StreamTitle='A - B'\0\0\0", 20), "A", "B"},
        {"StreamUrl='x';", "", ""},
        {"StreamTitle='Caf\xE9 - x';", "Caf\xC3\xA9", "x"},
        // As the player engine reads them (Windows-1252, each part on its own): a cover sent
        // back with the announced texts must find the song's file.
        {"StreamTitle='Don\x92t - \x80 5';", "Don\xE2\x80\x99t", "\xE2\x82\xAC 5"},
        {"StreamTitle='Zo\xC3\xAB - Caf\xE9';", "Zo\xC3\xAB", "Caf\xC3\xA9"},
    };
    for (const Case &c : cases) {
        const SongTitle song = audio::songTitleOf(c.block);
        EXPECT_EQ(song.artist, c.artist) << c.block;
        EXPECT_EQ(song.title, c.title) << c.block;
    }
}

namespace {

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes, 418 with padding.
std::string mp3Frame(bool padding, char fill)
{
    std::string f(padding ? 418 : 417, fill);
    f[0] = char(0xFF);
    f[1] = char(0xFB);
    f[2] = char(padding ? 0x92 : 0x90);
    f[3] = char(0x44);
    return f;
}

// ADTS, AAC LC, 44.1 kHz, stereo, no CRC, the given total length.
std::string adtsFrame(std::size_t length, char fill)
{
    std::string f(length, fill);
    f[0] = char(0xFF);
    f[1] = char(0xF1);
    f[2] = char(0x50);
    f[3] = char(0x80 | (length >> 11 & 3));
    f[4] = char(length >> 3 & 0xFF);
    f[5] = char((length & 7) << 5 | 0x1F);
    f[6] = char(0xFC);
    return f;
}

struct Found {
    std::uint64_t offset;
    std::size_t size;
};

std::vector<Found> scan(FrameScanner::Kind kind, std::uint64_t first, const std::string &bytes, std::size_t chunk)
{
    FrameScanner scanner(kind);
    std::vector<Found> found;
    for (std::size_t i = 0; i < bytes.size(); i += chunk) {
        const std::size_t n = std::min(chunk, bytes.size() - i);
        scanner.feed(first + i, reinterpret_cast<const std::uint8_t *>(bytes.data() + i), n,
                     [&](std::uint64_t at, const std::uint8_t *, std::size_t size) { found.push_back({at, size}); });
    }
    return found;
}

} // namespace

TEST(FrameScanner, FindsWholeFramesAfterJunkAndATornStart)
{
    // A join in the middle of a frame (its tail first), junk with a false sync in it, then
    // frames; the last frame is incomplete and must not come out.
    struct Case {
        FrameScanner::Kind kind;
        std::string head;             // what comes before the first real frame
        std::vector<std::string> frames;
        std::string tail;
    };
    const std::string falseSync = std::string("\xFF\xFB\x90\x44", 4) + std::string(30, 'j');
    const std::vector<Case> cases = {
        {FrameScanner::Kind::Mpeg, mp3Frame(false, 'a').substr(200) + falseSync,
         {mp3Frame(false, 'b'), mp3Frame(true, 'c'), mp3Frame(false, 'd'), mp3Frame(false, 'e')},
         mp3Frame(false, 'f').substr(0, 300)},
        {FrameScanner::Kind::Adts, adtsFrame(400, 'a').substr(123) + std::string("\xFF\xF1\x50\x80\x10\x1F\xFC", 7),
         {adtsFrame(371, 'b'), adtsFrame(512, 'c'), adtsFrame(90, 'd'), adtsFrame(371, 'e')},
         adtsFrame(371, 'f').substr(0, 100)},
    };
    for (const Case &c : cases) {
        std::string bytes = c.head;
        std::vector<Found> expected;
        for (const std::string &f : c.frames) {
            expected.push_back({1000 + bytes.size(), f.size()});
            bytes += f;
        }
        bytes += c.tail;
        for (const std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(500), bytes.size()}) {
            const std::vector<Found> found = scan(c.kind, 1000, bytes, chunk);
            ASSERT_EQ(found.size(), expected.size()) << "chunk " << chunk;
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].offset, expected[i].offset) << "chunk " << chunk << " frame " << i;
                EXPECT_EQ(found[i].size, expected[i].size) << "chunk " << chunk << " frame " << i;
            }
        }
    }
}
