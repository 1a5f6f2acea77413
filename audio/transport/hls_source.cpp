/*
 * Streams HLS into a byte ring from a thread of its own. run() owns the curl handles and calls
 * runLoop(), which settles on one media playlist, then fetches its segments by rising sequence
 * number and reloads it when due, until the playlist ends, an error stops it or the source is
 * stopped. fetch() gathers a whole answer in memory through onHeader() and onWrite(), and push()
 * moves it into the ring, waiting while the ring is full. The callbacks run inside fetch() on the
 * same thread, so the members they share need no lock.
 */
#include "audio/common/thread_name.h"
#include "audio/transport/hls_source.h"

#include <algorithm>
#include <chrono>

#include "audio/common/clock.h"
#include "audio/decoder/chain_tags.h"
#include "audio/errors.h"
#include "audio/transport/http_headers.h"
#include "audio/transport/id3_reader.h"
#include "audio/transport/playlist_reader.h"
#include "audio/transport/ts_id3.h"

namespace audio {

namespace {

constexpr std::size_t kResumeSpace = 64 * 1024;

int errorForCurl(CURLcode code)
{
    switch (code) {
    case CURLE_OK: return Ok;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return ErrorUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return ErrorConnect;
    case CURLE_OPERATION_TIMEDOUT: return ErrorTimeout;
    case CURLE_TOO_MANY_REDIRECTS: return ErrorRedirects;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE: return ErrorTls;
    case CURLE_OUT_OF_MEMORY: return ErrorMemory;
    default: return ErrorNetwork;
    }
}

// The content type a segment's name suggests when its answer names none that the demuxer
// table knows.
std::string typeFromName(const std::string &url)
{
    // The query goes first: "seg1.ts?v=1.5" must give "ts", not "5". The comparison is
    // case-sensitive, and an unlisted extension gives an empty string.
    std::string path = url.substr(0, url.find_first_of("?#"));
    const std::size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    if (ext == "ts")
        return "video/mp2t";
    if (ext == "aac")
        return "audio/aac";
    if (ext == "mp3")
        return "audio/mpeg";
    return {};
}

} // namespace

HlsSource::HlsSource(Settings settings, CancelToken &token, SpscRing<std::uint8_t> &bytes, MetaSink meta)
    : m_settings(std::move(settings))
    , m_token(token)
    , m_bytes(bytes)
    , m_metaSink(std::move(meta))
{
}

HlsSource::~HlsSource()
{
    // join() only waits and does not ask the thread to end: without stop() or a cancel before it,
    // destruction lasts until the stream ends by itself. The thread uses this object, so it cannot
    // be left running.
    join();
}

void HlsSource::start()
{
    m_thread = std::thread([this] {
        setThreadName("audio-hls");
        run();
    });
}

void HlsSource::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void HlsSource::stop()
{
    // The flag is set before the wakes, so the thread finds it when it looks again, whether it sat
    // in curl_multi_poll() or in a wait on the token.
    m_stopRequested.store(true, std::memory_order_release);
    m_token.wakeNetwork();
    m_token.notify();
}

bool HlsSource::stopping() const
{
    return m_token.cancelled() || m_stopRequested.load(std::memory_order_acquire);
}

void HlsSource::bytesConsumed()
{
    // Notifies only while push() has announced a wait. A notice missed between its flag and its
    // wait costs at most the 250 ms that wait lasts.
    if (m_waitingForSpace.load(std::memory_order_acquire) && m_bytes.writeAvailable() >= kResumeSpace)
        m_token.notify();
}

bool HlsSource::waitMs(std::int64_t ms)
{
    if (ms > 0)
        m_token.waitFor(std::chrono::milliseconds(ms), [this] { return m_stopRequested.load(std::memory_order_acquire); });
    return !stopping();
}

void HlsSource::run()
{
    int result = ErrorMemory;
    m_easy = curl_easy_init();
    m_multi = curl_multi_init();
    if (m_easy && m_multi) {
        // Lets another thread break off curl_multi_poll() in fetch(). It must be cleared before
        // curl_multi_cleanup() below, or a late wake would reach a freed handle.
        m_token.setWaker([multi = m_multi] { curl_multi_wakeup(multi); });
        result = runLoop();
        m_token.setWaker({});
    }
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_multi)
        curl_multi_cleanup(m_multi);
    m_easy = nullptr;
    m_multi = nullptr;
    // A stop outranks the loop's result, because a transfer broken off by it can come back as a
    // network error.
    finish(stopping() ? ErrorCancelled : result);
}

