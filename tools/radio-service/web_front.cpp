/*
 * Serves several loopback web hosts from one process, with an httplib server and a listening
 * thread for each role. handle() takes a request through logging, override lookup, routing to the
 * role's host method and the override's changes, then passes the Reply to httplib, by way of
 * servePadded() for sized or endless bodies. The host methods are const and just build Replies.
 * bind() must succeed before start(), which also supplies the ArtStore that picture() reads.
 * stop() sets m_stopping under m_stopMutex, which wakes delayed answers and ends padded ones; the
 * destructor then joins the threads.
 */
#include "web_front.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "broadcast.h"
#include "catalogue.h"
#include "overrides.h"
#include "request_log.h"
#include "text_util.h"

namespace radio {

namespace {

const char *const kJson = "application/json; charset=utf-8";
const char *const kHtml = "text/html; charset=utf-8";
const char *const kText = "text/plain; charset=utf-8";
// Marks an answer that must go out without Content-Type; httplib would add "text/plain".
const char *const kNoContentTypeMark = "X-Kestrune-No-Content-Type";

Reply text(int status, std::string body)
{
    return Reply {status, kText, std::move(body), {}};
}

Reply notFound()
{
    return text(404, "Not Found\n");
}

Reply document(const char *contentType, std::string body)
{
    return Reply {200, contentType, std::move(body), {}};
}

// HEAD counts as a read because httplib passes it to the GET handlers and leaves the body out of
// the answer itself.
bool isRead(const httplib::Request &req)
{
    return req.method == "GET" || req.method == "HEAD";
}

// HTTP requires a 405 answer to name the permitted methods in Allow.
Reply methodNotAllowed(const char *allow)
{
    Reply r = text(405, "Method Not Allowed\n");
    r.headers.emplace_back("Allow", allow);
    return r;
}

bool startsWith(const std::string &s, std::string_view prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// A small positive decimal number, or -1.
int smallNumber(std::string_view s)
{
    // Four digits keep n at 9999 or below. "0" passes as 0 and "0007" as 7; an empty text or any
    // other character gives -1.
    if (s.empty() || s.size() > 4)
        return -1;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Compares without an early exit, so the answer time does not tell how much of a guess matched.
bool sameSecret(const std::string &a, const std::string &b)
{
    // A difference in length already settles the result, but the loop still runs over all of a,
    // with 0 standing in for bytes past the end of b.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return diff == 0;
}

void setLoopbackSocketOptions(int sock)
{
    // SO_REUSEADDR only: httplib's default adds SO_REUSEPORT, which would let a second
    // instance bind the same port and silently share the traffic.
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

} // namespace

// The options are set first because bind_to_port creates the socket. This just claims the port;
// accepting starts later, with listen_after_bind().
bool bindLoopback(httplib::Server &server, int port)
{
    server.set_socket_options([](socket_t sock) { setLoopbackSocketOptions(sock); });
    return server.bind_to_port("127.0.0.1", port);
}

// Probes by binding and listening with the same options as the real servers, then closes the
// socket. The answer holds for that moment only, and a failure to create a socket counts as not
// free.
bool loopbackPortIsFree(int port)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        return false;
    setLoopbackSocketOptions(sock);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(sock, 1) == 0;
    ::close(sock);
    return free;
}

WebFront::WebFront(const ServiceSettings &settings, const Hosts &hosts, const Catalogue &catalogue, Broadcast &broadcast,
                   RequestLog &log, OverrideTable &overrides)
    : m_settings(settings), m_hosts(hosts), m_catalogue(catalogue), m_broadcast(broadcast), m_log(log), m_overrides(overrides)
{
}

WebFront::~WebFront()
{
    // stop() has to come first, or the joins would wait on servers that are still listening.
    // Threads that were never started are not joinable and are skipped.
    stop();
    for (std::thread &t : m_threads)
        if (t.joinable())
            t.join();
}

bool WebFront::bind(std::string &error)
{
    for (int i = 0; i < kHostCount; ++i) {
        // Slot i belongs to the role i places after Role::Player, so the hosts' roles must follow
        // one another without gaps.
        const Role role = static_cast<Role>(i + static_cast<int>(Role::Player));
        auto server = std::make_unique<httplib::Server>();
        // Idle keep-alive connections hold a pool thread each; a browser engine and the
        // player together open a dozen, and delayed answers hold more.
        server->new_task_queue = [] { return new httplib::ThreadPool(32); };
        server->set_keep_alive_timeout(5);
        server->set_read_timeout(10);
        server->set_payload_max_length(1 << 20);
        auto handler = [this, role](const httplib::Request &req, httplib::Response &res) { handle(role, req, res); };
        // The pattern matches any path, so unknown paths and wrong methods also reach handle(),
        // where they are logged and can be overridden.
        server->Get(".*", handler);
        server->Post(".*", handler);
        server->Put(".*", handler);
        server->Delete(".*", handler);
        server->Options(".*", handler);
        server->Patch(".*", handler);
        // Runs after httplib has filled in its default headers, right before they are sent.
        server->set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
            // The mark is internal: handle() and servePadded() set it, and it is erased here
            // together with the Content-Type, so neither reaches the client.
            if (res.has_header(kNoContentTypeMark)) {
                res.headers.erase(kNoContentTypeMark);
                res.headers.erase("Content-Type");
            }
        });
        const int port = m_settings.port(role);
        if (!bindLoopback(*server, port)) {
            error = std::string("cannot listen on 127.0.0.1:") + std::to_string(port) + " (" + roleName(role) + " host)";
            return false;
        }
        // Stored only once its port is bound. After a failure the later slots stay empty, which
        // stop() checks for and start() does not.
        m_servers[i] = std::move(server);
    }
    return true;
}

void WebFront::start(ArtStore *art)
{
    // Must be set before the threads start, since a request may reach picture() at once.
    m_art = art;
    for (int i = 0; i < kHostCount; ++i) {
        httplib::Server *server = m_servers[i].get();
        m_threads[i] = std::thread([server] { server->listen_after_bind(); });
    }
    // Returns only when each server is running, so callers can send requests straight away.
    for (const auto &server : m_servers)
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void WebFront::stop()
{
    {
        std::lock_guard lock(m_stopMutex);
        // Changed under the mutex so that waitDelay() cannot miss the wake-up between testing the
        // flag and going to sleep. The flag is not cleared again.
        m_stopping = true;
    }
    m_stopWake.notify_all();
    for (const auto &server : m_servers)
        if (server)
            server->stop();
}

// Returns early when stop() is called, and at once if that has already happened, so a long delay
// does not hold up shutdown.
void WebFront::waitDelay(int delayMs)
{
    std::unique_lock lock(m_stopMutex);
    m_stopWake.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return m_stopping; });
}

