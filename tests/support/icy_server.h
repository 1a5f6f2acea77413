#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// What the ICY test server does for one path. Integration tests describe a case as data
// (what the server sends) and check what the client does.
struct IcyRoute {
    // The answer.
    int status = 200;
    bool icyStatusLine = true;          // "ICY 200 OK" instead of "HTTP/1.0 200 OK"
    std::string contentType = "audio/mpeg";
    std::string location;               // sent as Location (redirects)
    std::string extraHeaders;           // raw header lines, each ending in \r\n
    int headerLineDelayMs = 0;          // slow headers: pause before each header line
    int headerByteDelayMs = 0;          // slower still: pause before each byte of the headers
    bool neverAnswer = false;           // read the request, then say nothing until stopped
    std::string rawAnswer;              // when set: sent as-is instead of an answer, then close

    // The body: `body` from byte `startOffset` (a join mid-frame), looped when `loop`.
    std::string body;
    std::uint64_t startOffset = 0;
    bool loop = true;
    std::size_t burstBytes = 65536;     // sent at once, like icecast's burst
    int bytesPerSecond = 16000;         // then this pace (128 kbit/s); 0 = as fast as possible
    int paceIntervalMs = 20;            // paced data goes out in lumps this far apart (jitter)
    std::int64_t closeAfterBytes = -1;  // close after this many audio bytes
    std::uint64_t pauseAtByte = 0;      // after this many audio bytes ...
    int pauseMs = 0;                    // ... send nothing for this long

    // ICY metadata, sent when the client asked with Icy-MetaData: 1.
    std::uint32_t metaInterval = 0;     // 0: no icy-metaint header, no blocks
    // Blocks by audio byte offset (each a multiple of metaInterval). A block's bytes are sent
    // as given, padded with zeros to a multiple of 16 (at most 4080); other boundaries carry
    // a zero length byte.
    std::map<std::uint64_t, std::string> metaAt;
    std::string metaEveryInterval;      // if set, sent at every boundary without a metaAt block
};

// A small HTTP/ICY server on 127.0.0.1 with raw sockets, so a test can send exactly the bytes
// a case needs: ICY framing, pauses, early closes, garbage, slow headers. Optional TLS
// (OpenSSL) with a certificate the test makes. One thread accepts; each connection gets its
// own thread. stop() (and the destructor) closes everything and joins all threads.
class IcyServer {
public:
    IcyServer();
    ~IcyServer();
    IcyServer(const IcyServer &) = delete;
    IcyServer &operator=(const IcyServer &) = delete;

    void setRoute(const std::string &path, IcyRoute route);
    // Serves TLS from the next start(); cert and key are PEM files.
    bool enableTls(const std::string &certFile, const std::string &keyFile);

    // Listens on 127.0.0.1 at a free port (port 0) or the given one.
    bool start(int port = 0);
    void stop();

    int port() const { return m_port; }
    std::string url(const std::string &path) const;

    // Connections accepted so far, and those that are still open.
    int connectionsAccepted() const { return m_accepted.load(); }
    int connectionsOpen() const { return m_open.load(); }

private:
    struct Connection;
    void acceptLoop();
    void serve(int fd);
    bool sleepMs(int ms); // false when stopping

    mutable std::mutex m_lock; // guards m_routes, m_threads
    std::map<std::string, std::shared_ptr<const IcyRoute>> m_routes;
    std::vector<std::thread> m_threads;
    std::vector<int> m_clientFds;
    std::condition_variable m_stopCv;
    std::atomic<bool> m_stopping{false};
    int m_listenFd = -1;
    int m_port = 0;
    std::thread m_acceptThread;
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_open{0};
    void *m_sslContext = nullptr; // SSL_CTX
};

} // namespace testsupport