void HlsSource::finish(int error)
{
    // The error goes first: a thread that sees m_ended set must also see why.
    m_error.store(error, std::memory_order_release);
    m_ended.store(true, std::memory_order_release);
    m_token.notify();
}

int HlsSource::runLoop()
{
    std::string body = m_settings.playlist;
    std::string mediaUrl = m_settings.url;
    if (isHlsMaster(body)) {
        const std::string uri = pickHlsMediaUri(readHlsMaster(body, mediaUrl));
        if (uri.empty())
            return ErrorFormat;
        // mediaUrl becomes the address after redirects, against which the segments are resolved
        // and from which the playlist is reloaded.
        if (const int r = fetch(uri, kMaxPlaylistBytes, body, nullptr, &mediaUrl); r != Ok)
            return r;
        if (!isHlsPlaylist(body) || isHlsMaster(body))
            return ErrorFormat; // a master may not lead to another
    }
    HlsMedia media = readHlsMedia(body, mediaUrl);
    if (media.segments.empty() && media.endList)
        return ErrorFormat;
    // A missing target counts as 6 s, and the clamp bounds the reload pace and the stale limits:
    // 0.5 becomes 1, 120 becomes 30.
    const double target = std::clamp(media.targetDurationSeconds > 0 ? media.targetDurationSeconds : 6.0, 1.0, 30.0);
    const auto targetNs = std::int64_t(target * 1e9);

    std::uint64_t next = 0; // the sequence number of the next segment to fetch
    if (!media.segments.empty())
        next = media.segments[hlsStartIndex(media, kLiveEdgeSegments)].sequence;
    bool started = !media.segments.empty();
    std::string lastBody = body;
    std::string currentMap;
    std::int64_t lastChangeNs = monotonicNs();
    std::int64_t nextReloadNs = lastChangeNs + targetNs;
    std::int64_t lastSegmentNs = lastChangeNs; // the latest segment that came

    // A segment that cannot be fetched once playback runs is skipped (a gap, heard as a stall
    // when the ring runs dry): servers lose one now and then and the next ones come. Before
    // the first, the stream's creation fails with the error; when none has come for
    // kStaleTargets target durations, the source ends with it.
    auto lost = [&](int error, std::uint64_t sequence) {
        // True makes the caller return the error; false means next has moved past the lost segment
        // and the loop goes on.
        if (error == ErrorCancelled || !ready() || monotonicNs() - lastSegmentNs > kStaleTargets * targetNs)
            return true;
        next = sequence + 1;
        return false;
    };

    while (!stopping()) {
        const auto seg = std::find_if(media.segments.begin(), media.segments.end(),
                                      [next](const HlsSegment &s) { return s.sequence >= next; });
        if (seg != media.segments.end()) {
            std::string bytes;
            // The initialisation section goes into the ring ahead of the segments that need it,
            // once per change. If it is lost the segment is skipped with it, and currentMap stays
            // as it was, so the next segment tries again.
            if (!seg->mapUri.empty() && seg->mapUri != currentMap) {
                if (const int r = fetch(seg->mapUri, kMaxSegmentBytes, bytes, nullptr, nullptr); r != Ok) {
                    if (lost(r, seg->sequence))
                        return r;
                    continue;
                }
                if (const int r = push(bytes); r != Ok)
                    return r;
                currentMap = seg->mapUri;
            }
            std::string type;
            if (const int r = fetch(seg->uri, kMaxSegmentBytes, bytes, &type, nullptr); r != Ok) {
                if (lost(r, seg->sequence))
                    return r;
                continue;
            }
            if (!ready()) {
                m_contentType = demuxerForContentType(type) ? type : typeFromName(seg->uri);
                if (m_contentType.empty())
                    m_contentType = type;
            }
            if (m_metaSink) {
                // A tag before the segment's first byte (packed audio), or timed metadata
                // inside an MPEG-TS segment, placed where its time begins.
                std::optional<Id3Song> song = readId3Song(bytes);
                std::size_t offset = 0;
                if (!song && looksLikeMpegTs(bytes)) {
                    if (auto timed = readTsId3Song(bytes)) {
                        song = std::move(timed->song);
                        offset = timed->offset;
                    }
                }
                std::string block = song ? chainTitleBlock(song->artist, song->title) : std::string();
                if (song && block != m_lastTitle) {
                    m_lastTitle = block;
                    // Must come before push(): m_audioBytes is still the position of this
                    // segment's first byte. With 500000 bytes pushed and a tag at 1880, the title
                    // is placed at 501880. A title equal to the last one is not sent again.
                    m_metaSink(m_audioBytes.load(std::memory_order_relaxed) + offset, std::move(block));
                }
            }
            if (const int r = push(bytes); r != Ok)
                return r;
            if (!ready()) {
                // The type, the time and the first segment are in place before m_ready is
                // released, so a thread that sees it with acquire can read them.
                m_readyNs.store(monotonicNs(), std::memory_order_release);
                m_ready.store(true, std::memory_order_release);
                m_token.notify();
            }
            next = seg->sequence + 1;
            lastSegmentNs = monotonicNs();
            if (monotonicNs() < nextReloadNs)
                continue;
        } else if (media.endList) {
            return Ok; // a finished playlist played to its end
        }

        const std::int64_t now = monotonicNs();
        if (now < nextReloadNs) {
            if (now - lastChangeNs > kStaleTargets * targetNs)
                return ErrorTimeout;
            // Adding 1 rounds up, so 2.5 ms left waits 3 and does not wake too early. The 1 s cap
            // brings the loop back to its stale check.
            waitMs(std::min<std::int64_t>((nextReloadNs - now) / 1'000'000 + 1, 1000));
            continue;
        }
        if (const int r = fetch(mediaUrl, kMaxPlaylistBytes, body, nullptr, nullptr); r != Ok)
            return r;
        const bool changed = body != lastBody;
        const std::int64_t loaded = monotonicNs();
        if (changed) {
            media = readHlsMedia(body, mediaUrl);
            lastBody = body;
            lastChangeNs = loaded;
            if (!started && !media.segments.empty()) {
                next = media.segments[hlsStartIndex(media, kLiveEdgeSegments)].sequence;
                started = true;
            }
            // Fallen behind the window (the segments before it are gone): go on at its start.
            if (!media.segments.empty() && next < media.segments.front().sequence)
                next = media.segments.front().sequence;
        }
        // With a 6 s target the next reload comes 6 s after a changed playlist, but 3 s after an
        // unchanged one.
        nextReloadNs = loaded + (changed ? targetNs : targetNs / 2);
        if (loaded - lastChangeNs > kStaleTargets * targetNs)
            return ErrorTimeout;
    }
    return ErrorCancelled;
}