void WebFront::handle(Role role, const httplib::Request &req, httplib::Response &res)
{
    LoggedRequest entry;
    entry.role = role;
    entry.method = req.method;
    entry.path = req.path;
    entry.target = req.target;
    const size_t q = req.target.find('?');
    // Taken from the raw target, so the query is logged as sent, escapes included. Without a '?'
    // it is empty.
    entry.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    for (const auto &[name, value] : req.headers) {
        // httplib adds the peer's and our own address as pseudo headers; they were not sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        entry.headers.emplace_back(name, value);
    }
    entry.body = req.body;
    // entry is moved from here and must not be used afterwards. seq ties this record to the
    // finish() call below.
    const unsigned long long seq = m_log.begin(std::move(entry));

    const std::optional<Override> ov = m_overrides.take(role, req.method, req.path);
    // Routed even when an override exists, because an override may change just one part, such as a
    // header, and leave the rest of the normal answer.
    Reply reply = route(role, req);
    if (ov) {
        // An explicit status wins. A body alone turns a 404 into 200, while an override with just
        // headers or a delay keeps the routed status.
        if (ov->status)
            reply.status = *ov->status;
        else if (ov->body)
            reply.status = 200; // a body for a path that has no document of its own
        if (ov->replaceContentType)
            reply.contentType = ov->contentType;
        if (ov->body)
            reply.body = *ov->body;
        for (const auto &header : ov->headers)
            reply.headers.push_back(header);
        // Holds this pool thread before anything is sent, so the client sees a slow first byte.
        if (ov->delayMs > 0)
            waitDelay(ov->delayMs);
    }

    // These answers carry no body in HTTP; sending one would break the connection's framing.
    if (reply.status == 204 || reply.status == 304 || reply.status < 200)
        reply.body.clear();
    res.status = reply.status;
    for (const auto &[name, value] : reply.headers)
        res.set_header(name.c_str(), value);
    // A negative sizeBytes means no size was asked for; 0 counts as a size and still goes through
    // servePadded().
    const bool padded = ov && (ov->sizeBytes >= 0 || ov->endless);
    if (padded && reply.status != 204 && reply.status != 304 && reply.status >= 200) {
        servePadded(*ov, std::move(reply.body), reply.contentType, res);
    } else if (reply.contentType) {
        res.set_content(reply.body, reply.contentType->c_str());
    } else {
        // Without a content type the body is set directly, as set_content() would need one. The
        // mark makes the post-routing handler drop the type httplib adds.
        res.body = reply.body;
        res.set_header(kNoContentTypeMark, "1");
    }
    // httplib sends the answer after this handler returns, so the record is finished before the
    // body goes out.
    m_log.finish(seq, reply.status, ov.has_value());
    std::fprintf(stderr, "%s %s %s -> %d%s\n", roleName(role), req.method.c_str(), req.path.c_str(), reply.status,
                 ov ? " (override)" : "");
}

