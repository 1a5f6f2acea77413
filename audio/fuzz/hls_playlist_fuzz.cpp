// libFuzzer target: an HLS playlist as a station's server might send it, read as a master
// (the variant the source would play) and as a media playlist. Segment numbers must grow, the
// lists stay within their bound, and every address is an absolute http(s) one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "audio/transport/hls_playlist.h"
#include "engine/fuzz/timed_input.h"

namespace {

bool httpAddress(const std::string &url)
{
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

void readPlaylist(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    const char *base = "http://127.0.0.1:18601/hls/master.m3u8";
    (void)audio::isHlsPlaylist(body);
    const audio::HlsMaster master = audio::readHlsMaster(body, base);
    if (master.variants.size() > audio::kMaxHlsEntries || master.audio.size() > audio::kMaxHlsEntries)
        std::abort();
    const std::string picked = audio::pickHlsMediaUri(master);
    if (!picked.empty() && !httpAddress(picked))
        std::abort();
    const audio::HlsMedia media = audio::readHlsMedia(body, base);
    if (media.segments.size() > audio::kMaxHlsEntries)
        std::abort();
    for (std::size_t i = 0; i < media.segments.size(); ++i) {
        if (!httpAddress(media.segments[i].uri) || (i > 0 && media.segments[i].sequence <= media.segments[i - 1].sequence))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, readPlaylist);
}
