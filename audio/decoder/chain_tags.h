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

} // namespace audio
