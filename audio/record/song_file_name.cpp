#include "audio/record/song_file_name.h"

#include <cstdint>

namespace audio {

namespace {

bool isValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = std::uint8_t(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + n, so a sequence cut off by the end of s fails
        // before it is read.
        if (i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = std::uint8_t(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // Rejects code points written longer than needed, surrogates and values past 0x10FFFF: E0
        // 80 AF, for one, would decode to 0x2F, which is '/' in three bytes.
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

bool refused(std::uint32_t c)
{
    switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return c < 0x20 || c == 0x7F;
    }
}

// Windows-1252 bytes 0x80..0x9F (the rest of the page is Latin-1, byte = code point); the five
// it leaves undefined stay the C1 controls, as browsers read them.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The bytes of s up to at most max, not splitting a UTF-8 sequence.
std::string_view cutUtf8(std::string_view s, std::size_t max)
{
    if (s.size() <= max)
        return s;
    std::size_t end = max;
    // s[end] is the first byte to drop; while it continues a character, that character's start
    // must go too. With a two-byte character at 179 and 180 and max 180, end falls to 179.
    while (end > 0 && (std::uint8_t(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

} // namespace

std::string utf8FromTagBytes(std::string_view bytes)
{
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = std::uint8_t(ch);
        const std::uint32_t cp = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c;
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

SongTitle songTitleOf(std::string_view block)
{
    constexpr std::string_view opening = "StreamTitle='";
    const std::size_t start = block.find(opening);
    if (start == std::string_view::npos)
        return {};
    const std::string_view rest = block.substr(start + opening.size());
    std::size_t end = rest.find("';");
    if (end == std::string_view::npos) // a last field without its ';' (the block's padding follows)
        end = rest.find('\'');
    if (end == std::string_view::npos)
        return {};
    // Split before the bytes are read as text, each part on its own: the player engine reads
    // the titles it announces this way, and a song's cover is matched by those texts.
    const std::string_view value = rest.substr(0, end);
    const std::size_t dash = value.find(" - ");
    if (dash == std::string_view::npos)
        return {std::string(), utf8FromTagBytes(value)};
    return {utf8FromTagBytes(value.substr(0, dash)), utf8FromTagBytes(value.substr(dash + 3))};
}

std::string songFileName(const SongTitle &song, std::string_view fallback, bool partial, int copy,
                         std::string_view extension)
{
    std::string raw;
    if (!song.artist.empty() && !song.title.empty())
        raw = song.artist + " - " + song.title;
    else
        raw = song.artist.empty() ? song.title : song.artist;
    std::string text = utf8FromTagBytes(raw);

    std::string stem;
    stem.reserve(text.size());
    for (const char ch : text)
        stem += refused(std::uint8_t(ch)) ? '_' : ch;
    // Leading dots would hide the file (or name "." and ".."); leading and trailing blanks
    // and trailing dots are dropped or refused by some file systems.
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.'))
        stem.pop_back();
    std::size_t lead = 0;
    while (lead < stem.size() && (stem[lead] == '.' || stem[lead] == ' '))
        ++lead;
    stem.erase(0, lead);
    stem = std::string(cutUtf8(stem, kMaxStemBytes));
    // The cut may have left a blank or dot at the end, so the end is trimmed again.
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.'))
        stem.pop_back();
    if (stem.empty()) {
        // The fallback goes through the same rules as a title, without suffixes, which are added
        // below. One made only of dots ends in "Recording", which survives the rules, so the
        // recursion stops.
        stem = fallback.empty() ? std::string("Recording") : songFileName({{}, std::string(fallback)}, "Recording", false, 1, "");
    }
    if (partial)
        stem += " (partial)";
    if (copy > 1)
        stem += " (" + std::to_string(copy) + ")";
    return stem + std::string(extension);
}

} // namespace audio
