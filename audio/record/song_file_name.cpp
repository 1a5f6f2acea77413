/*
 * Turns the raw bytes of an ICY title block into an artist and a title, and these into a file
 * name. Both steps go through utf8FromTagBytes, so splitting, character replacement and the length
 * cut work on valid UTF-8. When no title is found, songTitleOf yields two empty strings and
 * songFileName uses the fallback it was given. Nothing here keeps state or touches the disk.
 */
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
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = std::uint8_t(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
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
    // Looking for the quote with its semicolon first keeps apostrophes: Don't Stop'; ends after
    // Stop, not after Don.
    std::size_t end = rest.find("';");
    if (end == std::string_view::npos) // a last field without its ';' (the block's padding follows)
        end = rest.find('\'');
    if (end == std::string_view::npos)
        return {};
    const std::string value = utf8FromTagBytes(rest.substr(0, end));
    const std::size_t dash = value.find(" - ");
    if (dash == std::string::npos)
        return {std::string(), value};
    return {value.substr(0, dash), value.substr(dash + 3)};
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
