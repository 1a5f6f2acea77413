/*
 * Recognises playlist documents and pulls http and https addresses out of them. A kind comes from
 * playlistKindForContentType() or sniffPlaylist(), and readPlaylist() uses it to pick the reader
 * for that format. The readers differ in how they find candidate text, but all pass it to add(),
 * which enforces the limits and calls resolvePlaylistEntry(), where curl parses the address.
 * Nothing is kept between calls.
 */
#include "audio/transport/playlist_reader.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <curl/curl.h>

namespace audio {

namespace {

// Lists the ASCII blanks itself, so the answer does not depend on the locale and bytes of
// multi-byte characters never count as space.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != lower(prefix[i]))
            return false;
    return true;
}

// A mark left in place would hide whatever the first line starts with, be it a "#" or an address.
std::string_view skipBom(std::string_view s)
{
    if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF")
        s.remove_prefix(3);
    return s;
}

// Calls f(line) for each line; CR LF, LF and a lone CR all end a line.
template <typename F>
void forEachLine(std::string_view body, F &&f)
{
    while (!body.empty()) {
        const std::size_t end = body.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            f(body);
            return;
        }
        // CR LF ends a line at the CR and then yields an empty one at the LF, so every f must put
        // up with empty lines.
        f(body.substr(0, end));
        body.remove_prefix(end + 1);
    }
}

// Searches the whole body, since these tags may stand on any line. The "#EXTINF" lines of a plain
// M3U do not match.
bool isHls(std::string_view body)
{
    return body.find("#EXT-X-") != std::string_view::npos;
}

// The addresses taken from one document. Candidates that are no address are bounded too: a
// document of thousands of junk lines costs no more than a few dozen parses.
struct Entries {
    std::vector<std::string> urls;
    // Counts candidates whether or not they resolved to an address.
    std::size_t tried = 0;
};

// With 16 entries this allows 64 candidates.
constexpr std::size_t kMaxCandidates = 4 * kMaxPlaylistEntries;

void add(Entries &out, std::string_view entry, std::string_view baseUrl)
{
    // Once either limit is reached, further calls do nothing, so a reader may keep calling without
    // checking.
    if (out.urls.size() >= kMaxPlaylistEntries || out.tried >= kMaxCandidates)
        return;
    ++out.tried;
    std::string url = resolvePlaylistEntry(entry, baseUrl);
    if (!url.empty())
        out.urls.push_back(std::move(url));
}

// Collects all the lines before the first add(), because the entry limit has to keep the lowest
// numbers and not the lines that happen to come first. The views in files point into body.
std::vector<std::string> readPls(std::string_view body, std::string_view baseUrl)
{
    // "File<N>=address"; the numbers give the order, whatever the order of the lines.
    std::vector<std::pair<std::uint64_t, std::string_view>> files;
    forEachLine(body, [&](std::string_view line) {
        // Only the first '=' splits the line, so an address with '=' in its query stays whole.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return;
        const std::string_view key = trim(line.substr(0, eq));
        // A key of four characters is a bare "File" without a number. Keys such as "Title1" fail
        // the prefix test.
        if (!startsWithNoCase(key, "file") || key.size() == 4)
            return;
        std::uint64_t n = 0;
        for (char c : key.substr(4)) {
            if (c < '0' || c > '9')
                return;
            // Capping after each digit keeps the product well inside 64 bits however long the
            // number is. Numbers beyond the cap become equal and keep their line order through the
            // stable sort.
            n = std::min<std::uint64_t>(n * 10 + std::uint64_t(c - '0'), UINT32_MAX);
        }
        files.emplace_back(n, line.substr(eq + 1));
    });
    std::stable_sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Entries out;
    for (const auto &f : files)
        add(out, f.second, baseUrl);
    // A member of a local object is not moved implicitly on return; without std::move the vector
    // would be copied.
    return std::move(out.urls);
}

std::vector<std::string> readM3u(std::string_view body, std::string_view baseUrl)
{
    Entries out;
    // An HLS playlist lists segments or renditions, not streams: those are not played one by
    // one as addresses.
    if (isHls(body))
        return {};
    forEachLine(skipBom(body), [&](std::string_view line) {
        line = trim(line);
        if (line.empty() || line.front() == '#')
            return;
        add(out, line, baseUrl);
    });
    return std::move(out.urls);
}

