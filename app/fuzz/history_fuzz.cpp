// libFuzzer target: a body of a station's play history as the last-played panel reads it
// (JSON of Base64 members holding UTF-8 texts and ISO 8601 play times).
#include <cstdint>
#include <cstdlib>

#include "app/panels/last/last_reader.h"
#include "engine/fuzz/timed_input.h"

namespace {

void readHistory(const std::uint8_t *data, std::size_t size)
{
    app::HttpResponse response;
    response.status = 200;
    response.body = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    response.contentType = "application/json; charset=utf-8";
    const app::LastFetch fetch = app::readHistoryResponse(response);
    // Either songs or an error text, never a silent empty failure with songs half read.
    if (!fetch.error.isEmpty() && !fetch.songs.isEmpty())
        std::abort();
    for (const app::LastSong &song : fetch.songs)
        if (song.time.isEmpty())
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, readHistory);
}
