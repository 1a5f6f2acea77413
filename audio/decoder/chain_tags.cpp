/*
 * Turns the artist and title of an Ogg link into a block in ICY form, and recognises the header
 * packets in which Ogg FLAC carries them. A caller parses a comment body with readVorbisComment
 * and gives the two strings to chainTitleBlock; flacHeaderPacket tells it beforehand which packets
 * hold such a body. The functions share no state, and what they return owns its text.
 */
#include "audio/decoder/chain_tags.h"

#include <cctype>
#include <cstdint>

namespace audio {

namespace {

std::string clean(std::string_view text)
{
    if (text.size() > kMaxCommentBytes) {
        // text[cut] exists because the text is longer than the limit. If a two-byte character
        // starts at byte 1023, text[1024] is its second byte, so the cut moves back to 1023 and
        // drops the character whole.
        std::size_t cut = kMaxCommentBytes;
        // Back to the first byte of a character: continuation bytes are 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text = text.substr(0, cut);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0' || c == '\r' || c == '\n')
            continue;
        // Looks at the output, not the input, so a quote and a semicolon that meet only because a
        // line break between them was dropped are caught too.
        if (c == ';' && !out.empty() && out.back() == '\'')
            continue;
        out += c;
    }
    return out;
}

} // namespace

std::string chainTitleBlock(std::string_view artist, std::string_view title)
{
    const std::string a = clean(artist);
    const std::string t = clean(title);
    std::string text;
    if (!a.empty() && !t.empty())
        text = a + " - " + t;
    else
        text = a.empty() ? t : a;
    return "StreamTitle='" + text + "';";
}

bool readVorbisComment(std::string_view body, std::string &artist, std::string &title)
{
    std::size_t at = 0;
    auto length = [&](std::uint32_t &out) {
        if (body.size() - at < 4)
            return false;
        out = 0;
        for (int i = 3; i >= 0; --i)
            out = (out << 8) | static_cast<unsigned char>(body[at + std::size_t(i)]);
        at += 4;
        return true;
    };
    std::uint32_t vendor = 0, count = 0;
    // The length is compared with what is left rather than added to the position, so a huge value
    // cannot overflow; at never passes the end of the body.
    if (!length(vendor) || vendor > body.size() - at)
        return false;
    at += vendor;
    if (!length(count))
        return false;
    bool haveArtist = false, haveTitle = false;
    // A false, huge count costs little: each entry needs four length bytes, so the loop fails as
    // soon as the body runs out.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        if (!length(size) || size > body.size() - at)
            return false;
        const std::string_view entry = body.substr(at, size);
        at += size;
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos)
            continue;
        auto keyIs = [&](std::string_view key) {
            if (equals != key.size())
                return false;
            // Only the entry's side is folded, so key must be given in upper case.
            for (std::size_t k = 0; k < key.size(); ++k)
                if (std::toupper(static_cast<unsigned char>(entry[k])) != key[k])
                    return false;
            return true;
        };
        if (!haveArtist && keyIs("ARTIST")) {
            artist = std::string(entry.substr(equals + 1));
            haveArtist = true;
        } else if (!haveTitle && keyIs("TITLE")) {
            title = std::string(entry.substr(equals + 1));
            haveTitle = true;
        }
    }
    return true;
}

FlacHeaderPacket flacHeaderPacket(std::string_view packet)
{
    if (packet.empty())
        return FlacHeaderPacket::None;
    const auto first = static_cast<unsigned char>(packet[0]);
    if (first == 0x7F)
        return packet.substr(1, 4) == "FLAC" ? FlacHeaderPacket::First : FlacHeaderPacket::None;
    if (first == 0xFF)
        return FlacHeaderPacket::None;
    // A metadata block: type 4 is the Vorbis comment; 127 is invalid in FLAC.
    const unsigned type = first & 0x7F;
    if (type == 127)
        return FlacHeaderPacket::None;
    // The top bit is masked off above, so both 0x04 and 0x84 are comments.
    return type == 4 ? FlacHeaderPacket::Comment : FlacHeaderPacket::Other;
}

} // namespace audio
