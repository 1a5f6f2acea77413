/*
 * Runs a private icecast2 process for tests, with ffmpeg processes as its sources, and talks to it
 * over HTTP with libcurl. start() writes a config into a temporary folder, launches the server and
 * polls it until it answers; addMount() and setTitle() then work against that port, so they need a
 * successful start() first. Child processes are tracked by pid in the fixture, and stop(), which
 * the destructor also calls, ends them before the folder goes away. httpGet() is the one HTTP
 * path, used for readiness checks as well as admin requests.
 */
#include "icecast_fixture.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <curl/curl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The target string belongs to the caller of httpGet() or is its local sink, and has to outlive
// the transfer.
struct Collector {
    std::string *body;
    std::size_t maxBytes;
};

// libcurl aborts a transfer when the callback returns a count other than the one it was given, so
// 0 is the way to stop at the cap. With maxBytes 4096 and 3000 bytes held, a 2000-byte delivery
// adds 1096 bytes and ends the transfer.
std::size_t collect(char *data, std::size_t size, std::size_t count, void *user)
{
    auto *c = static_cast<Collector *>(user);
    const std::size_t n = size * count;
    if (c->body->size() < c->maxBytes)
        c->body->append(data, std::min<std::size_t>(n, c->maxBytes - c->body->size()));
    // A stream never ends: stop after the first bytes.
    return c->body->size() >= c->maxBytes ? 0 : n;
}

// Slashes are escaped too, so "/tone.mp3" becomes "%2Ftone.mp3". The string from curl_easy_escape
// is allocated by libcurl and must go back through curl_free.
std::string escape(const std::string &s)
{
    CURL *c = curl_easy_init();
    char *e = curl_easy_escape(c, s.c_str(), int(s.size()));
    std::string out = e ? e : "";
    curl_free(e);
    curl_easy_cleanup(c);
    return out;
}

} // namespace

// Appends to *body without clearing it, and bytes already there count towards maxBytes, so pass an
// empty string.
int httpGet(const std::string &url, std::string *body, const std::string &user, const std::string &password, int timeoutMs,
            std::size_t maxBytes)
{
    std::string sink;
    Collector collector{body ? body : &sink, maxBytes};
    CURL *c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    // Keeps libcurl from using signals for its time-outs, which would interfere with other threads
    // of the test process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &collector);
    if (!user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    // The result is ignored on purpose of the cap: cutting off an endless stream is reported as a
    // write error although the status and the collected bytes are good. With no answer the status
    // stays 0.
    curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    return int(status);
}

IcecastFixture::IcecastFixture() = default;

IcecastFixture::~IcecastFixture()
{
    stop();
}

std::string IcecastFixture::url(const std::string &mount) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + mount;
}

