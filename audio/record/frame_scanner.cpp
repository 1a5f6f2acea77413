/*
 * Works out a frame's length from its MPEG audio or ADTS header, and whether a header fits the
 * stream already locked on. The scan loop asks frameLength() first, then sameStream(), and calls
 * remember() once a second header has confirmed the first. A length of 0 means no header, so an
 * accepted frame moves the scan forward.
 */
#include "audio/record/frame_scanner.h"

namespace audio {

namespace {

// MPEG audio: version (2.5, reserved, 2, 1), layer (reserved, III, II, I); bit rates in kbit/s
// by [MPEG-1 or not][layer I, II, III][index].
constexpr int kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr int kMpegRates[3] = {44100, 48000, 32000};

std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// FF FB 90 00 reads as version 3, layer 1, rate index 9, frequency index 0: 144 * 128 * 1000 /
// 44100 = 417 bytes, 418 with padding.
std::size_t mpegLength(const std::uint8_t *p)
{
    const std::uint32_t h = be32(p);
    if ((h & 0xFFE00000u) != 0xFFE00000u)
        return 0;
    const int version = int(h >> 19 & 3); // 0 = 2.5, 1 reserved, 2 = 2, 3 = 1
    const int layer = int(h >> 17 & 3);   // 1 = III, 2 = II, 3 = I
    const int rateIndex = int(h >> 12 & 15);
    const int freqIndex = int(h >> 10 & 3);
    const int padding = int(h >> 9 & 1);
    // Layer 0 and frequency index 3 would index past the tables; rate indexes 0 and 15 give no bit
    // rate to compute a length from.
    if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || freqIndex == 3)
        return 0;
    const bool mpeg1 = version == 3;
    const int kbps = kBitRates[mpeg1 ? 0 : 1][3 - layer][rateIndex];
    int rate = kMpegRates[freqIndex];
    if (version == 2)
        rate /= 2;
    else if (version == 0)
        rate /= 4;
    if (layer == 3) // layer I: 4-byte slots
        return std::size_t((12 * kbps * 1000 / rate + padding) * 4);
    // The samples in a frame divided by 8: 576 for layer III below MPEG-1, otherwise 1152.
    const int samplesPerByte = (layer == 1 && !mpeg1) ? 72 : 144;
    return std::size_t(samplesPerByte * kbps * 1000 / rate + padding);
}

std::size_t adtsLength(const std::uint8_t *p)
{
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) // sync, layer 0
        return 0;
    if ((p[2] >> 2 & 15) > 12) // sampling frequency index
        return 0;
    const std::size_t length = std::size_t(p[3] & 3) << 11 | std::size_t(p[4]) << 3 | std::size_t(p[5] >> 5);
    // The length field counts the header too, 7 bytes or 9 with a CRC, so a frame with no payload
    // is refused.
    const std::size_t header = (p[1] & 1) ? 7 : 9;
    return length > header ? length : 0;
}

} // namespace

std::size_t FrameScanner::frameLength(Kind kind, const std::uint8_t *p, std::size_t available)
{
    if (available < headerSize(kind))
        return 0;
    return kind == Kind::Mpeg ? mpegLength(p) : adtsLength(p);
}

// MPEG: sync, version, layer, sampling rate. ADTS: sync, version, layer, profile, sampling
// rate, channel configuration.
static std::uint32_t fixedBits(FrameScanner::Kind kind, const std::uint8_t *p)
{
    // Bit rate, padding and the CRC bit are masked out, so a variable-rate stream still counts as
    // one.
    const std::uint32_t h = be32(p);
    return kind == FrameScanner::Kind::Mpeg ? (h & 0xFFFE0C00u) : (h & 0xFFFEFDC0u);
}

bool FrameScanner::sameStream(const std::uint8_t *p) const
{
    return !m_locked || fixedBits(m_kind, p) == m_fixedBits;
}

void FrameScanner::remember(const std::uint8_t *p)
{
    m_fixedBits = fixedBits(m_kind, p);
}

} // namespace audio
