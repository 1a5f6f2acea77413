// libFuzzer target: a playlist document as a station's server might send it, through what the
// HTTP source and the stream do with one: the kind its first bytes show, then the entries of
// each kind (a server's content type can name any kind whatever the body holds). Every entry
// must be an absolute http(s) address, and no more than the bound.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "audio/transport/playlist_reader.h"
#include "engine/fuzz/timed_input.h"

namespace {

void readDocument(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    (void)audio::sniffPlaylist(body.substr(0, audio::kSniffBytes));
    for (audio::PlaylistKind kind : {audio::PlaylistKind::Pls, audio::PlaylistKind::M3u, audio::PlaylistKind::Xspf}) {
        const auto entries = audio::readPlaylist(kind, body, "http://127.0.0.1:18601/listen/station.pls");
        if (entries.size() > audio::kMaxPlaylistEntries)
            std::abort();
        for (const std::string &url : entries)
            if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, readDocument);
}
