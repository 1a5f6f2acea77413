#include "engine/console_text.h"

#include <cstdint>

namespace engine {

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// The length of the valid UTF-8 sequence starting at bytes[at], or 0 when none starts there.
// Overlong forms, surrogates and code points past U+10FFFF are not valid.
std::size_t sequenceLength(std::string_view bytes, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length;
    std::uint32_t codePoint;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        codePoint = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        codePoint = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + i]);
        if (!isContinuation(byte))
            return 0;
        codePoint = (codePoint << 6) | (byte & 0x3f);
    }
    if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10ffff))
        || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

bool isControl(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f);
}

void appendEscaped(std::string &out, unsigned char byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
}

} // namespace

std::string consoleText(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = sequenceLength(bytes, at);
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (length == 2 && lead == 0xc2 && static_cast<unsigned char>(bytes[at + 1]) <= 0x9f) {
            // U+0080 to U+009F: a C1 control written as UTF-8.
            appendEscaped(out, lead);
            appendEscaped(out, static_cast<unsigned char>(bytes[at + 1]));
            at += 2;
        } else if (length > 1) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            // ASCII, or a byte that starts no valid sequence: kept unless it is a control.
            if (isControl(lead))
                appendEscaped(out, lead);
            else
                out += char(lead);
            ++at;
        }
    }
    return out;
}

QString consoleText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return QString::fromStdString(consoleText(std::string_view(utf8.constData(), std::size_t(utf8.size()))));
}

} // namespace engine
