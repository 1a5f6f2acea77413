#include "audio/common/thread_name.h"
#include "audio/transport/http_source.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "audio/common/clock.h"
#include "audio/errors.h"

namespace audio {

namespace {

constexpr std::size_t kResumeSpace = 64 * 1024; // unpause once this much of the ring is free
constexpr int kPollMs = 250; // the longest poll: time-outs are looked at this often

int errorForCurl(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return Ok;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return ErrorUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return ErrorConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorTimeout;
    case CURLE_TOO_MANY_REDIRECTS:
        return ErrorRedirects;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return ErrorTls;
    case CURLE_OUT_OF_MEMORY:
        return ErrorMemory;
    default:
        return ErrorNetwork;
    }
}

} // namespace

HttpSource::HttpSource(Settings settings, CancelToken &token, SpscRing<std::uint8_t> &bytes, IcyDemux::MetaSink meta,
                       IcyDemux::AudioSink tap)
    : m_settings(std::move(settings))
    , m_token(token)
    , m_bytes(bytes)
    , m_metaSink(std::move(meta))
    , m_tap(std::move(tap))
{
}

HttpSource::~HttpSource()
{
    join();
}

void HttpSource::start()
{
    m_thread = std::thread([this] {
        // The stream's one thread: the transfer, and the decoder once it is handed over.
        setThreadName("audio-stream");
        run();
    });
}

void HttpSource::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void HttpSource::stop()
{
    m_stopRequested.store(true, std::memory_order_release);
    m_token.wakeNetwork();
}

void HttpSource::bytesConsumed()
{
    // A consumer on this thread needs no wake-up: step() looks at the room before each poll.
    if (std::this_thread::get_id() == m_threadId.load(std::memory_order_acquire))
        return;
    if (m_pausedFlag.load(std::memory_order_acquire) && m_bytes.writeAvailable() >= kResumeSpace)
        m_token.wakeNetwork();
}

bool HttpSource::hostConsumer(std::function<void()> body)
{
    {
        std::lock_guard lock(m_consumerLock);
        if (m_consumerClosed)
            return false;
        m_consumer = std::move(body);
    }
    m_token.wakeNetwork(); // the loop takes it at its next turn
    return true;
}

std::function<void()> HttpSource::takeConsumer(bool last)
{
    std::lock_guard lock(m_consumerLock);
    if (last)
        m_consumerClosed = true;
    return std::move(m_consumer);
}

void HttpSource::drive(std::chrono::milliseconds timeout, const std::function<bool()> &pred)
{
    const std::int64_t deadlineNs = monotonicNs() + std::int64_t(timeout.count()) * 1'000'000;
    while (!m_token.cancelled() && !pred()) {
        const std::int64_t leftMs = (deadlineNs - monotonicNs()) / 1'000'000;
        if (leftMs <= 0)
            return;
        if (m_transferOver) {
            m_token.waitFor(std::chrono::milliseconds(leftMs), pred);
            return;
        }
        step(int(std::min<std::int64_t>(leftMs, kPollMs)), pred);
    }
}

bool HttpSource::setUp()
{
    m_easy = curl_easy_init();
    m_multi = curl_multi_init();
    if (!m_easy || !m_multi)
        return false;
    // "ICY 200 OK" is answered by SHOUTcast-style servers; curl refuses it unless told it is
    // an alias of "HTTP/1.0 200 OK".
    static struct curl_slist aliases { const_cast<char *>("ICY 200 OK"), nullptr };
    m_requestHeaders = curl_slist_append(nullptr, "Icy-MetaData: 1");
    if (!m_requestHeaders)
        return false;

    curl_easy_setopt(m_easy, CURLOPT_URL, m_settings.url.c_str());
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(m_easy, CURLOPT_HTTP200ALIASES, &aliases);
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_requestHeaders);
    curl_easy_setopt(m_easy, CURLOPT_USERAGENT, "kestrune/" KESTRUNE_VERSION);
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_settings.connectTimeoutMs));
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_settings.caFile.empty())
        curl_easy_setopt(m_easy, CURLOPT_CAINFO, m_settings.caFile.c_str());
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &HttpSource::onHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &HttpSource::onWrite);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_BUFFERSIZE, 16384L);
    curl_easy_setopt(m_easy, CURLOPT_TCP_NODELAY, 1L);
    return curl_multi_add_handle(m_multi, m_easy) == CURLM_OK;
}

