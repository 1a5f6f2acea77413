/*
 * Cuts a body that arrives in pieces of any size into audio runs and metadata blocks. The phase,
 * the countdowns and the partly filled block live in members, so an interval or a block may span
 * several feed() calls. Audio goes to its sink as a pointer into the caller's buffer, while a
 * block is gathered in a string and moved out once whole.
 */
#include "audio/transport/icy_demux.h"

#include <algorithm>

namespace audio {

IcyDemux::IcyDemux(std::uint32_t metaIntervalBytes, AudioSink audio, MetaSink meta)
    : m_interval(metaIntervalBytes)
    , m_audio(std::move(audio))
    , m_meta(std::move(meta))
    , m_audioLeft(metaIntervalBytes)
{
}

void IcyDemux::feed(const std::uint8_t *data, std::size_t size)
{
    if (m_interval == 0) {
        m_audioBytes += size;
        if (size)
            m_audio(data, size);
        return;
    }
    while (size > 0) {
        switch (m_phase) {
        case Phase::Audio: {
            // m_audioLeft is above zero whenever this phase is entered, because a zero interval
            // returned earlier, so each turn uses up at least one byte.
            const std::size_t n = std::min<std::size_t>(size, m_audioLeft);
            m_audioBytes += n;
            m_audio(data, n);
            data += n;
            size -= n;
            m_audioLeft -= static_cast<std::uint32_t>(n);
            if (m_audioLeft == 0)
                m_phase = Phase::Length;
            break;
        }
        case Phase::Length:
            // A length byte of 3 announces 48 bytes.
            m_metaLeft = std::size_t(*data) * 16;
            ++data;
            --size;
            if (m_metaLeft == 0) {
                m_phase = Phase::Audio;
                m_audioLeft = m_interval;
            } else {
                m_block.clear();
                m_block.reserve(m_metaLeft);
                m_phase = Phase::Meta;
            }
            break;
        case Phase::Meta: {
            const std::size_t n = std::min(size, m_metaLeft);
            m_block.append(reinterpret_cast<const char *>(data), n);
            data += n;
            size -= n;
            m_metaLeft -= n;
            if (m_metaLeft == 0) {
                // The block is handed on before any audio that follows it, so whoever reads
                // the audio in order sees the block before the bytes after its position.
                m_meta(m_audioBytes, std::move(m_block));
                // A moved-from string has no specified content, so the next block starts from a
                // fresh one.
                m_block = std::string();
                m_phase = Phase::Audio;
                m_audioLeft = m_interval;
            }
            break;
        }
        }
    }
}

} // namespace audio
