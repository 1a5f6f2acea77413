/*
 * Serves scripted HTTP or ICY radio answers on the loopback address, plain or over TLS, so that
 * tests can provoke delays, stalls, drops and metadata. start() binds the port and runs
 * acceptLoop() in its own thread, which gives each accepted client a thread in serve(); that reads
 * the request, finds the route and plays out the answer its IcyRoute describes. m_lock guards the
 * routes, client descriptors and thread list, while m_stopping and m_stopCv let waiting threads
 * end early. Call enableTls() before start(), because client threads read the context without the
 * lock.
 */
#include "icy_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// One client: plain socket or TLS on top of it.
struct IcyServer::Connection {
    // Closed by serve(), not by this struct, which has no destructor.
    int fd = -1;
    SSL *ssl = nullptr;

    // Loops because a write may take only part of the data. False means the client is gone or the
    // connection failed, and the serve() loops end on it.
    bool send(const void *data, std::size_t size)
    {
        const char *p = static_cast<const char *>(data);
        while (size > 0) {
            long n = 0;
            if (ssl) {
                n = SSL_write(ssl, p, int(size));
            } else {
                n = ::send(fd, p, size, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
            }
            if (n <= 0)
                return false;
            p += n;
            size -= std::size_t(n);
        }
        return true;
    }
    bool send(const std::string &s) { return send(s.data(), s.size()); }

    // Returns the bytes read, 0 when the client has closed its side, or a negative value on error.
    long receive(char *buffer, std::size_t size)
    {
        if (ssl)
            return SSL_read(ssl, buffer, int(size));
        for (;;) {
            const long n = ::recv(fd, buffer, size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }
};

IcyServer::IcyServer() = default;

IcyServer::~IcyServer()
{
    // Joins the client threads first, since their SSL objects are created from the context freed
    // below.
    stop();
    if (m_sslContext)
        SSL_CTX_free(static_cast<SSL_CTX *>(m_sslContext));
}

void IcyServer::setRoute(const std::string &path, IcyRoute route)
{
    std::lock_guard lock(m_lock);
    // The route is replaced as a whole, never edited in place: a client being served keeps its own
    // shared_ptr to the old one, and the next request sees the new one.
    m_routes[path] = std::make_shared<const IcyRoute>(std::move(route));
}

// The new context is complete before the old one is released, so a bad certificate or key file
// returns false and leaves the earlier setting in force.
bool IcyServer::enableTls(const std::string &certFile, const std::string &keyFile)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return false;
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(ctx);
        return false;
    }
    if (m_sslContext)
        SSL_CTX_free(static_cast<SSL_CTX *>(m_sslContext));
    m_sslContext = ctx;
    return true;
}

bool IcyServer::start(int port)
{
    // SSL_write on a connection the client dropped raises SIGPIPE; the server handles the
    // error return instead.
    std::signal(SIGPIPE, SIG_IGN);
    m_stopping.store(false);
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    int one = 1;
    // Allows a fixed port to be bound again while old connections on it are still in TIME_WAIT.
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(port));
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 64) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    // With port 0 the kernel picks a free port, so the real number has to be read back for url().
    getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// The order matters. The flag is set and the clients are shut down under the lock, which wakes
// threads blocked in a read or write; the accept thread is joined next, so that no client thread
// can be added after the list is taken. A call while not listening returns at once.
void IcyServer::stop()
{
    if (m_listenFd < 0)
        return;
    {
        std::lock_guard lock(m_lock);
        m_stopping.store(true);
        for (int fd : m_clientFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_stopCv.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_lock);
        // The threads are moved out and joined without the lock, because each one takes m_lock in
        // its finish step and would deadlock against a join that held it.
        threads.swap(m_threads);
    }
    for (auto &t : threads)
        t.join();
}

