/*
 * Cuts the title value out of a metadata block, splits such a value into artist and title, and
 * turns bytes of uncertain encoding into UTF-8. The two parsing steps work on raw bytes and check
 * no encoding, so conversion is a separate step for the caller. That conversion first runs the
 * validator and re-encodes byte by byte only when it fails. No state is kept between calls.
 */
#include "stream_title.h"

#include <array>
#include <cstdint>

namespace player {

std::optional<std::string_view> streamTitleOf(std::string_view block)
{
    const auto open = block.find(kTitleOpening);
    if (open == std::string_view::npos)
        return std::nullopt;
    // The search for the terminator starts after the opening quote, so a value that begins
    // with ';' is not mistaken for an empty one.
    const auto start = open + kTitleOpening.size();
    const auto end = block.find(kTitleTerminator, start);
    if (end == std::string_view::npos)
        return std::nullopt;
    // The result is a view into block's own memory, so it must not outlive those bytes.
    return block.substr(start, end - start);
}

std::optional<ArtistTitle> splitArtistTitle(std::string_view text)
{
    if (text.size() < kArtistTitleSeparator.size())
        return std::nullopt;
    const auto at = text.find(kArtistTitleSeparator);
    if (at == std::string_view::npos)
        return std::nullopt;
    // Later separators stay in the title: "A - B - C" gives "A" and "B - C".
    return ArtistTitle{std::string(text.substr(0, at)), std::string(text.substr(at + kArtistTitleSeparator.size()))};
}

bool isValidUtf8(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int extra;
        std::uint32_t cp;
        // Smallest code point that needs this length; 0xc0 0x80 decodes to 0, below 0x80, and is
        // refused as overlong.
        std::uint32_t minimum;
        if ((lead & 0xe0) == 0xc0) {
            extra = 1;
            cp = lead & 0x1f;
            minimum = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            extra = 2;
            cp = lead & 0x0f;
            minimum = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            extra = 3;
            cp = lead & 0x07;
            minimum = 0x10000;
        } else {
            return false; // a continuation byte without a lead, or 0xf8..0xff
        }
        // Keeps the loop below from reading past the end when a sequence is cut short.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: 0xe2 0x82 0xac goes 0x2, 0x82, 0x20ac.
            cp = (cp << 6) | (p[i] & 0x3f);
        }
        if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        p += extra + 1;
    }
    return true;
}

namespace {

// Windows-1252 bytes 0x80..0x9f; the rest of the page is Latin-1, byte = code point.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
};

// Three bytes are enough, as a char16_t cannot exceed 0xffff.
void appendUtf8(std::string &out, char16_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

} // namespace

std::string utf8TextOf(std::string_view bytes)
{
    // The choice covers the whole text: one malformed byte makes every byte go through the
    // single-byte path.
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // 0x92 picks entry 18, 0x2019, written as three bytes; 0xe9 stays 0xe9 and becomes 0xc3
        // 0xa9.
        appendUtf8(out, b >= 0x80 && b < 0xa0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

} // namespace player