int HlsSource::push(const std::string &bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        const std::size_t n = m_bytes.write(p, left);
        p += n;
        left -= n;
        m_audioBytes.fetch_add(n, std::memory_order_relaxed);
        if (n > 0)
            m_token.notify();
        if (left == 0)
            break;
        // Raised before the wait so that bytesConsumed() knows to notify. When the wait times out,
        // the loop still writes whatever room there is, even less than kResumeSpace.
        m_waitingForSpace.store(true, std::memory_order_release);
        m_token.waitFor(std::chrono::milliseconds(250), [this] {
            return m_bytes.writeAvailable() >= kResumeSpace || m_stopRequested.load(std::memory_order_acquire);
        });
        m_waitingForSpace.store(false, std::memory_order_release);
        if (stopping())
            return ErrorCancelled;
    }
    return Ok;
}

// Returning less than n makes curl break off the transfer; fetch() then reports m_fetchError
// rather than curl's own code.
std::size_t HlsSource::onHeader(char *data, std::size_t size, std::size_t count, void *selfPtr)
{
    auto *self = static_cast<HlsSource *>(selfPtr);
    const std::size_t n = size * count;
    HttpHeaders &headers = self->m_headers;
    const bool end = headers.addLine(std::string_view(data, n));
    if (headers.bytes > 64 * 1024) {
        self->m_fetchError = ErrorHeaders;
        return 0;
    }
    if (!end)
        return n;
    const HttpHeaders &done = headers;
    // Interim answers and redirects are followed by another header block, so m_status stays 0 and
    // the header deadline in fetch() still runs. A 3xx without a location is final and fails the
    // 200 test.
    if ((done.status >= 100 && done.status < 200) || (done.status >= 300 && done.status < 400 && !done.location.empty()))
        return n;
    self->m_status = done.status;
    self->m_fetchType = done.contentType;
    self->m_lastDataNs = monotonicNs();
    if (done.status != 200) {
        self->m_fetchError = ErrorHttpStatus;
        return 0;
    }
    return n;
}

