/*
 * Finds a title and an artist in an ID3v2 tag held whole in memory. id3TagSize() judges the
 * ten-byte header and gives the tag's extent; readId3Song() calls it first, then copies the body,
 * undoes the byte stuffing and walks the frames. frameText() turns the frames it wants into UTF-8
 * through appendUtf8(). No state is kept between calls.
 */
#include "audio/transport/id3_reader.h"

#include <algorithm>
#include <cstdint>

namespace audio {

namespace {

// Joins the low seven bits of four bytes: 00 00 02 01 gives 2 * 128 + 1 = 257. Top bits are masked
// off, so the result stays below 2^28 for any input.
std::uint32_t syncsafe(const unsigned char *p)
{
    return (std::uint32_t(p[0] & 0x7f) << 21) | (std::uint32_t(p[1] & 0x7f) << 14) | (std::uint32_t(p[2] & 0x7f) << 7) |
           std::uint32_t(p[3] & 0x7f);
}

std::uint32_t bigEndian(const unsigned char *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// Appends one to four bytes depending on the size of cp: U+00E9 becomes C3 A9. Surrogates are not
// refused here, so the caller has to replace them first.
void appendUtf8(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// A text frame's value as UTF-8, up to its first terminator (2.4 allows several values; the
// first is the one a title shows).
std::string frameText(std::string_view data)
{
    std::string out;
    if (data.empty())
        return out;
    const unsigned char encoding = static_cast<unsigned char>(data[0]);
    data.remove_prefix(1);
    // An ISO-8859-1 byte (encoding 0) equals its code point, so it can go straight to
    // appendUtf8(). Both encodings end at a single zero byte.
    if (encoding == 0 || encoding == 3) {
        for (char c : data) {
            if (c == '\0')
                break;
            if (encoding == 3)
                out += c; // UTF-8 as sent; the title reader checks it
            else
                appendUtf8(out, static_cast<unsigned char>(c));
        }
        return out;
    }
    if (encoding != 1 && encoding != 2)
        return out;
    // Big endian holds for encoding 2 and for encoding 1 without a byte order mark. A mark that is
    // found gets removed, or it would end up in the text as a character.
    bool little = false;
    if (encoding == 1 && data.size() >= 2) {
        const auto a = static_cast<unsigned char>(data[0]), b = static_cast<unsigned char>(data[1]);
        if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) {
            little = a == 0xFF;
            data.remove_prefix(2);
        }
    }
    // The bound i + 1 drops an odd last byte instead of reading past the end.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto a = static_cast<unsigned char>(data[i]), b = static_cast<unsigned char>(data[i + 1]);
        std::uint32_t unit = little ? (std::uint32_t(b) << 8 | a) : (std::uint32_t(a) << 8 | b);
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < data.size()) {
            const auto c = static_cast<unsigned char>(data[i + 2]), d = static_cast<unsigned char>(data[i + 3]);
            const std::uint32_t low = little ? (std::uint32_t(d) << 8 | c) : (std::uint32_t(c) << 8 | d);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of 2 skips
                // the low unit, which would otherwise be read again as a lone surrogate.
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000)
            unit = 0xFFFD; // a lone surrogate
        appendUtf8(out, unit);
    }
    return out;
}

} // namespace

std::size_t id3TagSize(std::string_view bytes)
{
    if (bytes.size() < 10 || bytes.substr(0, 3) != "ID3")
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    // syncsafe() would silently mask a set top bit, so a size field that has one is refused here.
    if (p[3] == 0xFF || p[4] == 0xFF || (p[6] | p[7] | p[8] | p[9]) & 0x80)
        return 0;
    // The size field counts neither header nor footer: 257 with a footer makes a tag of 277 bytes.
    const bool footer = p[3] == 4 && (p[5] & 0x10);
    return 10 + std::size_t(syncsafe(p + 6)) + (footer ? 10 : 0);
}

std::optional<Id3Song> readId3Song(std::string_view bytes)
{
    const std::size_t size = id3TagSize(bytes);
    // Passing this test guarantees that the substr below yields the full body.
    if (size == 0 || size > bytes.size() || size > kMaxId3TagBytes)
        return std::nullopt;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const int version = p[3];
    if (version != 3 && version != 4)
        return std::nullopt;
    const unsigned char flags = p[5];
    std::string body(bytes.substr(10, syncsafe(p + 6)));
    if (flags & 0x80) {
        // Unsynchronisation: an FF 00 pair was written for each FF (in 2.4 per frame too;
        // undone here for the whole tag, which covers both).
        std::string plain;
        plain.reserve(body.size());
        for (std::size_t i = 0; i < body.size(); ++i) {
            plain += body[i];
            if (static_cast<unsigned char>(body[i]) == 0xFF && i + 1 < body.size() && body[i + 1] == '\0')
                ++i;
        }
        body = std::move(plain);
    }
    std::size_t at = 0;
    if (flags & 0x40) { // extended header
        if (body.size() < 4)
            return std::nullopt;
        const auto *e = reinterpret_cast<const unsigned char *>(body.data());
        // Version 4 counts the size field itself in the extended header's size and version 3 does
        // not: a stored 6 skips 10 bytes there.
        const std::size_t extended = version == 4 ? syncsafe(e) : std::size_t(bigEndian(e)) + 4;
        if (extended > body.size())
            return std::nullopt;
        at = extended;
    }
    Id3Song song;
    while (at + 10 <= body.size()) {
        const auto *f = reinterpret_cast<const unsigned char *>(body.data() + at);
        if (f[0] == 0)
            break; // padding
        // The same bytes differ by version: 00 00 01 00 means 128 in version 4 and 256 in version
        // 3.
        const std::size_t frameSize = version == 4 ? syncsafe(f + 4) : bigEndian(f + 4);
        // The loop condition keeps this subtraction from wrapping. A frame that overruns the body
        // ends the walk, but what was found before it is kept.
        if (frameSize > body.size() - at - 10)
            break;
        const std::string_view id(body.data() + at, 4);
        std::string_view data(body.data() + at + 10, frameSize);
        // Left in place, the indicator's first byte would be taken for the text encoding.
        if (version == 4 && (f[9] & 0x01)) // a data length indicator comes first
            data.remove_prefix(std::min<std::size_t>(4, data.size()));
        // Compressed or encrypted frames (format flags) are not read.
        const bool plain = version == 4 ? (f[9] & 0x0C) == 0 : (f[9] & 0xC0) == 0;
        // The first frame with non-empty text wins; an empty one leaves the field open for a later
        // frame with the same id.
        if (plain && id == "TIT2" && song.title.empty())
            song.title = frameText(data);
        else if (plain && id == "TPE1" && song.artist.empty())
            song.artist = frameText(data);
        at += 10 + frameSize;
    }
    if (song.artist.empty() && song.title.empty())
        return std::nullopt;
    return song;
}

} // namespace audio
