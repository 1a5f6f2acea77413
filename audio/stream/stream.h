#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio/common/cancel_token.h"
#include "audio/common/spsc_ring.h"
#include "audio/events/event_queue.h"
#include "audio/output/playback_port.h"
#include "audio/record/song_tag.h"
#include "audio/stream/meta_store.h"

namespace audio {

class Decoder;
class HlsSource;
class HttpSource;
class Recorder;

// One URL stream: the pipeline network stage -> byte ring (metadata cut out, with positions)
// -> decoder stage -> PCM ring -> output callback, plus its syncs and tags. An HTTP stream
// runs both stages on one thread (the decoder's waits move the transfer on, see
// http_source.h); an HLS stream has a thread for each.
//
// Life: open() on the creating thread starts the network stage, waits for the headers,
// starts the decoder and waits for the first decoded audio. An address that answers
// with a playlist document is followed to its entries, in order, until one gives audio (see
// playlist_reader.h for the bounds), an HLS playlist to its segments (HlsSource); each failed attempt's threads are stopped and joined and
// its bytes dropped before the next begins. From then the port is
// attached to the mixer by the library. shutdown() goes: stop flag -> wake (curl_multi_wakeup,
// condition variable) -> join decoder -> join network; the library detaches the port from the
// mixer before, and the buffers go with the object after.
//
// Thread rules: open() and shutdown() on the owner's thread (the creator, then whoever frees);
// cancel() from any thread; play/pause/state/volume/tags/info/addSync from any thread;
// fire() on the event thread only; closeSyncs() from any thread, waiting for a running sync
// callback unless called on the event thread.
class Stream {
public:
    struct Settings {
        std::string url;
        int connectTimeoutMs = kDefaultConnectTimeoutMs;
        int readTimeoutMs = kDefaultReadTimeoutMs;
        int preBufferMs = kDefaultPreBufferMs;
        std::string caFile;
        int outputRate = 44100;
    };

    Stream(Handle handle, Settings settings);
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    Handle handle() const { return m_handle; }
    PlaybackPort &port() { return m_port; }

    int open();
    void cancel() { m_token.cancel(); }
    void shutdown();

    void play();
    void pause();
    int state() const; // State of audio.h

    void addSync(Handle sync, std::uint32_t type, SyncProc proc, void *user);
    void fire(const RtEvent &event);
    void closeSyncs(bool onEventThread);

    const std::string *tags() const { return m_meta.current(); }
    void info(StreamInfo &out) const;

    // Recording (see record/recorder.h). Any thread but the network thread; recordStop waits
    // for the recorder to write what it holds.
    int recordStart(const RecordSettings &settings);
    int recordStop();
    bool recording() const;
    // Hands a checked cover to the recorder (see Recorder::cover); ErrorNotAvailable when not
    // recording.
    int recordCover(Cover cover);

    // Sizes of the rings: compressed bytes (about 16 s of 128 kbit/s, room for any server's
    // burst) and PCM frames (5.9 s at 44.1 kHz: room for the largest cushion after stalls;
    // the decoder tops it up when half has played).
    static constexpr std::size_t kByteRingSize = 256 * 1024;
    static constexpr std::size_t kPcmFrames = 262144;
    // The cushion rebuilt after a stall before playback resumes, and its largest size after
    // repeated stalls (see PlaybackPort).
    static constexpr int kStallCushionMs = 1000;
    static constexpr int kMaxCushionMs = 4000;

private:
    int openAddress(const std::string &url, int depth, int &attempts);
    int openOnce(const std::string &url);
    int openHls(const std::string &url, const std::string &playlist);
    bool waitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()> &pred);
    void endAttempt();
    // The network thread's hand-over of what it received to the recorder, if one runs.
    void tapAudio(const std::uint8_t *data, std::size_t size);
    void tapMeta(std::uint64_t offset, const std::string &block);

    struct Sync {
        Handle handle;
        std::uint32_t type;
        SyncProc proc;
        void *user;
    };

    // Immutable.
    const Handle m_handle;
    const Settings m_settings;
    const std::int64_t m_createdNs;

    // Shared between the stage threads; each has its own thread rules.
    CancelToken m_token;
    SpscRing<std::uint8_t> m_bytes;
    MetaStore m_meta;
    PlaybackPort m_port;

    // Created by open() on the owner's thread, joined by shutdown().
    std::unique_ptr<HttpSource> m_source;
    std::unique_ptr<HlsSource> m_hls; // instead of m_source's body, for an HLS playlist
    std::unique_ptr<Decoder> m_decoder;

    std::atomic<bool> m_everPlayed{false};

    // Guarded by m_recordLock, which the network thread takes once per chunk it received (a
    // hand-over to a queue, never a write to disk).
    mutable std::mutex m_recordLock;
    std::uint64_t m_receivedBytes = 0; // audio bytes of this connection, as the ICY positions count
    std::string m_lastBlock;           // the last metadata block received
    std::shared_ptr<Recorder> m_recorder;

    // Guarded by m_syncLock.
    mutable std::mutex m_syncLock;
    std::condition_variable m_syncIdle;
    std::vector<Sync> m_syncs;
    bool m_syncsClosed = false;
    bool m_inCallback = false;
};

} // namespace audio