std::string IcyServer::url(const std::string &path) const
{
    return std::string(m_sslContext ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

// Returns true after the full wait and false as soon as the server is stopping. The lock is
// released during the wait, so other clients go on.
bool IcyServer::sleepMs(int ms)
{
    std::unique_lock lock(m_lock);
    return !m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

void IcyServer::acceptLoop()
{
    while (!m_stopping.load()) {
        pollfd p{m_listenFd, POLLIN, 0};
        // The 50 ms limit lets the loop notice m_stopping even when no client connects.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++m_accepted;
        ++m_open;
        std::lock_guard lock(m_lock);
        // Checked again under the lock: stop() may already have gone through m_clientFds, and a
        // client added after that would not be shut down, leaving its thread to block the join.
        if (m_stopping.load()) {
            ::close(fd);
            --m_open;
            break;
        }
        // The descriptor is listed before its thread starts, and the thread needs the same lock to
        // remove it, so the removal cannot come first.
        m_clientFds.push_back(fd);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

void IcyServer::serve(int fd)
{
    Connection c;
    c.fd = fd;
    // The exit paths of serve() run this once each. Removing the descriptor and closing it under
    // one lock keeps stop() from shutting down a number the system has since given to another
    // socket.
    auto finish = [&] {
        if (c.ssl) {
            SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
        }
        std::lock_guard lock(m_lock);
        m_clientFds.erase(std::remove(m_clientFds.begin(), m_clientFds.end(), fd), m_clientFds.end());
        ::close(fd);
        --m_open;
    };
    if (m_sslContext) {
        c.ssl = SSL_new(static_cast<SSL_CTX *>(m_sslContext));
        SSL_set_fd(c.ssl, fd);
        if (SSL_accept(c.ssl) != 1) {
            ERR_clear_error();
            finish();
            return;
        }
    }

    // The request, up to its blank line.
    std::string request;
    char buffer[4096];
    // The size limit ends the loop for a client that sends no blank line; what has arrived by then
    // is parsed as it is.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        const long n = c.receive(buffer, sizeof buffer);
        if (n <= 0) {
            finish();
            return;
        }
        request.append(buffer, std::size_t(n));
    }
    std::string path;
    {
        // Takes the text between the first two spaces and drops the query: "GET /a.mp3?x=1
        // HTTP/1.0" gives "/a.mp3". A request without two spaces leaves the path empty.
        const auto a = request.find(' ');
        const auto b = request.find(' ', a + 1);
        if (a != std::string::npos && b != std::string::npos)
            path = request.substr(a + 1, b - a - 1);
        path = path.substr(0, path.find('?'));
    }
    // Header names are case-insensitive, so the whole request is lowered before the search. The
    // match expects exactly one space after the colon.
    const bool wantsMeta = lower(request).find("\r\nicy-metadata: 1") != std::string::npos;
    std::shared_ptr<const IcyRoute> route;
    {
        std::lock_guard lock(m_lock);
        auto it = m_routes.find(path);
        if (it != m_routes.end())
            route = it->second;
    }
    if (!route) {
        c.send("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html><body>not found</body></html>");
        finish();
        return;
    }
    const IcyRoute &r = *route;
    if (r.neverAnswer) {
        // Keep the connection open and silent until the client leaves or the server stops.
        while (!m_stopping.load()) {
            // Whatever the client sends is read and dropped; a result of 0 or less means it has
            // left.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && (c.receive(buffer, sizeof buffer) <= 0))
                break;
        }
        finish();
        return;
    }
    // A raw answer replaces status line, headers and body alike, and the connection closes after
    // it.
    if (!r.rawAnswer.empty()) {
        c.send(r.rawAnswer);
        finish();
        return;
    }

    // Lines are kept apart so that headerLineDelayMs can apply to each one, the closing blank line
    // included: 4 lines at 100 ms take 400 ms. extraHeaders goes out as it stands and must bring
    // its own line ends.
    std::vector<std::string> lines;
    if (r.status == 200 && r.icyStatusLine)
        lines.push_back("ICY 200 OK\r\n");
    else
        lines.push_back("HTTP/1.0 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n");
    if (!r.contentType.empty())
        lines.push_back("Content-Type: " + r.contentType + "\r\n");
    if (!r.location.empty())
        lines.push_back("Location: " + r.location + "\r\n");
    // The icy-metaint header and the blocks in the body hang on this one flag, since a client that
    // was not told the interval would take metadata for audio.
    const bool sendMeta = wantsMeta && r.metaInterval > 0;
    if (sendMeta)
        lines.push_back("icy-metaint: " + std::to_string(r.metaInterval) + "\r\n");
    lines.push_back("icy-name: Kestrune Test Radio\r\n");
    if (!r.extraHeaders.empty())
        lines.push_back(r.extraHeaders);
    lines.push_back("\r\n");
    for (const auto &line : lines) {
        if (r.headerLineDelayMs > 0 && !sleepMs(r.headerLineDelayMs)) {
            finish();
            return;
        }
        if (r.headerByteDelayMs > 0) {
            // A trickle: never silent for long, never done.
            for (char byte : line) {
                if (!sleepMs(r.headerByteDelayMs) || !c.send(std::string(1, byte))) {
                    finish();
                    return;
                }
            }
            continue;
        }
        if (!c.send(line)) {
            finish();
            return;
        }
    }
    if (r.status != 200) {
        c.send("<html><body>" + std::to_string(r.status) + "</body></html>");
        finish();
        return;
    }

    // The body: burst, then paced; metadata at every interval boundary.
    std::uint64_t pos = r.body.empty() ? 0 : r.startOffset % r.body.size();
    // Metadata bytes are not counted, so closeAfterBytes, pauseAtByte and the metaAt keys are
    // positions in the audio this client has received, whatever startOffset was.
    std::uint64_t sent = 0;          // audio bytes
    std::uint64_t paceBaseBytes = 0; // pacing restarts after a pause
    bool paused = false;
    auto paceBase = std::chrono::steady_clock::now();
    while (!m_stopping.load() && !r.body.empty()) {
        // A negative value turns this off; 0 closes right after the headers.
        if (r.closeAfterBytes >= 0 && sent >= std::uint64_t(r.closeAfterBytes))
            break;
        if (r.pauseMs > 0 && !paused && sent >= r.pauseAtByte) {
            paused = true;
            if (!sleepMs(r.pauseMs))
                break;
            // Without a new base, the time spent in the pause would count as allowance and the
            // client would get it all in one burst afterwards.
            paceBase = std::chrono::steady_clock::now();
            paceBaseBytes = sent;
        }
        if (pos >= r.body.size()) {
            if (!r.loop)
                break;
            pos = 0;
        }
        // The limits below cut the chunk so that it ends exactly on the next boundary and never
        // crosses it. With an interval of 8000 and 6000 bytes sent, the chunk is 2000, which the
        // remainder test after the send relies on.
        std::uint64_t chunk = std::min<std::uint64_t>(4096, r.body.size() - pos);
        if (sendMeta)
            chunk = std::min<std::uint64_t>(chunk, r.metaInterval - sent % r.metaInterval);
        if (r.closeAfterBytes >= 0)
            chunk = std::min<std::uint64_t>(chunk, std::uint64_t(r.closeAfterBytes) - sent);
        if (r.pauseMs > 0 && !paused && r.pauseAtByte > sent)
            chunk = std::min<std::uint64_t>(chunk, r.pauseAtByte - sent);
        if (r.bytesPerSecond > 0 && sent >= r.burstBytes) {
            // Bytes allowed so far: after the burst, bytesPerSecond from the pacing base.
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - paceBase).count();
            const std::uint64_t base = paceBaseBytes > 0 ? paceBaseBytes : r.burstBytes;
            // With a burst of 65536 bytes and 16000 bytes per second, 0.5 s allows 65536 + 8000 =
            // 73536 bytes in total.
            const std::uint64_t allowed = base + std::uint64_t(elapsed * r.bytesPerSecond);
            if (sent >= allowed) {
                // Waits at least 1 ms so that a zero interval does not spin, then goes back to the
                // top, where the stop flag and the allowance are looked at again.
                if (!sleepMs(std::max(1, r.paceIntervalMs)))
                    break;
                continue;
            }
            chunk = std::min<std::uint64_t>(chunk, allowed - sent);
        }
        if (!c.send(r.body.data() + pos, std::size_t(chunk)))
            break;
        pos += chunk;
        sent += chunk;
        if (sendMeta && sent % r.metaInterval == 0) {
            std::string block;
            if (auto it = r.metaAt.find(sent); it != r.metaAt.end())
                block = it->second;
            else
                block = r.metaEveryInterval;
            // An ICY block starts with a length byte that counts units of 16 bytes, padded with
            // NULs: 20 bytes of text give 2 units, 32 bytes plus the length byte. Text beyond 255
            // * 16 = 4080 bytes is cut, and an empty block is sent as a single zero byte, meaning
            // no change.
            const std::size_t blocks = std::min<std::size_t>((block.size() + 15) / 16, 255);
            block.resize(blocks * 16, '\0');
            std::string framed(1, char(blocks));
            framed += block;
            if (!c.send(framed))
                break;
        }
    }
    finish();
}

} // namespace testsupport
