// libFuzzer target: the ID3 tag at the start of an HLS segment, as a packager or a hostile
// server might write it, read for the song it names; the song then becomes a title block as
// the HLS source files it. The tag size must never exceed what the header says. The same
// bytes are read as an MPEG-TS segment carrying timed ID3.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "audio/decoder/chain_tags.h"
#include "audio/transport/id3_reader.h"
#include "audio/transport/ts_id3.h"
#include "engine/fuzz/timed_input.h"

namespace {

void readTag(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::size_t tagSize = audio::id3TagSize(bytes);
    const auto song = audio::readId3Song(bytes);
    if (song && (tagSize == 0 || tagSize > size))
        std::abort();
    if (song)
        (void)audio::chainTitleBlock(song->artist, song->title);
    // The same bytes as an MPEG-TS segment with timed ID3: the offset stays inside it.
    if (const auto timed = audio::readTsId3Song(bytes); timed && timed->offset > size)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, readTag);
}
