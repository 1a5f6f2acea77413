/*
 * Turns the text of an HLS playlist into plain structs, then makes the two choices playback needs
 * from them: which media playlist of a master to load, and which segment to play first. Both
 * readers walk the body line by line, hold tag values in local state and apply them when the
 * address line they belong to arrives. No state outlives a call, so a reloaded playlist is read
 * from scratch. A master goes through readHlsMaster() and pickHlsMediaUri(), a media playlist
 * through readHlsMedia() and hlsStartIndex().
 */
#include "audio/transport/hls_playlist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>

#include "audio/transport/playlist_reader.h"

namespace audio {

namespace {

std::string_view trim(std::string_view s)
{
    // Dropping '\r' lets forEachLine() split on '\n' alone and still read files with CRLF line
    // ends.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Blank lines reach f too, so a caller tests empty() before it looks at front(). The last line
// needs no newline after it. The views handed to f point into body and stay good as long as its
// text does.
template <typename F>
void forEachLine(std::string_view body, F &&f)
{
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        f(trim(body.substr(0, end)));
        if (end == std::string_view::npos)
            return;
        body.remove_prefix(end + 1);
    }
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// An attribute list (RFC 8216 4.2): NAME=value pairs separated by commas, a value quoted when
// it holds commas. Names are upper case; a malformed pair ends the list.
std::map<std::string, std::string, std::less<>> attributes(std::string_view s)
{
    std::map<std::string, std::string, std::less<>> out;
    while (!s.empty() && out.size() < 64) {
        const std::size_t eq = s.find('=');
        if (eq == std::string_view::npos)
            break;
        const std::string name(trim(s.substr(0, eq)));
        s.remove_prefix(eq + 1);
        std::string value;
        // The closing quote is sought before the comma, so CODECS="avc1,mp4a",AUDIO="a" gives the
        // value avc1,mp4a and goes on at AUDIO.
        if (!s.empty() && s.front() == '"') {
            const std::size_t close = s.find('"', 1);
            if (close == std::string_view::npos)
                break;
            value = s.substr(1, close - 1);
            s.remove_prefix(close + 1);
            const std::size_t comma = s.find(',');
            s.remove_prefix(comma == std::string_view::npos ? s.size() : comma + 1);
        } else {
            const std::size_t comma = s.find(',');
            value = trim(s.substr(0, comma));
            s.remove_prefix(comma == std::string_view::npos ? s.size() : comma + 1);
        }
        out.emplace(name, std::move(value));
    }
    return out;
}

// A decimal integer with nothing else; 0 when malformed, capped to keep sums in range.
std::uint64_t number(std::string_view s)
{
    s = trim(s);
    // Eighteen digits keep n below 10^18, so neither this loop nor the segment count added later
    // can overflow 64 bits. A longer number reads as 0.
    if (s.empty() || s.size() > 18)
        return 0;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + std::uint64_t(c - '0');
    }
    return n;
}

// A non-negative decimal number of seconds, at most a day; 0 when malformed.
double seconds(std::string_view s)
{
    s = trim(s);
    if (s.empty() || s.size() > 32)
        return 0;
    // strtod needs a terminated string, which a view into the playlist is not. Text after the
    // number is ignored; "inf" and "nan" parse but fail isfinite().
    const std::string text(s);
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v) || v < 0)
        return 0;
    return std::min(v, 86400.0);
}

