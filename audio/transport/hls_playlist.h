#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace audio {

// HLS playlists (RFC 8216): the master playlist's variants and audio renditions, and a media
// playlist's segments.
//
// Pure functions on the bytes a server sent; any input gives a result, with at most
// kMaxHlsEntries variants or segments (a live window is a few dozen). Addresses are resolved
// against the playlist's own address and only http(s) ones are kept (see playlist_reader.h).

struct HlsVariant {
    std::string uri;
    std::uint64_t bandwidth = 0;
    std::string codecs;     // as written, e.g. "mp4a.40.2"
    std::string audioGroup; // AUDIO attribute: the group of EXT-X-MEDIA renditions it plays with
};

struct HlsRendition {
    std::string uri; // empty: the audio is in the variant's own segments
    std::string groupId;
    bool isDefault = false;
};

struct HlsMaster {
    std::vector<HlsVariant> variants;
    std::vector<HlsRendition> audio; // EXT-X-MEDIA TYPE=AUDIO
};

struct HlsSegment {
    std::uint64_t sequence = 0;
    double durationSeconds = 0;
    std::string uri;
    std::string mapUri;        // EXT-X-MAP (fMP4 initialisation section), or ""
    bool discontinuity = false; // EXT-X-DISCONTINUITY before it
};

struct HlsMedia {
    double targetDurationSeconds = 0;
    std::uint64_t mediaSequence = 0;
    bool endList = false;
    // EXT-X-START TIME-OFFSET: where the author wants playback to begin, in seconds from the
    // first segment (from the end of the last when negative). NaN when the playlist has none.
    double startOffsetSeconds = std::numeric_limits<double>::quiet_NaN();
    std::vector<HlsSegment> segments;
};

// An HLS playlist rather than a plain list of addresses: "#EXTM3U" first and EXT-X- tags.
bool isHlsPlaylist(std::string_view body);
// A master playlist (it names variants), as opposed to a media playlist.
bool isHlsMaster(std::string_view body);

HlsMaster readHlsMaster(std::string_view body, std::string_view baseUrl);
HlsMedia readHlsMedia(std::string_view body, std::string_view baseUrl);

// The media playlist to play from a master: the variant of the highest bandwidth up to
// kMaxVariantBandwidth (a radio has no use for more; the lowest one above it otherwise), audio
// only variants first; when it plays with an audio rendition group, that group's default
// rendition with its own address (an audio-only rendition beside video). "" when none.
std::string pickHlsMediaUri(const HlsMaster &master);

// The index of the segment to play first: the one holding the EXT-X-START point (an offset
// past either end means that end; the live edge's last segment at most), else the first of a
// finished playlist, else the live edge minus liveEdgeSegments (all of a shorter window).
// 0 for an empty playlist.
std::size_t hlsStartIndex(const HlsMedia &media, std::size_t liveEdgeSegments);

constexpr std::size_t kMaxHlsEntries = 256;
constexpr std::uint64_t kMaxVariantBandwidth = 512'000;

} // namespace audio
