#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace audio {

// The parts of an HTTP (or ICY) answer that the stream needs, collected header line by header
// line from libcurl's header callback. A new status line (after a redirect or a 100 answer)
// starts over.
//
// Thread rules: owned by the network thread while headers arrive; read by others only after
// the stream published "headers complete" (see HttpSource).
struct HttpHeaders {
    int status = 0;
    std::string contentType; // lower case, parameters cut off
    std::string location;
    std::string icyName;
    std::string metaIntRaw; // the icy-metaint value as sent, checked by parseMetaInterval
    bool hasMetaInt = false;
    std::size_t bytes = 0; // header bytes of this answer

    // Feeds one header line (with or without its CR LF). Returns true when the line was the
    // empty line that ends the headers.
    bool addLine(std::string_view line);
};

// The icy-metaint value: a decimal number 1..16 MiB with nothing else (blanks around it
// allowed). nullopt when malformed. "0" means no metadata and gives 0.
std::optional<std::uint32_t> parseMetaInterval(std::string_view value);

// The FFmpeg demuxer for a content type, or nullptr when the type does not say (the data is
// then probed, briefly). Choosing it avoids FFmpeg's multi-second probe of a live stream.
const char *demuxerForContentType(std::string_view contentType);

} // namespace audio