void WebFront::servePadded(const Override &ov, std::string head, const std::optional<std::string> &contentType,
                           httplib::Response &res)
{
    if (!contentType)
        res.set_header(kNoContentTypeMark, "1");
    // httplib needs some type here; when the reply has none, the mark set above gets this one
    // removed again.
    const char *type = contentType ? contentType->c_str() : "application/octet-stream";
    // Held through shared pointers because httplib calls the provider after this function has
    // returned and copies the callable; the copies share one head and one filler block.
    auto prefix = std::make_shared<const std::string>(std::move(head));
    auto filler = std::make_shared<const std::string>(64 * 1024, ov.fill);
    // offset: bytes sent so far. Returns false (the connection ends) once the client is gone
    // or the service stops.
    auto piece = [this, prefix, filler](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
        {
            std::lock_guard lock(m_stopMutex);
            if (m_stopping)
                return false;
        }
        // First the head, then filler in blocks of up to 64 KiB. A 10-byte head with a total of
        // 100000 goes out as 10, 65536 and 34454 bytes, httplib asking again with the new offset
        // each time.
        if (offset < prefix->size())
            return sink.write(prefix->data() + offset, std::min(length, prefix->size() - offset));
        return sink.write(filler->data(), std::min(length, filler->size()));
    };
    if (ov.endless) {
        // Chunked, as no total is known. The largest size_t stands for "no limit", so the blocks
        // alone bound each write, and the answer ends only when piece returns false.
        res.set_chunked_content_provider(type, [piece](std::size_t offset, httplib::DataSink &sink) {
            return piece(offset, std::size_t(-1), sink);
        });
    } else {
        // The head is never cut: a size of 5 with a 10-byte body sends 10. The cast relies on
        // sizeBytes not being negative, which handle() has checked for answers that are not
        // endless.
        const std::size_t total = std::max<std::size_t>(std::size_t(ov.sizeBytes), prefix->size());
        res.set_content_provider(total, type, piece);
    }
}

Reply WebFront::route(Role role, const httplib::Request &req) const
{
    switch (role) {
    case Role::Player: return playerHost(req);
    case Role::Site: return siteHost(req);
    case Role::Billboard: return billboardHost(req);
    case Role::Vip: return vipHost(req);
    default: return notFound();
    }
}

