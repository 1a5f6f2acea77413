#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <curl/curl.h>

#include "audio/common/cancel_token.h"
#include "audio/common/spsc_ring.h"
#include "audio/transport/byte_source.h"
#include "audio/transport/hls_playlist.h"
#include "audio/transport/http_headers.h"

namespace audio {

// The network stage of an HLS live stream: one thread that follows the media playlist and
// writes its segments, one after the other, into the byte ring, where the decoder reads them
// as one stream (MPEG-TS, ADTS and fragmented MP4 segments concatenate into a stream their
// demuxer follows; an fMP4 initialisation section goes before the first segment that uses
// it, and again when it changes).
//
// Given the playlist the station address answered with (already fetched by the HTTP source):
// a master playlist gives the media playlist of pickHlsMediaUri; playback starts where
// hlsStartIndex says (EXT-X-START's point, else three segments before a live playlist's end,
// else a finished one's start). The media playlist is reloaded as RFC 8216 6.3.4 says: a
// target duration after a load that changed it, half of one after a load that did not. A
// playlist that has not advanced for kStaleTargets target durations, a reload that fails, or
// segments that cannot be fetched for as long, end the source with that error once the
// segments before it are in the ring: the listener hears what was fetched, a stall, then the
// end, as when an ICY server goes away. A single lost segment is skipped (a gap).
//
// Titles: a segment that begins with an ID3 tag naming a song (TPE1, TIT2) other than the one
// before files a title block (chain_tags.h) with the meta sink at the stream position where the
// segment begins, so its marker lands on the segment's first sample, as an ICY block's does. An
// MPEG-TS segment's timed ID3 (ts_id3.h) is filed at its first audio from the tag's time on.
//
// Every fetch is bounded (kMaxPlaylistBytes for playlists, kMaxSegmentBytes for segments; the
// connect time-out; no gap in the data longer than the read time-out) and woken at once by the
// cancel token or stop().
//
// Thread rules: constructor, start(), join() on the stream's owner thread; stop() and the
// published getters from any thread; bytesConsumed() from the decoder thread. The byte ring's
// producer is this source's thread.
class HlsSource final : public ByteSource {
public:
    struct Settings {
        std::string url;      // where the playlist came from (after redirects)
        std::string playlist; // its body
        int connectTimeoutMs = 5000;
        int readTimeoutMs = 5000;
        std::string caFile;
    };

    using MetaSink = std::function<void(std::uint64_t position, std::string block)>;
    HlsSource(Settings settings, CancelToken &token, SpscRing<std::uint8_t> &bytes, MetaSink meta);
    ~HlsSource() override;
    HlsSource(const HlsSource &) = delete;
    HlsSource &operator=(const HlsSource &) = delete;

    void start();
    void join();
    void stop();

    // The first segment is in the ring; contentType() is valid from then on.
    bool ready() const { return m_ready.load(std::memory_order_acquire); }
    bool ended() const override { return m_ended.load(std::memory_order_acquire); }
    int error() const override { return m_error.load(std::memory_order_acquire); }
    void bytesConsumed() override;

    // The segments' content type (from their answer, else from their name), for the demuxer.
    const std::string &contentType() const { return m_contentType; }
    std::int64_t readyNs() const { return m_readyNs.load(std::memory_order_acquire); }
    std::uint64_t audioBytes() const { return m_audioBytes.load(std::memory_order_relaxed); }

    static constexpr std::size_t kMaxSegmentBytes = 16 * 1024 * 1024;
    static constexpr int kLiveEdgeSegments = 3;
    // A live client holds about kLiveEdgeSegments segments ahead of what is heard; one target
    // duration more and a playlist that stopped is given up a little after the listener ran
    // dry (a stall first, then the end, as when an ICY server falls silent).
    static constexpr int kStaleTargets = kLiveEdgeSegments + 1;

private:
    void run();
    int runLoop();
    int fetch(const std::string &url, std::size_t maxBytes, std::string &body, std::string *contentType,
              std::string *effectiveUrl);
    int push(const std::string &bytes);
    bool waitMs(std::int64_t ms);
    bool stopping() const;
    void finish(int error);

    static std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *self);
    static std::size_t onWrite(char *data, std::size_t size, std::size_t count, void *self);

    const Settings m_settings;
    CancelToken &m_token;
    SpscRing<std::uint8_t> &m_bytes;
    const MetaSink m_metaSink;
    std::thread m_thread;

    // Owned by the network thread.
    CURL *m_easy = nullptr;
    CURLM *m_multi = nullptr;
    std::string *m_body = nullptr; // the fetch in progress
    std::size_t m_maxBytes = 0;
    int m_fetchError = 0;
    int m_status = 0;
    std::string m_fetchType;
    HttpHeaders m_headers; // of the answer arriving
    std::string m_lastTitle; // the last title block filed
    std::int64_t m_lastDataNs = 0;

    // Published (m_contentType written once before m_ready).
    std::string m_contentType;
    std::atomic<bool> m_ready{false};
    std::atomic<std::int64_t> m_readyNs{0};
    std::atomic<bool> m_ended{false};
    std::atomic<int> m_error{0};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_waitingForSpace{false};
    std::atomic<std::uint64_t> m_audioBytes{0};
};

} // namespace audio
