#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "audio/transport/id3_reader.h"

namespace audio {

// ID3 timed metadata in an MPEG-TS segment of an HLS stream: a PES stream that the program map
// lists with stream type 0x15 (metadata carried in PES), each PES an ID3v2 tag naming the song
// from its presentation time on. Packagers that write TS segments put titles there rather than
// before the segment's first byte.
//
// A pure function on the bytes a server sent: 188-byte packets from the first sync byte, the
// program association and map tables read from the segment itself (each segment carries them),
// a tag at most kMaxId3TagBytes, every length checked.
struct TsId3Song {
    Id3Song song;
    // Where the song begins, as a byte offset into the segment: the first audio packet that
    // starts a PES presented at or after the tag's time (0 when the tag has no time; the
    // segment's end when all its audio comes before the tag).
    std::size_t offset = 0;
};

// The first tag of the segment that names a song, or nullopt (not MPEG-TS, no metadata
// stream, no complete tag naming an artist or a title).
std::optional<TsId3Song> readTsId3Song(std::string_view segment);

// MPEG-TS at the start of bytes: sync bytes at 0, 188 and 376 (as many as there are).
bool looksLikeMpegTs(std::string_view bytes);

} // namespace audio
