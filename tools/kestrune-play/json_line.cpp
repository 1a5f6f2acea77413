/*
 * Builds the members of a JSON object as text in m_body, without the outer braces, which str()
 * adds. Each add function first calls key(), which writes the separator, the quoted name and the
 * colon, then appends its value, so the two steps must stay in that order. Names and string values
 * both go through quote(), which copies UTF-8 sequences whole and escapes what can't stand as it
 * is.
 */
#include "json_line.h"

#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8Length(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4;
    else
        return 0;
    // A sequence cut off by the end of the text counts as invalid, which also keeps the loop below
    // within bounds.
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

} // namespace

std::string JsonLine::quote(std::string_view s)
{
    std::string out = "\"";
    char buf[8];
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else if (const std::size_t n = utf8Length(s, i)) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        }
    }
    out += '"';
    return out;
}

void JsonLine::key(std::string_view k)
{
    // An empty body means this is the first member, which takes no comma.
    if (!m_body.empty())
        m_body += ',';
    m_body += quote(k);
    m_body += ':';
}

JsonLine &JsonLine::add(std::string_view k, std::string_view value)
{
    key(k);
    m_body += quote(value);
    return *this;
}

JsonLine &JsonLine::add(std::string_view k, std::int64_t value)
{
    key(k);
    m_body += std::to_string(value);
    return *this;
}

JsonLine &JsonLine::add(std::string_view k, double value)
{
    key(k);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    m_body += buf;
    return *this;
}

JsonLine &JsonLine::addBool(std::string_view k, bool value)
{
    key(k);
    m_body += value ? "true" : "false";
    return *this;
}