// The text of an XML element's content: character and entity references decoded, CDATA
// sections taken as they are, markup inside dropped.
std::string xmlText(std::string_view s)
{
    std::string out;
    while (!s.empty()) {
        if (s.substr(0, 9) == "<![CDATA[") {
            const std::size_t end = s.find("]]>", 9);
            // An unterminated section runs to the end of the text.
            const std::size_t stop = end == std::string_view::npos ? s.size() : end;
            out.append(s.substr(9, stop - 9));
            s.remove_prefix(end == std::string_view::npos ? s.size() : end + 3);
            continue;
        }
        if (s.front() == '<') {
            const std::size_t end = s.find('>');
            s.remove_prefix(end == std::string_view::npos ? s.size() : end + 1);
            continue;
        }
        if (s.front() != '&') {
            out += s.front();
            s.remove_prefix(1);
            continue;
        }
        const std::size_t semi = s.find(';');
        // Addresses are often written with bare ampersands. If no ';' follows within 12
        // characters, the '&' is kept as text, so "a=1&b=2" comes through unchanged.
        if (semi == std::string_view::npos || semi > 12) {
            out += '&';
            s.remove_prefix(1);
            continue;
        }
        const std::string_view name = s.substr(1, semi - 1);
        // The reference is consumed before it is decoded, so an unknown one vanishes from the
        // result. Decoded text is not scanned again: "&amp;lt;" gives "&lt;" and not "<".
        s.remove_prefix(semi + 1);
        static constexpr std::pair<std::string_view, char> named[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool known = false;
        for (const auto &[n, c] : named)
            if (name == n) {
                out += c;
                known = true;
            }
        if (known || name.size() < 2 || name[0] != '#')
            continue;
        // A character reference; only ASCII ones can appear in an address as written.
        std::uint32_t code = 0;
        const bool hex = name[1] == 'x' || name[1] == 'X';
        // At least one digit has to follow "#" or "#x".
        bool ok = name.size() > (hex ? 2u : 1u);
        for (char c : name.substr(hex ? 2 : 1)) {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && lower(c) >= 'a' && lower(c) <= 'f')
                digit = lower(c) - 'a' + 10;
            if (digit < 0) {
                ok = false;
                break;
            }
            // The cap lies just above the last Unicode code point. Without it a long number could
            // wrap around to an ASCII value and be accepted.
            code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + std::uint32_t(digit), 0x110000);
        }
        // "&#38;" and "&#x26;" both give '&'. Control characters, the space and anything beyond
        // ASCII are dropped.
        if (ok && code > 0x20 && code < 0x7f)
            out += char(code);
    }
    return out;
}

std::vector<std::string> readXspf(std::string_view body, std::string_view baseUrl)
{
    // XSPF puts a track's address in its <location> elements (the playlist itself has none);
    // every one is taken in document order.
    Entries out;
    constexpr std::string_view open = "<location";
    constexpr std::string_view close = "</location>";
    std::size_t at = 0;
    // The same limits as in add(), tested here so that the search itself stops too.
    while (out.urls.size() < kMaxPlaylistEntries && out.tried < kMaxCandidates) {
        const std::size_t start = body.find(open, at);
        if (start == std::string_view::npos)
            break;
        const std::size_t tagEnd = body.find('>', start);
        if (tagEnd == std::string_view::npos)
            break;
        // Moved forward before the two skips below, so a tag that is passed over is not found
        // again.
        at = tagEnd + 1;
        // The index is in range: "<location" contains no '>', so tagEnd lies at or after this
        // position.
        const char after = body[start + open.size()];
        if (after != '>' && !isSpace(after))
            continue; // <locationFoo>
        if (body[tagEnd - 1] == '/')
            continue; // <location/>
        const std::size_t end = body.find(close, at);
        // An element that is never closed ends the search and adds nothing.
        if (end == std::string_view::npos)
            break;
        add(out, xmlText(body.substr(at, end - at)), baseUrl);
        at = end + close.size();
    }
    return std::move(out.urls);
}

} // namespace

