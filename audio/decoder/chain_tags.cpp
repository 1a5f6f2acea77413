#include "audio/decoder/chain_tags.h"

namespace audio {

namespace {

std::string clean(std::string_view text)
{
    if (text.size() > kMaxCommentBytes) {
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

} // namespace audio
