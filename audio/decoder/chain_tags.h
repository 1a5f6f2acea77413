#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace audio {

// The title of a chained Ogg stream's link (Vorbis comments ARTIST and TITLE, as Vorbis, Opus
// and FLAC in Ogg carry them) as a metadata block of the same form an ICY server sends, so it
// takes the same way to the listener: placed at the first sample of the link, current when
// that sample plays, read by the same title reader.
//
// The block is "StreamTitle='ARTIST - TITLE';" ("TITLE" alone without an artist, the artist
// alone without a title, "" when both are empty). A title reader ends the value at "';", so
// that pair inside a comment loses its ';'; zero bytes, CR and LF are dropped; each comment is
// cut to kMaxCommentBytes (at a UTF-8 character boundary), so a block stays below an ICY
// block's 4080 bytes.
std::string chainTitleBlock(std::string_view artist, std::string_view title);

constexpr std::size_t kMaxCommentBytes = 1024;

// The ARTIST and TITLE of a Vorbis comment header's body (vendor string, count, then
// "KEY=value" entries, lengths little-endian 32-bit), keys matched without regard to case, the
// first of each kept. False when the body is cut short or a length runs past its end (what
// was read before stays in artist / title).
bool readVorbisComment(std::string_view body, std::string &artist, std::string &title);

// A chained Ogg FLAC stream's header packets that FFmpeg's Ogg reader hands on as audio from
// the second link on: the mapping's first packet (0x7F "FLAC" with the stream information) and
// the metadata blocks after it (their type in the first byte's low seven bits). FLAC audio
// frames begin with 0xFF, so none of them is mistaken.
enum class FlacHeaderPacket { None, First, Comment, Other };
FlacHeaderPacket flacHeaderPacket(std::string_view packet);

} // namespace audio
