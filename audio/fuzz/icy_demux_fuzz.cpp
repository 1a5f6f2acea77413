// libFuzzer target: an ICY body split into audio and metadata blocks, the blocks filed in the
// stream's metadata store as the network, decoder and event threads file them.
//
// Input: one byte for the metadata interval (0: none, else 1 to 255 bytes, small so that the
// metadata path is taken often), one byte for the size of the chunks libcurl hands over
// (1 to 256), then the body. The body is fed once in chunks and once whole; both must split
// the same way, since where curl cuts the data must not matter.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/stream/meta_store.h"
#include "audio/transport/icy_demux.h"
#include "engine/fuzz/timed_input.h"

namespace {

struct Split {
    std::string audio;
    std::vector<std::pair<std::uint64_t, std::string>> blocks;
    bool operator==(const Split &) const = default;
};

Split split(std::uint32_t interval, const std::uint8_t *data, std::size_t size, std::size_t chunk, audio::MetaStore *store)
{
    Split out;
    audio::IcyDemux demux(
        interval, [&](const std::uint8_t *p, std::size_t n) { out.audio.append(reinterpret_cast<const char *>(p), n); },
        [&](std::uint64_t offset, std::string block) {
            if (block.empty() || block.size() % 16 != 0 || block.size() > 255 * 16)
                std::abort();
            if (!out.blocks.empty() && offset < out.blocks.back().first)
                std::abort();
            out.blocks.emplace_back(offset, block);
            if (store)
                store->arrive(offset, std::move(block));
        });
    for (std::size_t at = 0; at < size; at += chunk) {
        demux.feed(data + at, std::min(chunk, size - at));
        if (store) {
            store->takeArrivedUpTo(demux.audioBytes(), [&](std::uint32_t seq) {
                if (!store->reach(seq) || !store->current())
                    std::abort();
            });
        }
    }
    if (demux.audioBytes() != out.audio.size())
        std::abort();
    return out;
}

void demultiplex(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return;
    const std::uint32_t interval = data[0];
    const std::size_t chunk = std::size_t(data[1]) + 1;
    data += 2;
    size -= 2;
    audio::MetaStore store;
    const Split chunked = split(interval, data, size, chunk, &store);
    const Split whole = split(interval, data, size, size ? size : 1, nullptr);
    if (!(chunked == whole))
        std::abort();
    if (store.heldCount() > audio::MetaStore::kMaxExactArrivals + audio::MetaStore::kMaxPending + 1)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, demultiplex);
}
