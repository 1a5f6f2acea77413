// libFuzzer target: a chained Ogg link's comments (ARTIST and TITLE as a stream's comment
// header may carry them: any bytes, any length) turned into the title block the metadata
// path carries. The block must read back as one StreamTitle value: the opening, a value
// without zero bytes or line ends, and the first "';" after the opening quote its end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "audio/decoder/chain_tags.h"
#include "engine/fuzz/timed_input.h"

namespace {

void makeBlock(const std::uint8_t *data, std::size_t size)
{
    // The first byte splits the rest into the two comments.
    if (size == 0)
        return;
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::size_t cut = std::min<std::size_t>(data[0] * 8u, rest.size());
    const std::string block = audio::chainTitleBlock(rest.substr(0, cut), rest.substr(cut));
    constexpr std::string_view opening = "StreamTitle='";
    if (block.compare(0, opening.size(), opening) != 0 || block.size() < opening.size() + 2)
        std::abort();
    if (block.find("';", opening.size()) != block.size() - 2)
        std::abort();
    if (block.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
        std::abort();
    if (block.size() > opening.size() + 2 * audio::kMaxCommentBytes + 5)
        std::abort();
}

// The same bytes as a later Ogg FLAC link's header packet and as a comment header's body: the
// reader must stay within them whatever the lengths say.
void readHeader(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    audio::flacHeaderPacket(bytes);
    std::string artist, title;
    audio::readVorbisComment(bytes, artist, title);
    if (artist.size() > size || title.size() > size)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, [](const std::uint8_t *d, std::size_t n) {
        makeBlock(d, n);
        readHeader(d, n);
    });
}
