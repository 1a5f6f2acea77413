#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <curl/curl.h>

#include "audio/common/cancel_token.h"
#include "audio/common/spsc_ring.h"
#include "audio/transport/byte_source.h"
#include "audio/transport/http_headers.h"
#include "audio/transport/icy_demux.h"
#include "audio/transport/playlist_reader.h"

namespace audio {

// The network stage of a stream: one thread running a libcurl transfer (HTTP or HTTPS, at
// most 5 redirects, "ICY 200 OK" accepted, Icy-MetaData requested) that writes the audio
// bytes into the byte ring and hands each metadata block, with its stream position, to the
// meta sink.
//
// The same thread runs the decoder once the headers are in (hostConsumer()): the decoder
// reads the ring, and where it would wait (for bytes, or for room in the output's ring) it
// calls drive(), which polls the transfer instead. So a playing stream costs one thread, and
// bytes that arrive while the decoder waits for room are taken in as before. Until the
// decoder is handed over (and for a playlist answer, which gets none) the thread only moves
// the transfer on. When the decoder finishes, the transfer ends with it.
//
// Flow control: when the byte ring cannot take a whole curl chunk the transfer is paused
// (CURL_WRITEFUNC_PAUSE) and resumed by this thread once the decoder has freed space (a
// decoder on another thread calls bytesConsumed() to wake it). While paused no read time-out
// runs: the listener paused, the server did not go silent.
//
// Time-outs: the connection within connectTimeoutMs (curl), the headers within
// connectTimeoutMs + readTimeoutMs of start(), then no gap in the data longer than
// readTimeoutMs. The poll wakes at least every 250 ms and at once on cancel (the cancel
// token's waker is curl_multi_wakeup), so cancelling never waits for the network.
//
// Playlist documents: an answer whose content type names a playlist (.pls, .m3u, .xspf), or a
// loosely typed one (text, octet-stream, none) whose first kSniffBytes look like one, is not
// audio: its body (at most kMaxPlaylistBytes, within the header deadline) is kept instead of
// written to the ring, headersReady() never becomes true, and the source ends with Ok and
// isPlaylist(). Following its entries is the stream's business.
//
// Thread rules: the constructor, start() and join() on the stream's owner thread; the
// published getters (headersReady, ended, error, headers after headersReady, the playlist
// after ended) from any thread; bytesConsumed() from the decoder; hostConsumer() and stop()
// from any thread; drive() from the body handed over only (on this source's thread). The byte
// ring's producer is this source's thread.
class HttpSource final : public ByteSource {
public:
    struct Settings {
        std::string url;
        int connectTimeoutMs = 5000;
        int readTimeoutMs = 5000;
        std::string caFile; // extra trust anchors, "" for none
    };

    // tap, when given, sees every audio byte written to the ring, in order, on this thread.
    HttpSource(Settings settings, CancelToken &token, SpscRing<std::uint8_t> &bytes, IcyDemux::MetaSink meta,
               IcyDemux::AudioSink tap = {});
    ~HttpSource();
    HttpSource(const HttpSource &) = delete;
    HttpSource &operator=(const HttpSource &) = delete;

    void start();
    void join();
    // Ends this transfer (and only this one: the stream's cancel token stays as it is), as a
    // cancel would; for an attempt the stream gives up on.
    void stop();

    // Published with release, read with acquire.
    bool headersReady() const { return m_headersReady.load(std::memory_order_acquire); }
    bool ended() const override { return m_ended.load(std::memory_order_acquire); }
    int error() const override { return m_error.load(std::memory_order_acquire); } // valid once ended()
    const HttpHeaders &headers() const { return m_headers; }              // valid once headersReady()
    std::uint32_t metaInterval() const { return m_metaInterval; }         // valid once headersReady()
    std::int64_t headersNs() const { return m_headersNs.load(std::memory_order_acquire); }
    std::uint64_t audioBytes() const { return m_audioBytes.load(std::memory_order_relaxed); }
    // Valid once ended(): the answer was a playlist document, its kind, body and the address
    // it came from (after redirects), against which relative entries resolve.
    bool isPlaylist() const { return m_isPlaylist; }
    PlaylistKind playlistKind() const { return m_playlistKind; }
    const std::string &playlistBody() const { return m_playlistBody; }
    const std::string &playlistUrl() const { return m_playlistUrl; }

    void bytesConsumed() override;
    bool hostConsumer(std::function<void()> body) override;
    void drive(std::chrono::milliseconds timeout, const std::function<bool()> &pred) override;

    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

private:
    static std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *self);
    static std::size_t onWrite(char *data, std::size_t size, std::size_t count, void *self);
    void run();
    // One turn of the transfer: perform, look at its end and time-outs, then poll, unless done
    // (the consumer's wait) holds by then.
    void step(int pollMs, const std::function<bool()> &done = {});
    void endTransfer(int error);
    std::function<void()> takeConsumer(bool last);
    void finish(int error);
    bool setUp();
    void publishHeaders();
    void endSniffing();

    const Settings m_settings;
    CancelToken &m_token;
    SpscRing<std::uint8_t> &m_bytes;
    IcyDemux::MetaSink m_metaSink;
    IcyDemux::AudioSink m_tap;
    std::thread m_thread;

    // Owned by the network thread.
    CURL *m_easy = nullptr;
    CURLM *m_multi = nullptr;
    struct curl_slist *m_requestHeaders = nullptr;
    std::unique_ptr<IcyDemux> m_demux;
    HttpHeaders m_collecting; // the answer whose headers are arriving
    std::int64_t m_lastDataNs = 0;
    int m_ownError = 0; // why a callback aborted the transfer
    std::int64_t m_headerDeadlineNs = 0;
    std::int64_t m_readTimeoutNs = 0;
    bool m_transferOver = false; // ended, its outcome published; the handles wait for cleanup
    bool m_paused = false;
    bool m_sniffing = false; // the answer's first bytes decide whether it is a playlist
    std::string m_sniffed;   // those bytes, until then

    // Written by the network thread before m_ended (a playlist answer's body is collected
    // there while m_playlistKind is set).
    bool m_isPlaylist = false;
    PlaylistKind m_playlistKind = PlaylistKind::None;
    std::string m_playlistBody;
    std::string m_playlistUrl;

    // Published to other threads.
    HttpHeaders m_headers; // written once before m_headersReady
    std::uint32_t m_metaInterval = 0;
    std::atomic<bool> m_headersReady{false};
    std::atomic<std::int64_t> m_headersNs{0};
    std::atomic<bool> m_ended{false};
    std::atomic<int> m_error{0};
    std::atomic<bool> m_pausedFlag{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<std::uint64_t> m_audioBytes{0};
    std::atomic<std::thread::id> m_threadId{};

    // The consumer handed over, guarded by m_consumerLock. Once m_consumerClosed is set (the
    // thread is on its way out) none is taken any more.
    std::mutex m_consumerLock;
    std::function<void()> m_consumer;
    bool m_consumerClosed = false;
};

} // namespace audio
