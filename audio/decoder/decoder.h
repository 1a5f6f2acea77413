#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/common/cancel_token.h"
#include "audio/common/spsc_ring.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;

namespace audio {

class ByteSource;
class MetaStore;
struct PlaybackPort;
struct FFmpegApi;

// The decoder stage of a stream: one thread that reads the byte ring through our own
// AVIOContext, demuxes and decodes with FFmpeg, resamples to float stereo at the output rate
// and writes the PCM ring of the stream's port.
//
// The demuxer is chosen from the content type when it names one (no probing, so opening a
// live stream does not wait for seconds of data); otherwise the first 32 KiB are probed. A
// content type that lies (AAC sent as audio/mpeg) gives no audio from the chosen demuxer
// within kTrustedTypeBudget bytes; the decoder then starts over with probing, replaying the
// bytes it has read so far, so the stream still opens from its first byte.
// Stream info is not analysed: the audio stream is picked by codec type and the decoder learns
// rate and channels from the first frame. Decode errors (a join in the middle of a frame, a
// false sync word) are skipped: the demuxers resync on frame headers.
//
// Metadata markers: before writing the PCM of a frame that starts at stream byte position p,
// the newest metadata block that arrived at or before p gets a marker at the frame's first
// sample (older ones would be replaced at that same sample; see MetaStore).
//
// Chained Ogg streams (a new link, with its own serial number and comments, at each song):
// FFmpeg's Ogg demuxer replaces the stream's headers and decoding goes on. The link's ARTIST
// and TITLE are filed with the metadata store at the byte position of its first packet, as
// the network files an ICY block, and so get their marker at the first sample of the link.
//
// Its thread: the transport's own where the transport offers it (ByteSource::hostConsumer:
// then every wait of the decoder moves the transfer on, see drive()), else one of its own.
//
// Thread rules: constructor, start() and join() on the owner's thread; the published getters
// from any thread. The decoder is the byte ring's consumer and the PCM and marker rings'
// producer.
class Decoder {
public:
    Decoder(CancelToken &token, SpscRing<std::uint8_t> &bytes, ByteSource &source, MetaStore &meta,
            PlaybackPort &port, std::string contentType, int outputRate);
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    void start();
    void join();

    // First audio decoded and written; the info getters below are valid from then on.
    bool firstAudio() const { return m_firstAudio.load(std::memory_order_acquire); }
    // Finished (the stream ended, failed or was cancelled); error() tells why.
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    int error() const { return m_error.load(std::memory_order_acquire); }

    const std::string &formatName() const { return m_formatName; }
    const std::string &codecName() const { return m_codecName; }
    int sourceRate() const { return m_sourceRate; }
    int sourceChannels() const { return m_sourceChannels; }
    int bitRate() const { return m_bitRate; }
    std::int64_t firstDecodedNs() const { return m_firstDecodedNs.load(std::memory_order_acquire); }

    // Bytes of the body read before the first audio must have been decoded: with the
    // demuxer the content type names, and in all.
    static constexpr std::uint64_t kTrustedTypeBudget = 64 * 1024;
    static constexpr std::uint64_t kMaxBytesBeforeAudio = 256 * 1024;
    // Once audio plays: bytes read without one decoded frame before the stream ends with
    // ErrorFormat. A source that comes back on the same mount in another codec keeps the data
    // flowing, so no read time-out fires, while the demuxer finds nothing it can follow: the
    // listener would hear a stall that never ends. A damaged stretch the decoder gets over is a
    // few kilobytes; this is about 8 s at 128 kbit/s.
    static constexpr std::uint64_t kMaxBytesWithoutAudio = 128 * 1024;
    // A stream joined mid-way begins with digital silence that is not the station's: MP3's
    // first frame refers to a bit reservoir that was never received and decodes to zeros
    // (with the next frame's overlap, about 40 ms at 44.1 kHz). Played, it only puts the
    // first sound off. Exact zeros before the first audio are dropped, up to this much: a
    // station that sends silence still starts.
    static constexpr int kMaxLeadingSilenceMs = 150;
    // Frames of float stereo from the first one that are exactly zero on both channels.
    static std::size_t leadingSilentFrames(const float *stereo, std::size_t frames);

private:
    static int readPacket(void *self, std::uint8_t *buffer, int size);
    static int interrupted(void *self);
    void run();
    int open(bool trustContentType);
    int decodeLoop();
    bool handleFrame(AVFrame *frame, std::int64_t fallbackPos);
    void fileChainTags(std::int64_t pos);
    // FFmpeg's Ogg reader parses only the first FLAC link's headers; a later link's come as
    // packets. True when the packet was one of them (its comments filed as the link's title).
    bool fileFlacLinkHeader(const AVPacket &packet);
    bool writePcm(const float *samples, std::size_t count);
    bool pushMarker(std::uint64_t frame, std::uint32_t seq);
    void waitForSpace(std::size_t used, std::size_t capacity);
    // The decoder's waits: on the token, or driving the transport that hosts it.
    void waitFor(std::chrono::milliseconds timeout, const std::function<bool()> &pred);
    void sleepFor(std::chrono::milliseconds timeout);
    void close();

    CancelToken &m_token;
    SpscRing<std::uint8_t> &m_bytes;
    ByteSource &m_source;
    MetaStore &m_meta;
    PlaybackPort &m_port;
    const std::string m_contentType;
    const int m_outputRate;
    std::thread m_thread;
    bool m_hosted = false; // set by start() before the body runs; then only read
    std::mutex m_hostedLock;
    std::condition_variable m_hostedDoneCv;
    bool m_hostedDone = false; // guarded by m_hostedLock

    // Owned by the decoder thread.
    const FFmpegApi *m_ff = nullptr;
    AVFormatContext *m_format = nullptr;
    AVIOContext *m_avio = nullptr;
    AVCodecContext *m_codec = nullptr;
    SwrContext *m_swr = nullptr;
    int m_streamIndex = -1;
    int m_swrRate = 0;
    int m_swrFormat = -1;
    int m_swrChannels = 0;
    std::uint64_t m_swrLayoutMask = 0;
    std::vector<float> m_pcm;
    std::uint64_t m_bytesRead = 0;      // since the current attempt began
    std::uint64_t m_budget = kMaxBytesBeforeAudio;
    std::uint64_t m_bytesAtLastAudio = 0; // m_bytesRead when the last frame went to the output
    bool m_recording = false;           // keep what is read, for a second attempt
    std::string m_replay;               // bytes read by the first attempt
    std::size_t m_replayPos = 0;        // next byte of m_replay to hand out (second attempt)
    std::uint64_t m_framesWritten = 0;
    std::uint64_t m_leadingSilenceDropped = 0; // frames, before the first audio

    // Published (written before m_firstAudio / m_finished are set).
    std::string m_formatName;
    std::string m_codecName;
    bool m_chainedFlac = false; // FLAC in Ogg: later links' headers come as packets
    int m_sourceRate = 0;
    int m_sourceChannels = 0;
    int m_bitRate = 0;
    std::atomic<std::int64_t> m_firstDecodedNs{0};
    std::atomic<bool> m_firstAudio{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_error{0};
};

} // namespace audio