// Searches the whole list, so "mp4a.40.2,avc1.4d401f" counts as video. An empty list counts as
// audio, which puts a variant without CODECS among the audio-only ones in pickHlsMediaUri().
bool isVideoCodec(std::string_view codecs)
{
    for (std::string_view video : {"avc1", "avc3", "hvc1", "hev1", "vp09", "av01", "mp4v"})
        if (codecs.find(video) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

bool isHlsPlaylist(std::string_view body)
{
    if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    return startsWith(body, "#EXTM3U") && body.find("#EXT-X-") != std::string_view::npos;
}

bool isHlsMaster(std::string_view body)
{
    return body.find("#EXT-X-STREAM-INF") != std::string_view::npos;
}

HlsMaster readHlsMaster(std::string_view body, std::string_view baseUrl)
{
    HlsMaster m;
    // A variant spans two lines: the tag fills next and sets pending, and the following address
    // line completes it. An address with no tag before it is ignored, and a second tag before the
    // address replaces the first.
    bool pending = false;
    HlsVariant next;
    forEachLine(body, [&](std::string_view line) {
        if (line.empty())
            return;
        if (startsWith(line, "#EXT-X-STREAM-INF:")) {
            const auto a = attributes(line.substr(18));
            next = HlsVariant{};
            if (auto it = a.find("BANDWIDTH"); it != a.end())
                next.bandwidth = number(it->second);
            if (auto it = a.find("CODECS"); it != a.end())
                next.codecs = it->second;
            if (auto it = a.find("AUDIO"); it != a.end())
                next.audioGroup = it->second;
            pending = true;
            return;
        }
        if (startsWith(line, "#EXT-X-MEDIA:")) {
            const auto a = attributes(line.substr(13));
            const auto type = a.find("TYPE");
            if (type == a.end() || type->second != "AUDIO" || m.audio.size() >= kMaxHlsEntries)
                return;
            HlsRendition r;
            if (auto it = a.find("URI"); it != a.end())
                r.uri = resolvePlaylistEntry(it->second, baseUrl);
            if (auto it = a.find("GROUP-ID"); it != a.end())
                r.groupId = it->second;
            if (auto it = a.find("DEFAULT"); it != a.end())
                r.isDefault = it->second == "YES";
            // A rendition without a usable address is kept with an empty uri; pickHlsMediaUri()
            // passes over it.
            m.audio.push_back(std::move(r));
            return;
        }
        if (line.front() == '#')
            return;
        if (pending && m.variants.size() < kMaxHlsEntries) {
            next.uri = resolvePlaylistEntry(line, baseUrl);
            if (!next.uri.empty())
                m.variants.push_back(std::move(next));
        }
        pending = false;
    });
    return m;
}

HlsMedia readHlsMedia(std::string_view body, std::string_view baseUrl)
{
    // The segments as written first; only the live edge's kMaxHlsEntries are resolved, so a
    // long playlist costs no more address parses than a short one.
    struct Raw {
        std::uint64_t sequence;
        double duration;
        std::string_view uri;
        std::string_view mapUri;
        bool discontinuity;
    };
    std::deque<Raw> raw;
    HlsMedia media;
    std::uint64_t sequence = 0;
    bool sequenceSet = false;
    // duration and discontinuity describe only the next segment and are reset after it; mapUri
    // holds for every segment until another EXT-X-MAP.
    double duration = 0;
    bool discontinuity = false;
    std::string_view mapUri;
    forEachLine(body, [&](std::string_view line) {
        if (line.empty())
            return;
        if (startsWith(line, "#EXT-X-TARGETDURATION:")) {
            media.targetDurationSeconds = double(std::min<std::uint64_t>(number(line.substr(22)), 86400));
        } else if (startsWith(line, "#EXT-X-MEDIA-SEQUENCE:")) {
            // Only before the first segment: it numbers the first one.
            if (raw.empty() && !sequenceSet) {
                media.mediaSequence = number(line.substr(22));
                sequence = media.mediaSequence;
                sequenceSet = true;
            }
        } else if (startsWith(line, "#EXTINF:")) {
            const std::string_view value = line.substr(8);
            duration = seconds(value.substr(0, value.find(',')));
        } else if (startsWith(line, "#EXT-X-START:")) {
            const std::size_t at = line.find("TIME-OFFSET=");
            if (at != std::string_view::npos) {
                // A signed decimal; anything else leaves the tag unread.
                std::string_view value = trim(line.substr(at + 12));
                // find() may give npos, so min() cuts the text at the comma or after 32
                // characters: "-12.5,PRECISE=YES" leaves "-12.5".
                value = value.substr(0, std::min(value.find(','), std::size_t(32)));
                const std::string text(value);
                char *end = nullptr;
                const double offset = std::strtod(text.c_str(), &end);
                if (!text.empty() && end == text.c_str() + text.size() && std::isfinite(offset))
                    media.startOffsetSeconds = std::clamp(offset, -86400.0, 86400.0);
            }
        } else if (line == "#EXT-X-DISCONTINUITY") {
            discontinuity = true;
        } else if (line == "#EXT-X-ENDLIST") {
            media.endList = true;
        } else if (startsWith(line, "#EXT-X-MAP:")) {
            // The URI attribute's value, found without copying: quoted, as RFC 8216 writes it.
            const std::size_t at = line.find("URI=\"");
            const std::size_t end = at == std::string_view::npos ? at : line.find('"', at + 5);
            // at + 5 is the first character inside the quotes. A tag without a complete quoted URI
            // clears mapUri, so the segments after it have none.
            mapUri = end == std::string_view::npos ? std::string_view() : line.substr(at + 5, end - at - 5);
        } else if (line.front() != '#') {
            // Each address takes a number, even one dropped later: from EXT-X-MEDIA-SEQUENCE 100,
            // 300 addresses leave the last 256, numbered 144 to 399.
            raw.push_back({sequence++, duration, line, mapUri, discontinuity});
            if (raw.size() > kMaxHlsEntries)
                raw.pop_front(); // the live edge matters most
            duration = 0;
            discontinuity = false;
        }
    });
    std::string_view lastMap;
    std::string lastMapResolved;
    for (const Raw &r : raw) {
        HlsSegment s;
        s.sequence = r.sequence;
        s.durationSeconds = r.duration;
        s.uri = resolvePlaylistEntry(r.uri, baseUrl);
        if (s.uri.empty())
            continue; // its number still counted, so the ones after it keep theirs
        if (!r.mapUri.empty()) {
            // Segments in a row with the same map reuse one resolved address.
            if (r.mapUri != lastMap) {
                lastMap = r.mapUri;
                lastMapResolved = resolvePlaylistEntry(r.mapUri, baseUrl);
            }
            s.mapUri = lastMapResolved;
        }
        s.discontinuity = r.discontinuity;
        media.segments.push_back(std::move(s));
    }
    return media;
}

std::size_t hlsStartIndex(const HlsMedia &media, std::size_t liveEdgeSegments)
{
    const std::size_t count = media.segments.size();
    if (count == 0)
        return 0;
    if (!std::isnan(media.startOffsetSeconds)) {
        double total = 0;
        for (const HlsSegment &s : media.segments)
            total += s.durationSeconds;
        const double offset = media.startOffsetSeconds;
        // Three 6 s segments with offset -10 give total 18 and point 8; the running end passes it
        // at 12, so index 1 is returned. The strict test below puts a point on a boundary in the
        // later segment, and a point equal to total falls through to the last.
        const double point = std::clamp(offset < 0 ? total + offset : offset, 0.0, total);
        double end = 0;
        for (std::size_t i = 0; i < count; ++i) {
            end += media.segments[i].durationSeconds;
            if (point < end)
                return i;
        }
        return count - 1;
    }
    if (media.endList || count <= liveEdgeSegments)
        return 0;
    return count - liveEdgeSegments;
}

std::string pickHlsMediaUri(const HlsMaster &master)
{
    const HlsVariant *best = nullptr;
    // Compares in order: audio before video, then within the bandwidth limit, then the higher
    // bandwidth when both fit or the lower when neither does. Of audio variants at 64000, 256000
    // and 900000 the second wins. Equal ones keep the earlier, since the last tests are strict.
    auto better = [](const HlsVariant &a, const HlsVariant *b) {
        if (!b)
            return true;
        const bool aAudio = !isVideoCodec(a.codecs), bAudio = !isVideoCodec(b->codecs);
        if (aAudio != bAudio)
            return aAudio;
        const bool aFits = a.bandwidth <= kMaxVariantBandwidth, bFits = b->bandwidth <= kMaxVariantBandwidth;
        if (aFits != bFits)
            return aFits;
        return aFits ? a.bandwidth > b->bandwidth : a.bandwidth < b->bandwidth;
    };
    for (const HlsVariant &v : master.variants)
        if (better(v, best))
            best = &v;
    if (!best)
        return {};
    if (!best->audioGroup.empty()) {
        const HlsRendition *chosen = nullptr;
        // The first addressed rendition of the group is taken until a default one replaces it; the
        // first default then stays. With none, the variant's own address below serves.
        for (const HlsRendition &r : master.audio)
            if (r.groupId == best->audioGroup && !r.uri.empty() && (!chosen || (r.isDefault && !chosen->isDefault)))
                chosen = &r;
        if (chosen)
            return chosen->uri;
    }
    return best->uri;
}

} // namespace audio