void HttpSource::run()
{
    m_threadId.store(std::this_thread::get_id(), std::memory_order_release);
    const std::int64_t startNs = monotonicNs();
    m_headerDeadlineNs = startNs + (std::int64_t(m_settings.connectTimeoutMs) + m_settings.readTimeoutMs) * 1'000'000;
    m_readTimeoutNs = std::int64_t(m_settings.readTimeoutMs) * 1'000'000;
    if (!setUp())
        endTransfer(ErrorMemory);
    else
        m_token.setWaker([multi = m_multi] { curl_multi_wakeup(multi); });
    while (!m_transferOver) {
        if (headersReady()) {
            if (std::function<void()> body = takeConsumer(false)) {
                body(); // moves the transfer on while it waits; returns once it has finished
                break;
            }
        }
        step(kPollMs);
    }
    // The consumer is done with the stream (it ended, failed or was cancelled): so is the transfer.
    if (!m_transferOver)
        endTransfer(ErrorCancelled);
    if (m_multi && m_easy)
        curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_multi)
        curl_multi_cleanup(m_multi);
    curl_slist_free_all(m_requestHeaders);
    m_easy = nullptr;
    m_multi = nullptr;
    m_requestHeaders = nullptr;
    // One handed over after the transfer ended still runs: it reads what the ring holds.
    if (std::function<void()> body = takeConsumer(true))
        body();
}

void HttpSource::step(int pollMs, const std::function<bool()> &done)
{
    if (m_token.cancelled() || m_stopRequested.load(std::memory_order_acquire)) {
        endTransfer(ErrorCancelled);
        return;
    }
    if (m_paused && m_bytes.writeAvailable() >= kResumeSpace) {
        m_paused = false;
        m_pausedFlag.store(false, std::memory_order_release);
        m_lastDataNs = monotonicNs();
        curl_easy_pause(m_easy, CURLPAUSE_CONT); // may deliver held data at once
    }
    int running = 0;
    curl_multi_perform(m_multi, &running);
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        const CURLcode code = msg->data.result;
        int result = Ok;
        if (code == CURLE_OK && m_ownError == Ok && m_sniffing)
            endSniffing(); // a short body: all of it was looked at
        if (code == CURLE_OK && m_ownError == Ok && m_playlistKind != PlaylistKind::None) {
            char *effective = nullptr;
            curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
            m_playlistUrl = effective ? effective : m_settings.url;
            m_isPlaylist = true;
            result = Ok;
        } else if (m_ownError != Ok)
            result = m_ownError;
        else if (code == CURLE_OK && !headersReady())
            result = ErrorNetwork; // closed before the headers ended
        else
            result = errorForCurl(code);
        endTransfer(result);
        return;
    }
    if (m_ownError != Ok) { // set by a callback that did not abort the transfer
        endTransfer(m_ownError);
        return;
    }
    const std::int64_t now = monotonicNs();
    if (!headersReady() && now > m_headerDeadlineNs) {
        endTransfer(ErrorTimeout);
        return;
    }
    if (headersReady() && !m_paused && now - m_lastDataNs > m_readTimeoutNs) {
        endTransfer(ErrorTimeout);
        return;
    }
    // What the perform delivered may be what the consumer waits for: a burst that came whole
    // is decoded now, not after the server's next packet (or the poll's time-out).
    if (done && done())
        return;
    curl_multi_poll(m_multi, nullptr, 0, pollMs, nullptr);
}

void HttpSource::endTransfer(int error)
{
    m_transferOver = true;
    m_token.setWaker({});
    finish(error);
}

void HttpSource::finish(int error)
{
    m_error.store(error, std::memory_order_release);
    m_ended.store(true, std::memory_order_release);
    m_token.notify();
}