Reply WebFront::picture(const std::string &key) const
{
    // Keys are request paths without the leading slash, such as "main/images/a.png". m_art is set
    // by start(), so no request may get here earlier.
    const auto picture = m_art->get(key);
    if (!picture)
        return notFound();
    Reply r {200, picture->contentType, picture->bytes, {}};
    r.headers.emplace_back("Cache-Control", "max-age=300");
    return r;
}

Reply WebFront::playerHost(const httplib::Request &req) const
{
    if (!isRead(req))
        return methodNotAllowed("GET, HEAD");
    const std::string &p = req.path;
    if (p == "/")
        return document(kHtml, indexPage("Orvane Radio · player host", {"/orvane.json", "/meta/stations.json"}));
    if (p == "/orvane.json")
        return document(kJson, configDocument(m_hosts));
    if (p == "/meta/stations.json")
        return document(kJson, stationListDocument(m_catalogue, m_hosts));
    // Must stand before the general "/meta/" test, which would look for a picture. A path for an
    // unknown station ends in 404 here and does not fall through.
    if (startsWith(p, "/meta/history/")) {
        for (const Station &s : m_catalogue.stations)
            if (p == "/meta/history/" + s.slug + "/" + s.slug + ".json")
                return document(kJson, historyDocument(m_broadcast.history(s.slug)));
        return notFound();
    }
    if (startsWith(p, "/meta/"))
        return picture(p.substr(1));
    if (startsWith(p, "/hls/"))
        return hlsFile(p.substr(5));
    if (startsWith(p, "/listen/")) {
        // /listen/<slug>.<pls|m3u|xspf>: the station's stream by way of a playlist document.
        static const std::pair<const char *, const char *> kinds[] = {
            {"pls", "audio/x-scpls"}, {"m3u", "audio/x-mpegurl"}, {"xspf", "application/xspf+xml"}};
        // The result of stationPlaylist() is dereferenced unchecked, so each kind in the table
        // above must be one it knows.
        for (const Station &s : m_catalogue.stations)
            for (const auto &[kind, type] : kinds)
                if (p == "/listen/" + s.slug + "." + kind)
                    return document(type, *stationPlaylist(kind, s, m_hosts));
        return notFound();
    }
    return notFound();
}

Reply WebFront::hlsFile(const std::string &name) const
{
    // Files the HLS station's ffmpeg writes below <state>/hls: only plain names in at most one
    // folder, so no request reaches outside it.
    int parts = 0;
    std::size_t start = 0;
    // Walks the parts between slashes. "id3/live.m3u8" has two and passes; "a/b/c.ts" fails at its
    // third. An empty name, a double slash or a closing slash gives an empty part and 404, and a
    // leading '.' rules out "..".
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part(name.data() + start, end - start);
        if (part.empty() || part.front() == '.' || part.size() > 64 || ++parts > 2)
            return notFound();
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
                return notFound();
        start = end + 1;
    }
    // The extension picks the type, and others are refused. That also keeps back the ".tmp" files
    // that exist while a playlist or segment is being written.
    const char *type = nullptr;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".m3u8") == 0)
        type = "application/vnd.apple.mpegurl";
    else if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ts") == 0)
        type = "video/mp2t";
    else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".aac") == 0)
        type = "audio/aac";
    if (!type)
        return notFound();
    std::ifstream in(m_settings.stateDir / "hls" / name, std::ios::binary);
    if (!in)
        return notFound();
    Reply r {200, type, std::string(std::istreambuf_iterator<char>(in), {}), {}};
    // The playlist is rewritten under the same name for each new segment, so a cached copy would
    // soon be out of date.
    r.headers.emplace_back("Cache-Control", "no-cache");
    return r;
}

