/*
 * Turns raw header lines into the fields the transport acts on. State builds up in one HttpHeaders
 * across addLine calls: a status line clears it, field lines fill it and a blank line reports the
 * end. The metadata interval is stored as text and checked later by parseMetaInterval, so a
 * malformed value can be told from an absent one. demuxerForContentType matches exactly and relies
 * on the lower-case, parameter-free type that addLine stores.
 */
#include "audio/transport/http_headers.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace audio {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which bytes above 127 can be as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Only s is lowered, so prefix must already be lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

} // namespace

bool HttpHeaders::addLine(std::string_view line)
{
    bytes += line.size();
    const std::string_view t = trim(line);
    if (t.empty())
        return true;
    // "HTTP/1.1 200 OK", "HTTP/2 200", "ICY 200 OK": a new answer starts.
    if (startsWithNoCase(t, "http/") || startsWithNoCase(t, "icy ")) {
        // The byte count survives the reset, so redirects and interim answers add up towards the
        // caller's limit.
        const std::size_t bytesSoFar = bytes;
        *this = HttpHeaders{};
        bytes = bytesSoFar;
        const auto sp = t.find(' ');
        if (sp != std::string_view::npos) {
            const std::string_view rest = trim(t.substr(sp + 1));
            int code = 0;
            // Parsing stops at the first non-digit: "200 OK" gives 200. Without a number, status
            // stays 0.
            const auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
            if (ec == std::errc() && p != rest.data())
                status = code;
        }
        return false;
    }
    // Splitting at the first colon leaves those inside a value, as in a location URL, untouched.
    const auto colon = t.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string name = lower(trim(t.substr(0, colon)));
    const std::string_view value = trim(t.substr(colon + 1));
    if (name == "content-type") {
        std::string_view v = value.substr(0, value.find(';'));
        contentType = lower(trim(v));
    } else if (name == "location") {
        location = std::string(value);
    } else if (name == "icy-name") {
        icyName = std::string(value);
    } else if (name == "icy-metaint") {
        metaIntRaw = std::string(value);
        hasMetaInt = true;
    }
    return false;
}

std::optional<std::uint32_t> parseMetaInterval(std::string_view value)
{
    value = trim(value);
    // Nine digits give at most 999999999, which fits in 32 bits.
    if (value.empty() || value.size() > 9)
        return std::nullopt;
    std::uint32_t n = 0;
    const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // Every character must be used: "16000x" stops at the x and is refused.
    if (ec != std::errc() || p != value.data() + value.size())
        return std::nullopt;
    if (n > (16u << 20))
        return std::nullopt;
    return n;
}

const char *demuxerForContentType(std::string_view ct)
{
    struct Entry {
        std::string_view type;
        const char *demuxer;
    };
    static constexpr Entry table[] = {
        {"audio/mpeg", "mp3"},       {"audio/mp3", "mp3"},        {"audio/mpeg3", "mp3"},
        {"audio/x-mpeg", "mp3"},     {"audio/mpa", "mp3"},        {"audio/aac", "aac"},
        {"audio/aacp", "aac"},       {"audio/x-aac", "aac"},      {"audio/x-aacp", "aac"},
        {"audio/ogg", "ogg"},        {"application/ogg", "ogg"},  {"audio/x-ogg", "ogg"},
        {"audio/vorbis", "ogg"},     {"audio/opus", "ogg"},       {"audio/flac", "flac"},
        {"audio/x-flac", "flac"},      {"video/mp2t", "mpegts"},    {"audio/mp2t", "mpegts"},
    };
    for (const auto &e : table)
        if (e.type == ct)
            return e.demuxer;
    return nullptr;
}

} // namespace audio
