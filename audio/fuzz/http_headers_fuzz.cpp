// libFuzzer target: a stream server's answer headers, line by line as libcurl's header
// callback delivers them, through the checks the HTTP source makes when the blank line comes:
// the header size cap, the metadata interval and the demuxer for the content type.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "audio/transport/http_headers.h"
#include "audio/transport/http_source.h"
#include "engine/fuzz/timed_input.h"

namespace {

void readHeaders(const std::uint8_t *data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    audio::HttpHeaders headers;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
        const bool blank = headers.addLine(rest.substr(0, length));
        rest.remove_prefix(length);
        if (headers.bytes > audio::HttpSource::kMaxHeaderBytes)
            return;
        if (!blank)
            continue;
        if (headers.hasMetaInt) {
            const auto interval = audio::parseMetaInterval(headers.metaIntRaw);
            if (interval && *interval > (16u << 20))
                std::abort();
        }
        (void)audio::demuxerForContentType(headers.contentType);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, readHeaders);
}