Reply WebFront::siteHost(const httplib::Request &req) const
{
    if (!isRead(req))
        return methodNotAllowed("GET, HEAD");
    const std::string &p = req.path;
    const auto now = std::chrono::system_clock::now();
    if (p == "/" || p == "/main" || p == "/main/")
        return document(kHtml, indexPage("Orvane Radio", {"/news", "/main/feed", "/load/charts/data.xml"}));
    if (p == "/main/feed" || p == "/main/feed/")
        return document("application/rss+xml; charset=UTF-8", feedDocument(m_catalogue, m_hosts, now));
    if (p == "/load/charts/data.xml")
        return document("text/xml; charset=utf-8", chartDocument(m_catalogue, now));
    // Page 1 is dereferenced unchecked, so newsPage() must yield one whatever the catalogue holds.
    if (p == "/news" || p == "/news/")
        return document(kHtml, *newsPage(1, m_catalogue));
    if (startsWith(p, "/news/")) {
        // "/news/2" asks for page 2, while "/news/2x" passes -1 on to newsPage(). An empty result
        // becomes 404.
        const auto page = newsPage(smallNumber(std::string_view(p).substr(6)), m_catalogue);
        return page ? document(kHtml, *page) : notFound();
    }
    if (startsWith(p, "/main/post/")) {
        const auto page = postPage(smallNumber(std::string_view(p).substr(11)), m_catalogue);
        return page ? document(kHtml, *page) : notFound();
    }
    if (startsWith(p, "/main/images/") || startsWith(p, "/load/charts/images/"))
        return picture(p.substr(1));
    return notFound();
}

Reply WebFront::billboardHost(const httplib::Request &req) const
{
    if (!isRead(req))
        return methodNotAllowed("GET, HEAD");
    const std::string &p = req.path;
    if (p == "/")
        return document(kHtml, indexPage("Orvane Radio · billboard host", {"/billboard/default.png"}));
    if (!startsWith(p, "/billboard/"))
        return notFound();
    // The player joins "/billboard/" and "/uploads/name" into a double slash; like most
    // web servers, runs of slashes name the same file.
    std::string key = "billboard";
    bool slash = false;
    // A slash is written only when another character follows, so runs shrink to one and closing
    // slashes vanish: "/billboard//uploads/a.png" gives "billboard/uploads/a.png". Starting at 10
    // keeps the prefix's own slash in the walk.
    for (char c : std::string_view(p).substr(10)) {
        if (c == '/') {
            slash = true;
            continue;
        }
        if (slash)
            key += '/';
        slash = false;
        key += c;
    }
    return picture(key);
}

Reply WebFront::vipHost(const httplib::Request &req) const
{
    const std::string &p = req.path;
    // Other methods on "/" fall through to the path test below and get 404, not 405.
    if (p == "/" && isRead(req))
        return document(kHtml, indexPage("Orvane VIP", {}));
    if (p != "/orvane/setup/check.php")
        return notFound();
    if (req.method != "POST")
        return methodNotAllowed("POST");
    // Media types ignore case, so the value is lower-cased first. Testing the prefix alone lets a
    // parameter such as "; charset=utf-8" follow.
    std::string type = req.get_header_value("Content-Type");
    for (char &c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!startsWith(type, "application/x-www-form-urlencoded"))
        return Reply {400, kJson, nlohmann::json {{"valid", false}, {"user", "Expected a form"}}.dump(), {}};

    const auto form = parseForm(req.body);
    const auto user = form.find("user");
    const auto pass = form.find("pass");
    // A missing field counts as a mismatch. Wrong credentials still answer 200, so a client must
    // read "valid" and not the status.
    const bool valid = user != form.end() && pass != form.end() && user->second == m_settings.vipUser
        && sameSecret(pass->second, m_settings.vipPassword);
    // ordered_json keeps "valid" ahead of "user"; the plain json type would sort the keys by name.
    nlohmann::ordered_json answer;
    answer["valid"] = valid;
    answer["user"] = valid ? m_settings.vipDisplayName : "Invalid username or password";
    return document(kJson, answer.dump());
}

} // namespace radio