std::size_t HlsSource::onWrite(char *data, std::size_t size, std::size_t count, void *selfPtr)
{
    auto *self = static_cast<HlsSource *>(selfPtr);
    const std::size_t n = size * count;
    if (self->m_status != 200 || self->stopping())
        return 0;
    if (self->m_body->size() + n > self->m_maxBytes) {
        self->m_fetchError = ErrorFormat;
        return 0;
    }
    self->m_body->append(data, n);
    self->m_lastDataNs = monotonicNs();
    return n;
}

// Blocks until one answer is complete, failed or cancelled. body is cleared before url is used, so
// the two must not be the same string. On failure body may hold part of the answer; effectiveUrl
// is written only on success.
int HlsSource::fetch(const std::string &url, std::size_t maxBytes, std::string &body, std::string *contentType,
                     std::string *effectiveUrl)
{
    body.clear();
    m_body = &body;
    m_maxBytes = maxBytes;
    m_fetchError = Ok;
    m_status = 0;
    m_fetchType.clear();
    m_headers = HttpHeaders{};
    // Clears the options of the last request, which is why all are set again; connections kept in
    // the multi handle survive it and can be reused.
    curl_easy_reset(m_easy);
    curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(m_easy, CURLOPT_USERAGENT, "kestrune/" KESTRUNE_VERSION);
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_settings.connectTimeoutMs));
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_settings.caFile.empty())
        curl_easy_setopt(m_easy, CURLOPT_CAINFO, m_settings.caFile.c_str());
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &HlsSource::onHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &HlsSource::onWrite);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK)
        return ErrorMemory;

    const std::int64_t start = monotonicNs();
    // Covers connecting, redirects and the wait for the final headers: 10000 and 15000 ms give 25
    // s in all.
    const std::int64_t headerDeadline = start + (std::int64_t(m_settings.connectTimeoutMs) + m_settings.readTimeoutMs) * 1'000'000;
    const std::int64_t readTimeoutNs = std::int64_t(m_settings.readTimeoutMs) * 1'000'000;
    int result = Ok;
    bool done = false;
    while (!done) {
        if (stopping()) {
            result = ErrorCancelled;
            break;
        }
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            done = true;
            // A callback's own error comes first, since curl sees its refusal only as a write
            // failure.
            if (m_fetchError != Ok)
                result = m_fetchError;
            else if (msg->data.result != CURLE_OK)
                result = errorForCurl(msg->data.result);
            else if (m_status != 200)
                result = ErrorNetwork;
        }
        if (done)
            break;
        const std::int64_t now = monotonicNs();
        // Before the final headers the fixed deadline counts; after them, only the silence since
        // the last data, so a long but steady transfer is not cut off.
        if ((m_status == 0 && now > headerDeadline) || (m_status != 0 && now - m_lastDataNs > readTimeoutNs)) {
            result = ErrorTimeout;
            break;
        }
        curl_multi_poll(m_multi, nullptr, 0, 250, nullptr);
    }
    if (result == Ok && effectiveUrl) {
        char *effective = nullptr;
        curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
        *effectiveUrl = effective ? effective : url;
    }
    // Done for timeouts and cancels too: the easy handle must leave the multi before the next
    // fetch() can add it again.
    curl_multi_remove_handle(m_multi, m_easy);
    if (contentType)
        *contentType = m_fetchType;
    m_body = nullptr;
    return result;
}

} // namespace audio