std::string resolvePlaylistEntry(std::string_view entry, std::string_view baseUrl)
{
    entry = trim(entry);
    if (entry.empty() || entry.size() > 8192)
        return {};
    // curl's parser takes C strings: text with a zero byte inside is no address.
    if (entry.find('\0') != std::string_view::npos || baseUrl.find('\0') != std::string_view::npos)
        return {};
    CURLU *url = curl_url();
    if (!url)
        return {};
    std::string result;
    // Views need not end in a zero byte, so both texts are copied for curl's C interface.
    const std::string base(baseUrl);
    const std::string text(entry);
    // With a base set, curl resolves a relative reference against it (RFC 3986); an absolute
    // one replaces it. Without a base only an absolute address is taken.
    const bool haveBase = !base.empty() && curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK;
    // With a base path of /a/list.m3u the entry b.mp3 becomes /a/b.mp3. A base that curl rejects
    // counts as none. The flag lets curl parse schemes it does not support; the comparison below
    // then decides which ones are kept.
    if (curl_url_set(url, CURLUPART_URL, text.c_str(), haveBase ? 0 : CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char *scheme = nullptr;
        char *full = nullptr;
        if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
            (std::string_view(scheme) == "http" || std::string_view(scheme) == "https") &&
            curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK && full)
            result = full;
        // curl allocates both strings and the caller must release them. Either may still be null
        // here, which curl_free accepts.
        curl_free(scheme);
        curl_free(full);
    }
    curl_url_cleanup(url);
    return result;
}

PlaylistKind playlistKindForContentType(std::string_view ct)
{
    struct Entry {
        std::string_view type;
        PlaylistKind kind;
    };
    static constexpr Entry table[] = {
        {"audio/x-scpls", PlaylistKind::Pls},         {"audio/scpls", PlaylistKind::Pls},
        {"application/pls+xml", PlaylistKind::Pls},   {"application/pls", PlaylistKind::Pls},
        {"audio/x-mpegurl", PlaylistKind::M3u},       {"audio/mpegurl", PlaylistKind::M3u},
        {"application/x-mpegurl", PlaylistKind::M3u}, {"application/vnd.apple.mpegurl", PlaylistKind::M3u},
        {"audio/m3u", PlaylistKind::M3u},             {"audio/x-m3u", PlaylistKind::M3u},
        {"application/xspf+xml", PlaylistKind::Xspf},
    };
    for (const auto &e : table)
        if (e.type == ct)
            return e.kind;
    return PlaylistKind::None;
}

// Shares no type with the table above, so false does not mean that the type names no playlist; the
// table has to be asked as well.
bool mayBePlaylistByContent(std::string_view ct)
{
    return ct.empty() || ct.substr(0, 5) == "text/" || ct == "application/octet-stream" ||
           ct == "binary/octet-stream" || ct == "application/xml" || ct == "application/x-unknown";
}

PlaylistKind sniffPlaylist(std::string_view head)
{
    // Blank lines before the marker are trimmed away, so they do not hide it.
    const std::string_view s = trim(skipBom(head));
    if (startsWithNoCase(s, "[playlist]"))
        return PlaylistKind::Pls;
    if (startsWithNoCase(s, "#EXTM3U"))
        return PlaylistKind::M3u; // an HLS playlist too: the stream tells them apart
    // An XML declaration alone proves nothing, so "<playlist" must also occur within head. If a
    // long comment pushes it out of that range, the answer is None.
    if (s.substr(0, 5) == "<?xml" || s.substr(0, 9) == "<playlist")
        return s.find("<playlist") != std::string_view::npos ? PlaylistKind::Xspf : PlaylistKind::None;
    // A bare list of addresses has no marker line and is read as M3u.
    if (startsWithNoCase(s, "http://") || startsWithNoCase(s, "https://"))
        return PlaylistKind::M3u;
    return PlaylistKind::None;
}

std::vector<std::string> readPlaylist(PlaylistKind kind, std::string_view body, std::string_view baseUrl)
{
    switch (kind) {
    case PlaylistKind::Pls: return readPls(body, baseUrl);
    case PlaylistKind::M3u: return readM3u(body, baseUrl);
    case PlaylistKind::Xspf: return readXspf(body, baseUrl);
    // With no default label, compilers that check switches over enums can point out a kind added
    // without a reader.
    case PlaylistKind::None: break;
    }
    return {};
}

} // namespace audio
