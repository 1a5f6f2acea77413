// libFuzzer target: what a recording reads from a station's bytes. The first byte picks the
// stream kind and a chunk size; the rest is fed to the frame scanner in chunks of that size
// (frames must come out whole, in order, within the bytes, each one a frame by its own
// header), and read as an ICY metadata block whose title names the song's file (the name must
// stay a plain name in its folder, whatever the server sent).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "audio/record/frame_scanner.h"
#include "audio/record/song_file_name.h"
#include "engine/fuzz/timed_input.h"

namespace {

void scanFrames(audio::FrameScanner::Kind kind, std::size_t chunk, const std::uint8_t *data, std::size_t size)
{
    audio::FrameScanner scanner(kind);
    std::uint64_t next = 0; // where the next frame may begin at the earliest
    auto frame = [&](std::uint64_t offset, const std::uint8_t *bytes, std::size_t length) {
        if (offset < next || offset + length > size || length == 0)
            std::abort();
        if (std::string_view(reinterpret_cast<const char *>(bytes), length)
            != std::string_view(reinterpret_cast<const char *>(data + offset), length))
            std::abort(); // not the stream's own bytes at that position
        if (audio::FrameScanner::frameLength(kind, bytes, length) != length)
            std::abort();
        next = offset + length;
    };
    for (std::size_t at = 0; at < size; at += chunk)
        scanner.feed(at, data + at, std::min(chunk, size - at), frame);
}

void nameSong(std::string_view block)
{
    const audio::SongTitle song = audio::songTitleOf(block);
    for (const bool partial : {false, true}) {
        const std::string name = audio::songFileName(song, "Recording", partial, partial ? 3 : 1, ".mp3");
        if (name.empty() || name == "." || name == ".." || name.front() == '.')
            std::abort();
        if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
            std::abort();
        if (name.size() > audio::kMaxStemBytes + 32)
            std::abort();
    }
}

void readStream(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return;
    const auto kind = (data[0] & 1) ? audio::FrameScanner::Kind::Adts : audio::FrameScanner::Kind::Mpeg;
    const std::size_t chunk = 16 + (data[0] >> 1) * 13u; // a network read is rarely smaller
    scanFrames(kind, chunk, data + 1, size - 1);
    nameSong(std::string_view(reinterpret_cast<const char *>(data + 1), size - 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, readStream);
}
