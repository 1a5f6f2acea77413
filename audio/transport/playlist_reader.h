#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace audio {

// Playlist documents that stations link instead of their stream (.pls, .m3u, .xspf): which
// answers are one, and the stream addresses they list.
//
// Pure functions on the bytes a server sent; any input gives a (possibly empty) list, never
// more than kMaxPlaylistEntries addresses. Only http and https addresses are kept: a document
// from the network must not point the player at a local file or another protocol. Relative
// entries are resolved against the address the document came from.
enum class PlaylistKind {
    None, // not a playlist document (a stream, or something else)
    Pls,
    M3u,
    Xspf,
};

// The kind a content type names (lower case, without parameters), or None.
PlaylistKind playlistKindForContentType(std::string_view contentType);

// Whether an answer of this type may be a playlist the server labelled loosely (text,
// octet-stream, no type at all), so its first bytes are worth a look. Audio types are not:
// their bytes go to the decoder untouched.
bool mayBePlaylistByContent(std::string_view contentType);

// The kind the first bytes of a body show ("[playlist]", "#EXTM3U", an XSPF root element, or
// an http(s) address on the first line), or None. An HLS playlist shows as M3u (it is one; its
// EXT-X- tags tell the stream to follow it as HLS). Meant for the first kSniffBytes of a body.
PlaylistKind sniffPlaylist(std::string_view head);

// The stream addresses of a document, in the order the document gives them (PLS: by the
// number of their FileN key), absolute, at most kMaxPlaylistEntries.
std::vector<std::string> readPlaylist(PlaylistKind kind, std::string_view body, std::string_view baseUrl);

// An entry made absolute against the document's address, or "" when it is not an http(s)
// address (or not an address at all).
std::string resolvePlaylistEntry(std::string_view entry, std::string_view baseUrl);

// Bounds of following playlists: the bytes of one document, the addresses taken from one, how
// many documents may lead to another, and how many addresses are tried in all before stream
// creation gives up.
constexpr std::size_t kMaxPlaylistBytes = 64 * 1024;
constexpr std::size_t kMaxPlaylistEntries = 16;
constexpr int kMaxPlaylistDepth = 3;
constexpr int kMaxPlaylistAttempts = 8;
// Bytes of a loosely typed body looked at before it is taken for a stream.
constexpr std::size_t kSniffBytes = 512;

} // namespace audio
