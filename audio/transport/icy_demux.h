#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace audio {

// Splits an ICY body into audio bytes and metadata blocks.
//
// With a metadata interval N the body is: N audio bytes, one length byte L, L*16 metadata
// bytes, N audio bytes, ... A block with L = 0 ("no change") produces nothing. Every other
// block is handed on raw (all L*16 bytes, padding included) with its stream position: the
// number of audio bytes that came before it. L*16 is at most 4080, so no length can be
// malformed; the interval itself is checked when the headers are read.
//
// Thread rules: one thread (the network thread) owns an instance.
class IcyDemux {
public:
    using AudioSink = std::function<void(const std::uint8_t *data, std::size_t size)>;
    using MetaSink = std::function<void(std::uint64_t audioOffset, std::string block)>;

    // metaIntervalBytes 0: the body is all audio.
    IcyDemux(std::uint32_t metaIntervalBytes, AudioSink audio, MetaSink meta);

    void feed(const std::uint8_t *data, std::size_t size);

    std::uint64_t audioBytes() const { return m_audioBytes; }

private:
    enum class Phase { Audio, Length, Meta };

    const std::uint32_t m_interval;
    AudioSink m_audio;
    MetaSink m_meta;
    Phase m_phase = Phase::Audio;
    std::uint32_t m_audioLeft;  // audio bytes until the next length byte
    std::size_t m_metaLeft = 0; // metadata bytes still to come in this block
    std::string m_block;        // the block being collected
    std::uint64_t m_audioBytes = 0;
};

} // namespace audio