// A 200 alone is not enough; at least one body byte must arrive, which for a mount means that data
// is flowing. The deadline is checked before a request that may itself take 1000 ms, so the call
// can overrun timeoutMs by about a second.
bool IcecastFixture::waitForHttp(const std::string &url, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string body;
        if (httpGet(url, &body, {}, {}, 1000, 4096) == 200 && !body.empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Makes up to three attempts, each with a new folder, port and config. As root, a missing icecast2
// user or icecast group ends it at once, since another attempt would meet the same accounts.
bool IcecastFixture::start()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_dir = std::make_unique<TempDir>("kestrune-icecast");
        const std::string logDir = m_dir->file("log");
        ::mkdir(logDir.c_str(), 0755);
        const bool root = ::geteuid() == 0;
        if (root) {
            // The port is bound before icecast drops to its user; the log folder is written after.
            const passwd *pw = ::getpwnam("icecast2");
            const group *gr = ::getgrnam("icecast");
            if (!pw || !gr)
                return false;
            if (::chown(logDir.c_str(), pw->pw_uid, gr->gr_gid) != 0)
                return false;
            ::chmod(m_dir->path().c_str(), 0755);
        }
        // The port is only bound later, by icecast2 itself, so another process can take it in
        // between; a new attempt picks again.
        m_port = freeLoopbackPort();
        std::ofstream config(m_dir->file("icecast.xml"));
        config << "<icecast>\n"
                  "  <hostname>127.0.0.1</hostname>\n"
                  "  <location>test</location><admin>test@localhost</admin>\n"
                  "  <limits><clients>200</clients><sources>16</sources><queue-size>1048576</queue-size>"
                  "<source-timeout>10</source-timeout><burst-size>65535</burst-size></limits>\n"
                  "  <authentication><source-password>" << sourcePassword() << "</source-password>"
                  "<admin-user>admin</admin-user><admin-password>" << adminPassword() << "</admin-password></authentication>\n"
                  "  <listen-socket><port>" << m_port << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
                  "  <paths><basedir>/usr/share/icecast2</basedir><logdir>" << logDir << "</logdir>"
                  "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
                  "  <logging><accesslog>-</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>\n"
                  "  <security><chroot>0</chroot>";
        if (root)
            config << "<changeowner><user>icecast2</user><group>icecast</group></changeowner>";
        config << "</security>\n</icecast>\n";
        // Flushes the config to disk before the child process opens it.
        config.close();
        m_icecast = spawnProcess({"icecast2", "-c", m_dir->file("icecast.xml")}, m_dir->file("icecast.out"));
        if (m_icecast > 0 && waitForHttp(url("/status-json.xsl"), 10000))
            return true;
        stopProcess(m_icecast);
        m_icecast = -1;
    }
    return false;
}

// The sine source has no duration, so ffmpeg keeps feeding the mount until stop() ends it. An
// unknown codec returns false before a process is launched.
bool IcecastFixture::addMount(const std::string &mount, const std::string &codec, int frequency)
{
    const int rate = codec == "opus" ? 48000 : 44100;
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                     "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate),
                                     "-ac", "2"};
    if (codec == "mp3")
        args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3", "-content_type", "audio/mpeg"});
    else if (codec == "aac")
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "96k", "-f", "adts", "-content_type", "audio/aac"});
    else if (codec == "vorbis")
        args.insert(args.end(), {"-c:a", "libvorbis", "-b:a", "96k", "-f", "ogg", "-content_type", "application/ogg"});
    else if (codec == "opus")
        args.insert(args.end(), {"-c:a", "libopus", "-b:a", "96k", "-f", "ogg", "-content_type", "audio/ogg"});
    else
        return false;
    args.insert(args.end(), {"-ice_name", "Kestrune " + codec, "icecast://source:" + sourcePassword() + "@127.0.0.1:" +
                                                               std::to_string(m_port) + mount});
    const pid_t pid = spawnProcess(args, m_dir->file("source" + std::to_string(m_sources.size()) + ".log"));
    if (pid <= 0)
        return false;
    // Recorded before the wait, so that stop() also ends a source whose mount did not come up in
    // time.
    m_sources[mount] = pid;
    return waitForHttp(url(mount), 10000);
}

bool IcecastFixture::setTitle(const std::string &mount, const std::string &title)
{
    std::string body;
    // Both values are escaped because a space or & in a title would break the query string.
    // Success needs the <return>1</return> element in the answer as well as status 200.
    const int status = httpGet(url("/admin/metadata?mount=" + escape(mount) + "&mode=updinfo&song=" + escape(title)),
                               &body, "admin", adminPassword());
    return status == 200 && body.find("<return>1</return>") != std::string::npos;
}

// Sources end first, then the server, and the folder with their logs and config last. A repeated
// call finds an empty map, a pid of -1 and no folder, and does nothing.
void IcecastFixture::stop()
{
    for (auto &[mount, pid] : m_sources)
        stopProcess(pid);
    m_sources.clear();
    if (m_icecast > 0)
        stopProcess(m_icecast);
    m_icecast = -1;
    m_dir.reset();
}

} // namespace testsupport
