#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace audio {

// The artist and title of a song, read from a raw ICY metadata block.
struct SongTitle {
    std::string artist; // UTF-8, may be empty
    std::string title;  // UTF-8, may be empty
};

// The StreamTitle value of block ("ARTIST - TITLE", or a title alone), split at its first
// " - ", each part read with utf8FromTagBytes: the texts the player engine announces for the
// same block. Both empty when there is no such field.
SongTitle songTitleOf(std::string_view block);

// A file name (no folder) for a recorded song: "Artist - Title", "Title", or fallback when
// both are empty; then " (partial)" when partial, " (N)" for the Nth name of the same song
// (copy > 1), and the extension (".mp3"). Characters a file system refuses or that change the
// meaning of a path are replaced by '_': '/', '\\', NUL and other control characters,
// ':', '*', '?', '"', '<', '>', '|'; leading dots and spaces too, and trailing dots and spaces
// are dropped. The name before its suffixes is at most kMaxStemBytes of UTF-8, cut between
// characters. The result is never empty, ".", ".." or hidden, and never holds a separator.
std::string songFileName(const SongTitle &song, std::string_view fallback, bool partial, int copy,
                         std::string_view extension);

inline constexpr std::size_t kMaxStemBytes = 180;

// Valid UTF-8 passes unchanged; anything else is read as Windows-1252, the charset of the
// many stations that send Latin-1 titles.
std::string utf8FromTagBytes(std::string_view bytes);

} // namespace audio
