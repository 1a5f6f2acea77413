/*
 * Opens a URL, follows playlists until an address gives decoded audio, and then serves playback
 * state, sync callbacks, stream facts and recording. A network source fills m_bytes and files
 * metadata in m_meta; the decoder is given both and feeds m_port, and playback events come back
 * through fire(). One cancel token is shared by all attempts of an open, so a failed attempt is
 * taken down with endAttempt(), which leaves the token alone, while shutdown() cancels it for
 * good. What an HTTP source receives also passes the taps, which keep the position and last
 * metadata block for a recorder that starts later.
 */
#include "audio/stream/stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

#include "audio/common/clock.h"
#include "audio/decoder/decoder.h"
#include "audio/errors.h"
#include "audio/record/recorder.h"
#include "audio/transport/hls_playlist.h"
#include "audio/transport/hls_source.h"
#include "audio/transport/http_source.h"
#include "audio/transport/playlist_reader.h"

namespace audio {

namespace {

// Cuts src to size - 1 bytes and always ends it with a zero. size must be at least 1, since size -
// 1 would wrap around at 0.
void copyText(char *dst, std::size_t size, const std::string &src)
{
    const std::size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// A cushion in frames at the output rate; never more than three quarters of the PCM ring, which
// the decoder can always fill.
std::uint32_t cushionFrames(int ms, int outputRate)
{
    // At 44100 Hz, 4000 ms gives 176400 frames, below the cap of 196608; at 96000 Hz it would give
    // 384000 and is capped. The 64-bit product keeps long times at high rates from overflowing an
    // int.
    return std::uint32_t(std::min<std::int64_t>(std::int64_t(ms) * outputRate / 1000, Stream::kPcmFrames * 3 / 4));
}

} // namespace

// m_port's arguments read m_settings, not the parameter, which has been moved from by then. This
// relies on m_settings being declared before m_port in the class.
Stream::Stream(Handle handle, Settings settings)
    : m_handle(handle)
    , m_settings(std::move(settings))
    , m_createdNs(monotonicNs())
    , m_bytes(kByteRingSize)
    , m_port(handle, kPcmFrames, std::uint32_t(std::int64_t(m_settings.preBufferMs) * m_settings.outputRate / 1000),
             cushionFrames(kStallCushionMs, m_settings.outputRate), cushionFrames(kMaxCushionMs, m_settings.outputRate))
{
}

Stream::~Stream()
{
    shutdown();
}

int Stream::open()
{
    int attempts = 0;
    return openAddress(m_settings.url, 0, attempts);
}

// Tries one address and recurses into the entries of a playlist. attempts is passed by reference,
// so it counts the addresses tried over the whole tree, while depth counts only the nesting.
int Stream::openAddress(const std::string &url, int depth, int &attempts)
{
    ++attempts;
    const int result = openOnce(url);
    // Ok without a decoder is how openOnce says that the address answered with a playlist
    // document.
    if (result != Ok || m_decoder)
        return result;
    if (isHlsPlaylist(m_source->playlistBody())) {
        // Copied, because endAttempt destroys m_source, which holds the originals.
        const std::string playlist = m_source->playlistBody();
        const std::string from = m_source->playlistUrl();
        endAttempt();
        return openHls(from, playlist);
    }
    // A playlist document: its entries in order, the next one when one fails (a dead relay,
    // a mount that is down), within the depth and attempt bounds.
    const std::vector<std::string> entries =
        readPlaylist(m_source->playlistKind(), m_source->playlistBody(), m_source->playlistUrl());
    endAttempt();
    // An address at the deepest level may still be audio or an HLS playlist; only a plain playlist
    // found there is refused.
    if (depth >= kMaxPlaylistDepth)
        return ErrorFormat;
    int last = ErrorFormat;
    for (const std::string &entry : entries) {
        if (attempts >= kMaxPlaylistAttempts)
            break;
        last = openAddress(entry, depth + 1, attempts);
        if (last == Ok || m_token.cancelled())
            break;
        // Clears away the failed entry before the next one starts. If that entry was a playlist it
        // may have cleaned up already, and this call then finds null pointers.
        endAttempt();
    }
    return m_token.cancelled() ? ErrorCancelled : last;
}

void Stream::endAttempt()
{
    // The source first: a decoder still waiting for bytes then sees the end and finishes.
    if (m_source)
        m_source->stop();
    if (m_hls)
        m_hls->stop();
    if (m_source)
        m_source->join();
    if (m_hls)
        m_hls->join();
    if (m_decoder)
        m_decoder->join();
    // The decoder goes before the sources, as it was constructed with a reference to one of them.
    m_decoder.reset();
    m_source.reset();
    m_hls.reset();
    // Both threads are gone: this thread may drain the ring as its consumer.
    m_bytes.consume(m_bytes.readAvailable(), [](const std::uint8_t *, std::size_t) {});
    m_meta.discardArrived();
    {
        std::lock_guard lock(m_recordLock);
        // Positions count from the start of a connection, so the next attempt must begin at 0 and
        // without the old title.
        m_receivedBytes = 0;
        m_lastBlock.clear();
    }
    m_port.endError.store(Ok, std::memory_order_relaxed);
    // The failed attempt may have marked the port as ended. The flag is cleared last, with release
    // order, so a thread that acquires it also sees the cleared error.
    m_port.inputEnded.store(false, std::memory_order_release);
}

// True only when pred holds and nothing was cancelled; false means cancelled or timed out, and
// callers ask the token which. pred is tested before the clock, so a condition met just at the
// deadline still counts. Each wait lasts at most 500 ms, after which pred is tested again.
bool Stream::waitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()> &pred)
{
    while (!m_token.cancelled() && !pred()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        m_token.waitFor(std::min(left, std::chrono::milliseconds(500)), pred);
    }
    return !m_token.cancelled();
}

int Stream::openHls(const std::string &url, const std::string &playlist)
{
    HlsSource::Settings net;
    net.url = url;
    net.playlist = playlist;
    net.connectTimeoutMs = m_settings.connectTimeoutMs;
    net.readTimeoutMs = m_settings.readTimeoutMs;
    net.caFile = m_settings.caFile;
    m_hls = std::make_unique<HlsSource>(std::move(net), m_token, m_bytes, [this](std::uint64_t offset, std::string block) {
        m_meta.arrive(offset, std::move(block));
    });
    m_hls->start();
    // A master, a media playlist and a segment: up to three fetches, each with its own bounds.
    const auto deadline = std::chrono::steady_clock::now() +
                          3 * std::chrono::milliseconds(m_settings.connectTimeoutMs + 2 * m_settings.readTimeoutMs) +
                          std::chrono::seconds(1);
    if (!waitUntil(deadline, [this] { return m_hls->ready() || m_hls->ended(); }))
        return m_token.cancelled() ? ErrorCancelled : ErrorTimeout;
    // ready() decides even if the source has ended too, so a short stream that is already fetched
    // completely still gets decoded.
    if (!m_hls->ready())
        return m_hls->error() != Ok ? m_hls->error() : ErrorFormat;
    m_decoder = std::make_unique<Decoder>(m_token, m_bytes, *m_hls, m_meta, m_port, m_hls->contentType(),
                                          m_settings.outputRate);
    m_decoder->start();
    const auto audioDeadline = std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(m_settings.connectTimeoutMs + 2 * m_settings.readTimeoutMs + 1000);
    if (!waitUntil(audioDeadline, [this] { return m_decoder->firstAudio() || m_decoder->finished(); }))
        return m_token.cancelled() ? ErrorCancelled : ErrorTimeout;
    if (!m_decoder->firstAudio())
        return m_decoder->error() != Ok ? m_decoder->error() : ErrorFormat;
    return Ok;
}

int Stream::openOnce(const std::string &url)
{
    HttpSource::Settings net;
    net.url = url;
    net.connectTimeoutMs = m_settings.connectTimeoutMs;
    net.readTimeoutMs = m_settings.readTimeoutMs;
    net.caFile = m_settings.caFile;
    m_source = std::make_unique<HttpSource>(
        std::move(net), m_token, m_bytes,
        [this](std::uint64_t offset, std::string block) {
            // The tap comes first because arrive takes the block by move and leaves nothing to
            // record.
            tapMeta(offset, block);
            m_meta.arrive(offset, std::move(block));
        },
        [this](const std::uint8_t *data, std::size_t size) { tapAudio(data, size); });
    m_source->start();

    // The transport enforces its own time-outs; this bound only guards against a stage that
    // never reports (it should not happen) and covers a server that trickles non-audio.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(m_settings.connectTimeoutMs + 2 * m_settings.readTimeoutMs + 1000);
    // Hides the member of the same name. Both waits below use the one deadline, so time spent on
    // the headers is taken from the time left for the first audio.
    auto waitUntil = [&](auto pred) {
        while (!m_token.cancelled() && !pred()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            m_token.waitFor(std::min(left, std::chrono::milliseconds(500)), pred);
        }
        return !m_token.cancelled();
    };

    if (!waitUntil([this] { return m_source->headersReady() || m_source->ended(); }))
        return m_token.cancelled() ? ErrorCancelled : ErrorTimeout;
    if (!m_source->headersReady()) {
        if (m_source->error() == Ok && m_source->isPlaylist())
            return Ok; // no decoder: the caller follows the document
        return m_source->error() != Ok ? m_source->error() : ErrorNetwork;
    }

    m_decoder = std::make_unique<Decoder>(m_token, m_bytes, *m_source, m_meta, m_port,
                                          m_source->headers().contentType, m_settings.outputRate);
    m_decoder->start();
    // finished() is part of the condition so that a decoder that gives up is reported at once
    // instead of after the time-out.
    if (!waitUntil([this] { return m_decoder->firstAudio() || m_decoder->finished(); }))
        return m_token.cancelled() ? ErrorCancelled : ErrorTimeout;
    if (!m_decoder->firstAudio())
        return m_decoder->error() != Ok ? m_decoder->error() : ErrorFormat;
    return Ok;
}

// Cancelling first wakes the threads that the joins then wait for. The recorder is stopped last,
// when no thread can hand it more, so that it has received everything before finish(). The
// destructor calls this again, and recordStop() then finds no recorder.
void Stream::shutdown()
{
    m_token.cancel();
    if (m_decoder)
        m_decoder->join();
    if (m_source)
        m_source->join();
    if (m_hls)
        m_hls->join();
    recordStop();
}

void Stream::tapAudio(const std::uint8_t *data, std::size_t size)
{
    std::lock_guard lock(m_recordLock);
    // The recorder gets the position of the chunk's first byte, so the count goes up afterwards:
    // at 4096, a chunk of 1000 bytes is handed over as starting at 4096 and the count becomes
    // 5096. It grows without a recorder too, so that one started later agrees with the metadata
    // offsets.
    if (m_recorder)
        m_recorder->audio(m_receivedBytes, data, size);
    m_receivedBytes += size;
}

void Stream::tapMeta(std::uint64_t offset, const std::string &block)
{
    std::lock_guard lock(m_recordLock);
    // Kept even when nothing records, so that a recording begun in the middle of a song knows its
    // title.
    m_lastBlock = block;
    if (m_recorder)
        m_recorder->meta(offset, block);
}

int Stream::recordStart(const RecordSettings &settings)
{
    StreamInfo facts;
    info(facts);
    Recorder::Settings rs;
    // An HLS stream ends up here as well: m_source was dropped before its playlist was opened.
    if (!m_source || !m_decoder || !m_decoder->firstAudio()) {
        return ErrorRecordFormat;
    } else if (std::string_view(facts.format) == "mp3") {
        rs.kind = FrameScanner::Kind::Mpeg;
        rs.extension = ".mp3";
    } else if (std::string_view(facts.format) == "aac") {
        rs.kind = FrameScanner::Kind::Adts;
        rs.extension = ".aac";
    } else {
        return ErrorRecordFormat;
    }
    rs.stream = m_handle;
    rs.folder = settings.folder;
    rs.station = settings.station ? settings.station : facts.name;
    rs.station = utf8FromTagBytes(rs.station);
    // songFileName turns the station into a single path component: folder /rec and station
    // Rock/Pop give /rec/Rock_Pop, and an empty station gives /rec/Radio.
    if (settings.stationFolder)
        rs.folder += "/" + songFileName({std::string(), rs.station}, "Radio", false, 1, "");
    rs.dropPartial = settings.dropPartial;
    rs.proc = settings.proc;
    rs.user = settings.user;
    std::lock_guard lock(m_recordLock);
    if (m_recorder) // a failed one too: it is stopped first, so its end is reported once
        return ErrorAlready;
    // Created under the lock, so no block or chunk can slip in between reading m_lastBlock and the
    // first hand-over to the new recorder.
    m_recorder = std::make_shared<Recorder>(std::move(rs), m_lastBlock);
    return Ok;
}

int Stream::recordStop()
{
    std::shared_ptr<Recorder> recorder;
    {
        std::lock_guard lock(m_recordLock);
        // Taking the pointer out under the lock means only one of several callers gets to finish
        // it. finish() waits for the disk, so it runs after the lock is released and does not hold
        // up the network thread in the taps.
        recorder = std::move(m_recorder);
        m_recorder.reset();
    }
    if (!recorder)
        return ErrorNotAvailable;
    recorder->finish();
    return Ok;
}

bool Stream::recording() const
{
    std::lock_guard lock(m_recordLock);
    return m_recorder && !m_recorder->failed();
}

int Stream::recordCover(Cover cover)
{
    std::shared_ptr<Recorder> recorder;
    {
        std::lock_guard lock(m_recordLock);
        // The copied pointer keeps the recorder alive if recordStop() runs at the same moment.
        recorder = m_recorder;
    }
    return recorder && recorder->cover(std::move(cover)) ? Ok : ErrorNotAvailable;
}

void Stream::play()
{
    // Never cleared again; it lets state() tell a paused stream from one that was not started yet.
    m_everPlayed.store(true, std::memory_order_relaxed);
    m_port.playRequested.store(true, std::memory_order_release);
}

void Stream::pause()
{
    m_port.playRequested.store(false, std::memory_order_release);
}

// The end of the stream wins over what was requested, then a missing play request over a stall.
// Any other phase counts as Playing while play is requested.
int Stream::state() const
{
    const int phase = m_port.phase.load(std::memory_order_acquire);
    if (phase == PlaybackPort::Ended)
        return Stopped;
    if (!m_port.playRequested.load(std::memory_order_acquire))
        return m_everPlayed.load(std::memory_order_relaxed) ? Paused : Stopped;
    return phase == PlaybackPort::Stalled ? Stalled : Playing;
}

void Stream::addSync(Handle sync, std::uint32_t type, SyncProc proc, void *user)
{
    std::lock_guard lock(m_syncLock);
    m_syncs.push_back({sync, type, proc, user});
}

// Turns one playback event into the matching sync callbacks, in the order they were added. Stall
// and Resume share one sync type and differ in data, 0 and 1; End passes its own data through.
void Stream::fire(const RtEvent &event)
{
    std::uint32_t type = 0;
    std::uint32_t data = event.data;
    switch (event.kind) {
    case RtEvent::Meta:
        // The block becomes the current tags before its syncs run, so channelGetTags in the
        // callback returns it.
        if (!m_meta.reach(event.data))
            return;
        type = SyncMeta;
        data = 0;
        break;
    case RtEvent::Stall:
        type = SyncStall;
        data = 0;
        break;
    case RtEvent::Resume:
        type = SyncStall;
        data = 1;
        break;
    case RtEvent::End:
        type = SyncEnd;
        break;
    case RtEvent::FirstAudio:
        type = SyncFirstAudio;
        data = 0;
        break;
    }
    std::vector<Sync> matching;
    {
        std::lock_guard lock(m_syncLock);
        if (m_syncsClosed)
            return;
        // The callbacks run from a copy, without the lock, so they may add syncs themselves; one
        // added now first takes part in the next event.
        for (const Sync &s : m_syncs)
            if (s.type == type)
                matching.push_back(s);
        if (matching.empty())
            return;
        // Set under the same lock that checked m_syncsClosed, so closeSyncs() either stops this
        // round or sees that it must wait for it.
        m_inCallback = true;
    }
    for (const Sync &s : matching) {
        {
            std::lock_guard lock(m_syncLock);
            // Checked again before each callback, since an earlier one or another thread may have
            // closed the syncs meanwhile.
            if (m_syncsClosed)
                break;
        }
        s.proc(s.handle, m_handle, data, s.user);
    }
    {
        std::lock_guard lock(m_syncLock);
        m_inCallback = false;
    }
    m_syncIdle.notify_all();
}

void Stream::closeSyncs(bool onEventThread)
{
    std::unique_lock lock(m_syncLock);
    m_syncsClosed = true;
    // On the event thread this may be running inside a callback, and waiting would never end
    // because fire() clears the flag only after that callback returns.
    if (!onEventThread)
        m_syncIdle.wait(lock, [this] { return !m_inCallback; });
}

void Stream::info(StreamInfo &out) const
{
    // Starts from defaults, so facts that are not known yet, or that an HLS stream does not have,
    // such as the name, keep their default values.
    out = StreamInfo{};
    out.createStartNs = m_createdNs;
    if (m_source && m_source->headersReady()) {
        const HttpHeaders &h = m_source->headers();
        out.httpStatus = h.status;
        out.metaIntervalBytes = m_source->metaInterval();
        copyText(out.contentType, sizeof out.contentType, h.contentType);
        copyText(out.name, sizeof out.name, h.icyName);
        out.headersNs = m_source->headersNs();
        out.bytesReceived = m_source->audioBytes();
    }
    if (m_hls && m_hls->ready()) {
        out.httpStatus = 200;
        copyText(out.contentType, sizeof out.contentType, m_hls->contentType());
        out.headersNs = m_hls->readyNs();
        out.bytesReceived = m_hls->audioBytes();
    }
    // Format, rate and channels are read only once the decoder reports its first audio.
    // recordStart() relies on this too, as it chooses the file kind by format.
    if (m_decoder && m_decoder->firstAudio()) {
        copyText(out.format, sizeof out.format, m_decoder->formatName());
        copyText(out.codec, sizeof out.codec, m_decoder->codecName());
        out.sourceRate = m_decoder->sourceRate();
        out.sourceChannels = m_decoder->sourceChannels();
        out.bitRate = m_decoder->bitRate();
        out.firstDecodedNs = m_decoder->firstDecodedNs();
    }
    out.firstOutputNs = m_port.firstOutputNs.load(std::memory_order_acquire);
    out.framesPlayed = m_port.framesPlayed.load(std::memory_order_acquire);
}

} // namespace audio
