// libFuzzer target: a stream's metadata block as the player engine's metadata callback reads
// it: the audio library hands it over as a zero-terminated text, the title is cut out and
// split, each part mended into UTF-8 and sent to the UI over the player channel.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/codec.h"
#include "engine/fuzz/timed_input.h"
#include "host/player/stream_title.h"

namespace {

void checkMended(std::string_view bytes)
{
    const std::string text = player::utf8TextOf(bytes);
    if (!player::isValidUtf8(text))
        std::abort();
    if (player::isValidUtf8(bytes) && text != bytes)
        std::abort();
}

void readTitle(const std::uint8_t *data, std::size_t size)
{
    // The tags arrive as a C string: the block's own bytes up to the first zero.
    const std::string block(reinterpret_cast<const char *>(data), size);
    const std::string_view tags(block.c_str());
    const auto text = player::streamTitleOf(tags);
    if (!text)
        return;
    checkMended(*text);
    const auto parts = player::splitArtistTitle(*text);
    if (!parts)
        return;
    checkMended(parts->artist);
    checkMended(parts->title);
    engine::Map song {{"artist", player::utf8TextOf(parts->artist)}, {"title", player::utf8TextOf(parts->title)}};
    const engine::Bytes message = engine::StandardCodec::encode(engine::Value(std::move(song)));
    if (!engine::StandardCodec::decode(message))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, readTitle);
}