std::size_t HttpSource::onHeader(char *data, std::size_t size, std::size_t count, void *selfPtr)
{
    auto *self = static_cast<HttpSource *>(selfPtr);
    const std::size_t n = size * count;
    HttpHeaders &h = self->m_collecting;
    const bool end = h.addLine(std::string_view(data, n));
    if (h.bytes > kMaxHeaderBytes) {
        self->m_ownError = ErrorHeaders;
        return 0;
    }
    if (!end)
        return n;
    // The blank line: decide whether this answer is the stream or a step on the way.
    if (h.status >= 100 && h.status < 200)
        return n; // an interim answer; the real one follows
    if (h.status >= 300 && h.status < 400 && !h.location.empty())
        return n; // curl follows it (or fails with too many redirects)
    if (h.status != 200) {
        self->m_ownError = ErrorHttpStatus;
        self->m_headers = h; // so the status can be reported
        return 0;
    }
    std::uint32_t interval = 0;
    if (h.hasMetaInt) {
        const auto parsed = parseMetaInterval(h.metaIntRaw);
        if (!parsed) {
            self->m_ownError = ErrorHeaders;
            return 0;
        }
        interval = *parsed;
    }
    self->m_metaInterval = interval;
    self->m_headers = h;
    self->m_lastDataNs = monotonicNs();
    // A stream with ICY metadata is audio whatever its type says.
    if (interval == 0) {
        self->m_playlistKind = playlistKindForContentType(h.contentType);
        if (self->m_playlistKind != PlaylistKind::None)
            return n;
        self->m_sniffing = mayBePlaylistByContent(h.contentType);
    }
    self->m_demux = std::make_unique<IcyDemux>(
        interval,
        [self](const std::uint8_t *p, std::size_t len) {
            // onWrite made sure the whole chunk fits.
            self->m_bytes.write(p, len);
            if (self->m_tap)
                self->m_tap(p, len);
        },
        self->m_metaSink);
    if (!self->m_sniffing)
        self->publishHeaders();
    return n;
}

void HttpSource::publishHeaders()
{
    m_headersNs.store(monotonicNs(), std::memory_order_release);
    m_headersReady.store(true, std::memory_order_release);
    m_token.notify();
}

void HttpSource::endSniffing()
{
    m_sniffing = false;
    const PlaylistKind kind = sniffPlaylist(m_sniffed);
    if (kind != PlaylistKind::None && m_sniffed.size() <= kMaxPlaylistBytes) {
        m_playlistKind = kind;
        m_playlistBody = std::move(m_sniffed);
        m_sniffed = std::string();
        return;
    }
    // A stream after all: its first bytes go to the ring as if they had just arrived (the ring
    // is empty and far larger than what was held back).
    publishHeaders();
    m_demux->feed(reinterpret_cast<const std::uint8_t *>(m_sniffed.data()), m_sniffed.size());
    m_audioBytes.store(m_demux->audioBytes(), std::memory_order_relaxed);
    m_sniffed = std::string();
}

std::size_t HttpSource::onWrite(char *data, std::size_t size, std::size_t count, void *selfPtr)
{
    auto *self = static_cast<HttpSource *>(selfPtr);
    const std::size_t n = size * count;
    if (self->m_playlistKind != PlaylistKind::None && !self->m_token.cancelled()) {
        // A playlist document: kept whole, within its bound, for the stream to read.
        if (self->m_playlistBody.size() + n > kMaxPlaylistBytes) {
            self->m_ownError = ErrorFormat;
            return 0;
        }
        self->m_playlistBody.append(data, n);
        self->m_lastDataNs = monotonicNs();
        return n;
    }
    if (self->m_sniffing && !self->m_token.cancelled()) {
        self->m_sniffed.append(data, n);
        self->m_lastDataNs = monotonicNs();
        if (self->m_sniffed.size() >= kSniffBytes)
            self->endSniffing();
        self->m_token.notify();
        return n;
    }
    if (!self->m_demux) {
        // Body of an answer we did not accept (redirect bodies are not delivered here).
        if (self->m_ownError == Ok)
            self->m_ownError = ErrorHttpStatus;
        return 0;
    }
    if (self->m_token.cancelled())
        return 0;
    // The demuxed audio is never longer than the chunk, so this guarantees the ring takes it.
    if (self->m_bytes.writeAvailable() < n) {
        self->m_paused = true;
        self->m_pausedFlag.store(true, std::memory_order_release);
        return CURL_WRITEFUNC_PAUSE;
    }
    self->m_demux->feed(reinterpret_cast<const std::uint8_t *>(data), n);
    self->m_audioBytes.store(self->m_demux->audioBytes(), std::memory_order_relaxed);
    self->m_lastDataNs = monotonicNs();
    self->m_token.notify();
    return n;
}

} // namespace audio
