#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace audio {

// The song an ID3v2 tag names (TPE1 artist, TIT2 title, as UTF-8), read from the tag at the
// start of an HLS segment: packagers put one before the audio of each segment (ID3 timed
// metadata), and a new title there means the song changes where that segment begins.
//
// A pure function on the bytes a server sent: versions 2.3 and 2.4, unsynchronisation undone,
// the extended header skipped, text in ISO-8859-1, UTF-16 (with or without a byte order
// mark) or UTF-8. Every length is checked against the bytes there are.
struct Id3Song {
    std::string artist;
    std::string title;
};

// The size of the ID3v2 tag at the start of bytes (header, body and footer), or 0 when there is
// none; it may be larger than bytes.size() for a tag cut short.
std::size_t id3TagSize(std::string_view bytes);

// The song of the tag at the start of bytes, or nullopt when there is no complete tag or it
// names neither an artist nor a title.
std::optional<Id3Song> readId3Song(std::string_view bytes);

constexpr std::size_t kMaxId3TagBytes = 1024 * 1024;

} // namespace audio
