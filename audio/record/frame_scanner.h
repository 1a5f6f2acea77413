#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace audio {

// Finds the frames of a raw MPEG audio (MP3) or AAC ADTS byte stream, so a recording can be cut
// between two frames and each piece decodes on its own.
//
// Bytes go in as they arrive, in stream order, with the stream position of their first byte;
// whole frames come out with theirs. A header is trusted once the next frame's header follows
// it where its length says (or, at the very start, once a frame's length of bytes is there);
// bytes that are no frame (junk, a tag, a truncated frame after a gap) are skipped. Nothing is
// buffered beyond one frame plus the next header.
//
// Thread rules: one thread owns an instance.
class FrameScanner {
public:
    enum class Kind { Mpeg, Adts };

    explicit FrameScanner(Kind kind) : m_kind(kind) {}

    // f(offset, data, size) for every whole frame the bytes complete. The first call's offset
    // sets the position; later bytes must follow on without a gap.
    template <typename F>
    void feed(std::uint64_t offset, const std::uint8_t *data, std::size_t size, F &&f)
    {
        if (m_pending.empty())
            m_pendingOffset = offset;
        m_pending.append(reinterpret_cast<const char *>(data), size);
        scan(f);
    }

    // Drops what is held (a gap follows: a new connection); the next feed starts afresh.
    void reset()
    {
        m_pending.clear();
        m_locked = false;
    }

    // The length of the frame whose header starts at p (at least 4 bytes for MPEG, 7 for
    // ADTS readable), 0 when it is no header. For the scanner and its tests.
    static std::size_t frameLength(Kind kind, const std::uint8_t *p, std::size_t available);
    // The header bytes needed to read a frame's length.
    static std::size_t headerSize(Kind kind) { return kind == Kind::Mpeg ? 4 : 7; }

private:
    template <typename F>
    void scan(F &f)
    {
        const auto *base = reinterpret_cast<const std::uint8_t *>(m_pending.data());
        const std::size_t total = m_pending.size();
        const std::size_t header = headerSize(m_kind);
        std::size_t at = 0;
        while (total - at >= header) {
            const std::size_t length = frameLength(m_kind, base + at, total - at);
            if (length == 0 || !sameStream(base + at)) {
                m_locked = false;
                ++at;
                continue;
            }
            if (!m_locked) {
                // A new sync: the next header must confirm it before the frame counts.
                if (total - at < length + header)
                    break;
                if (frameLength(m_kind, base + at + length, total - at - length) == 0) {
                    ++at;
                    continue;
                }
                m_locked = true;
                remember(base + at);
            }
            if (total - at < length)
                break;
            f(m_pendingOffset + at, base + at, length);
            at += length;
        }
        m_pending.erase(0, at);
        m_pendingOffset += at;
    }

    // Whether a header keeps the fixed fields of the frames before it (a locked stream).
    bool sameStream(const std::uint8_t *p) const;
    void remember(const std::uint8_t *p);

    const Kind m_kind;
    std::string m_pending;             // bytes not yet handed out, from m_pendingOffset
    std::uint64_t m_pendingOffset = 0;
    bool m_locked = false;             // the previous frame was whole and this one follows it
    std::uint32_t m_fixedBits = 0;     // the header fields that stay the same in one stream
};

} // namespace audio
