// Smoke test of the local radio service: starts its own instance through
// scripts/radio-service (the default ports may belong to the session's service, so it lets
// the script pick a free block), checks every document against the formats the player
// reads, listens to a stream until the ICY title changes, posts the demo login and wrong
// ones, drives the control interface, and stops the service with nothing left running.

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// One address cut into the pieces the two kinds of client need: httplib takes host and port apart
// from the path, and the raw socket in listenIcy puts the path into its own request line.
struct Url {
    std::string host;
    int port = 0;
    std::string path;
};

// Splits "http://127.0.0.1:1234/x" into its parts; fails the test on anything else.
Url parseUrl(const std::string &url)
{
    Url u;
    const std::string prefix = "http://";
    EXPECT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
    const size_t hostStart = prefix.size();
    const size_t colon = url.find(':', hostStart);
    const size_t slash = url.find('/', hostStart);
    u.host = url.substr(hostStart, colon - hostStart);
    u.port = std::stoi(url.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1));
    u.path = slash == std::string::npos ? "/" : url.substr(slash);
    return u;
}

// Runs a shell command and returns its standard output; standard error passes through to the
// terminal unless the command redirects it with 2>&1. The status is the raw wait status from
// pclose, which is 0 just when the command exited with 0, and -1 when the pipe could not be
// opened.
std::string runCommand(const std::string &command, int &status)
{
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    // Reads to end of file before pclose, so the command is not cut off while writing. The end
    // comes when the last process holding the write side closes it, so a background process that
    // kept the script's standard output open would hold this loop up.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    status = ::pclose(pipe);
    return out;
}

// Makes one shell word of any text without NUL bytes. Single quotes switch off all shell expansion
// but cannot hold a single quote themselves, so each one closes the word, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::optional<std::string> decodeBase64Utf8(const std::string &text)
{
    // The abort option matters: by default Qt skips characters outside the Base64 alphabet, and a
    // damaged value would pass as decoded.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // A stateless decoder reports a multi-byte character cut off at the end of the input as an
    // error; one with state would keep the partial bytes and wait for more.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a lazy object and converts when it is assigned to a QString. The named
    // type must therefore stay: with auto, hasError below would be asked before any decoding had
    // taken place.
    const QString s = utf8(decoded.decoded);
    if (utf8.hasError())
        return std::nullopt;
    return s.toStdString();
}

// The player's cover key: artist-title lower-cased, keeping a-z, 0-9 and '-'.
std::string songKey(const std::string &artist, const std::string &title)
{
    // Artist "Foo Bar" and title "It's 5" give "foobar-its5": blanks, apostrophes and the bytes of
    // non-ASCII letters are dropped, not replaced. The loop variable is unsigned so that UTF-8
    // bytes are values from 0x80 up and fall outside all the ranges.
    std::string key;
    for (unsigned char c : artist + "-" + title) {
        if (c >= 'A' && c <= 'Z')
            key += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
            key += static_cast<char>(c);
    }
    return key;
}

bool isJpeg(const std::string &body)
{
    // FF D8 is the marker that starts a JPEG. The size limit comes first, so the two index
    // accesses are in range and a tiny body does not count as a picture. The casts are needed
    // where char is signed, because 0xFF would then compare as -1.
    return body.size() > 100 && static_cast<unsigned char>(body[0]) == 0xFF && static_cast<unsigned char>(body[1]) == 0xD8;
}

bool isPng(const std::string &body)
{
    // Compares the eight-byte PNG signature. None of those bytes is NUL, so the literal compares
    // at its full length.
    return body.size() > 100 && body.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

// Tells whether a process still runs, from its state letter in /proc. A zombie counts as gone: it
// has ended and merely waits for its parent to collect it, though its /proc entry still exists.
bool pidAlive(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The second field is the command name in parentheses, which may itself contain blanks and
    // parentheses. Searching from the right finds the real end: in "123 (a) b) S 1 123" the state
    // letter S stands two places after the last parenthesis.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Processes (not zombies) whose process group is pgid.
std::vector<int> groupMembers(int pgid)
{
    std::vector<int> members;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Process directories have purely numeric names; the other entries of /proc are passed
        // over.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the directory listing and this read, so an unreadable stat
        // file means skip it and is no error.
        if (!std::getline(stat, line))
            continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0, group = 0;
        // After the name come the state, the parent's pid and the process group, in that order.
        // The parent's pid is read just to get past it.
        if (std::sscanf(line.c_str() + close + 2, "%c %d %d", &state, &ppid, &group) == 3 && group == pgid && state != 'Z')
            members.push_back(std::stoi(name));
    }
    return members;
}

// Local addresses of listening TCP sockets on a port, from /proc/net/tcp and tcp6.
std::vector<std::string> listeners(int port)
{
    std::vector<std::string> found;
    for (const char *file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(file);
        std::string line;
        // The first line of each table holds column titles, so it is dropped.
        std::getline(in, line);
        while (std::getline(in, line)) {
            char local[128] = {};
            unsigned st = 0;
            // A row looks like "0: 0100007F:1F90 00000000:0000 0A ...". The row number and the
            // remote address are matched but not stored, which is why a full match returns 2.
            // State 0A is LISTEN; established connections on the same port are left out.
            if (std::sscanf(line.c_str(), "%*d: %127s %*s %x", local, &st) != 2 || st != 0x0A)
                continue;
            const std::string address(local);
            const size_t colon = address.rfind(':');
            // The port is hexadecimal, so 1F90 is 8080. The address is returned as the kernel
            // prints it, in hexadecimal and with IPv4 bytes reversed on a little-endian machine;
            // an IPv6 address is one run of 32 digits, so the last colon still marks the port.
            if (std::stoi(address.substr(colon + 1), nullptr, 16) == port)
                found.push_back(address.substr(0, colon));
        }
    }
    return found;
}

// What listenIcy collected before it stopped. Both members are empty when the connection or the
// answer headers failed, so a caller checks titles for being non-empty before it looks at the last
// one.
struct IcyListen {
    std::map<std::string, std::string> headers; // lower-case names
    std::vector<std::string> titles; // StreamTitle values in order, repeats collapsed
};

// Reads a stream with Icy-MetaData until `distinct` different titles were seen (with
// `until`: until that title was seen), or the time is up. Values end at "';" because titles may hold a plain
// apostrophe.
IcyListen listenIcy(const std::string &url, size_t distinct, std::chrono::seconds limit,
                    const std::optional<std::string> &until = std::nullopt)
{
    // Uses a plain socket because the body has no end and the titles sit between the audio bytes
    // at counted positions. It reads the headers, then walks from one metadata block to the next.
    // When `until` is given, `distinct` has no effect and callers pass 0.
    IcyListen result;
    const Url u = parseUrl(url);
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(u.port));
    ::inet_pton(AF_INET, u.host.c_str(), &addr.sin_addr);
    // No single recv waits longer than two seconds, so the overall deadline is looked at again
    // even when the server goes silent.
    timeval tv {2, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(sock);
        ADD_FAILURE() << "cannot connect to " << url;
        return result;
    }
    // HTTP/1.0 keeps the server from using chunked coding, whose length lines would shift the byte
    // counts below. The Icy-MetaData header asks for titles in the stream; without it the server
    // sends plain audio.
    const std::string request = "GET " + u.path + " HTTP/1.0\r\nHost: " + u.host + "\r\nIcy-MetaData: 1\r\n\r\n";
    (void)::send(sock, request.data(), request.size(), MSG_NOSIGNAL);

    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Grows the buffer to at least `need` bytes. It may read more, and the surplus stays in the
    // buffer for the next call. It gives false when the peer closes, on an error, after two silent
    // seconds, or when the deadline passes with too little data.
    auto fill = [&](size_t need) {
        char chunk[8192];
        while (buffer.size() < need && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = ::recv(sock, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        return buffer.size() >= need;
    };
    size_t headerEnd;
    // Asking for one byte more than is held returns after the next successful recv, whatever its
    // size. The search then runs over the whole buffer again, so a blank line split between two
    // reads is still found.
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!fill(buffer.size() + 1))
            break;
    if (headerEnd == std::string::npos) {
        ::close(sock);
        ADD_FAILURE() << "no answer headers from " << url;
        return result;
    }
    std::string head = buffer.substr(0, headerEnd);
    // What follows the blank line is already audio. It has to stay in the buffer, because the
    // metadata positions are counted from the first body byte.
    buffer.erase(0, headerEnd + 4);
    // Starting at the first line break skips the status line, so the HTTP status is not looked at
    // here.
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        const size_t next = head.find("\r\n", pos + 2);
        // The blank line was cut off above, so the last header has no line break behind it and
        // takes the rest of the text.
        const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char &c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            result.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        pos = next;
    }
    // Without an icy-metaint header there is no way to find the titles, so the interval becomes 0,
    // the loop below does not run and the titles stay empty.
    const size_t metaint = result.headers.count("icy-metaint") ? std::stoul(result.headers["icy-metaint"]) : 0;
    std::set<std::string> seen;
    while (metaint > 0 && (until || seen.size() < distinct) && std::chrono::steady_clock::now() < deadline) {
        // One round is the audio bytes, one length byte, and a block of 16 times that length. The
        // extra byte requested here makes buffer[metaint] valid.
        if (!fill(metaint + 1))
            break;
        // With an interval of 16000 and a length byte of 2 the block has 32 bytes, and 16033 bytes
        // leave the buffer after it. A length of 0 is an empty block, which means no new title.
        // The cast keeps lengths from 128 up positive.
        const size_t blockLength = static_cast<unsigned char>(buffer[metaint]) * 16u;
        if (!fill(metaint + 1 + blockLength))
            break;
        const std::string block = buffer.substr(metaint + 1, blockLength);
        buffer.erase(0, metaint + 1 + blockLength);
        const size_t open = block.find("StreamTitle='");
        // The 13 is the length of "StreamTitle='". Ending at quote plus semicolon keeps a title
        // such as It's Late whole, where a search for the quote alone would stop after "It". A
        // block without both marks adds no title.
        const size_t end = open == std::string::npos ? open : block.find("';", open + 13);
        if (end != std::string::npos) {
            const std::string title = block.substr(open + 13, end - open - 13);
            // The list collapses direct repeats while the set counts different values: hearing A,
            // A, B, A gives the list A, B, A but just two distinct titles.
            if (result.titles.empty() || result.titles.back() != title)
                result.titles.push_back(title);
            seen.insert(title);
            // Leaving right after the push makes the awaited title the last element, and the tests
            // that pass `until` rely on that when they compare titles.back().
            if (until && title == *until)
                break;
        }
    }
    ::close(sock);
    return result;
}

// All tests of the suite share one running service, its state directory and the addresses it
// printed, held in static members because the suite set-up is static. Overrides, logs and titles
// left by one test are seen by the next, so a test that changes them has to clean up, and the one
// that stops the service must stay last.
class RadioService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // CTest passes both; the built-in values let the binary run on its own too.
        const char *source = std::getenv("KESTRUNE_SOURCE_DIR");
        s_script = fs::path(source ? source : KESTRUNE_DEFAULT_SOURCE_DIR) / "scripts" / "radio-service";
        // The script is started as a child and inherits this environment, so a value set here
        // reaches it; one given from outside wins over the built-in path.
        if (!std::getenv("KESTRUNE_RADIO_SERVICE_BIN"))
            ::setenv("KESTRUNE_RADIO_SERVICE_BIN", KESTRUNE_DEFAULT_SERVICE_BIN, 1);
        // mkdtemp writes the chosen name into its argument, so the template must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/kestrune-service-smoke.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        // Set just after the directory exists. An empty path tells the tear-down that there is
        // nothing to stop or delete.
        s_state = tmpl;
        // Let the script pick a free block of ports: the session's own service may hold
        // the defaults, and an explicit port setting in the environment would collide.
        for (const char *role : {"ICECAST", "PLAYER", "SITE", "BILLBOARD", "VIP", "CONTROL"})
            ::unsetenv((std::string("KESTRUNE_SERVICE_") + role + "_PORT").c_str());
        ::unsetenv("KESTRUNE_SERVICE_PORT_BASE");

        const auto before = std::chrono::steady_clock::now();
        int status = 0;
        const std::string out = runCommand(quoted(s_script.string()) + " start --state " + quoted(s_state.string())
                                               + " --title-seconds 2",
                                           status);
        s_startSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        ASSERT_EQ(status, 0) << out;
        // Reads the output as lines of NAME=value, split at the first equals sign, so a value may
        // contain further ones. Lines without one are ignored, and a last line without a line
        // break is still taken.
        size_t pos = 0;
        while (pos < out.size()) {
            const size_t end = out.find('\n', pos);
            const std::string line = out.substr(pos, end - pos);
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                s_env[line.substr(0, eq)] = line.substr(eq + 1);
            pos = end == std::string::npos ? out.size() : end + 1;
        }
        // The pid is kept for the stop test, which uses it both as a process and as a process
        // group. It stays 0 when the file cannot be opened, and the start test checks for that.
        std::ifstream pidFile(s_state / "pid");
        pidFile >> s_pid;
    }

    static void TearDownTestSuite()
    {
        // Stops the service when a test failed or a filter left out the stop test. After a normal
        // run this is a second stop, so its status is ignored and its messages are captured
        // instead of printed.
        if (!s_state.empty()) {
            int status = 0;
            runCommand(quoted(s_script.string()) + " stop --state " + quoted(s_state.string()) + " 2>&1", status);
            // The error code overload keeps a failed deletion from throwing out of the tear-down.
            std::error_code ec;
            fs::remove_all(s_state, ec);
        }
    }

    static httplib::Client client(const std::string &envName)
    {
        // Each call makes a new client for the host behind one printed name, so the tests do not
        // hold port numbers of their own.
        const Url u = parseUrl(s_env[envName]);
        httplib::Client c(u.host, u.port);
        c.set_connection_timeout(5);
        c.set_read_timeout(15);
        return c;
    }

    static Json getJson(const std::string &envName, const std::string &path)
    {
        auto res = client(envName).Get(path.c_str());
        // A transport error and any status other than 200 both mark the test as failed and give a
        // null value, so callers go on and must check is_object or emptiness where it matters.
        if (!res || res->status != 200) {
            ADD_FAILURE() << "GET " << path << " failed";
            return Json();
        }
        // With exceptions switched off, bad JSON gives a discarded value, for which is_object is
        // false.
        return Json::parse(res->body, nullptr, false);
    }

    static Json stations()
    {
        // Finds the list through the configuration document instead of a fixed path, so a wrong
        // stations_path shows up in the tests that use the list. The host part of that address is
        // not used here; the configuration test compares it.
        const Json config = getJson("KESTRUNE_PLAYER_HOST", "/orvane.json");
        const Url u = parseUrl(config.value("stations_path", std::string()));
        return getJson("KESTRUNE_PLAYER_HOST", u.path);
    }

    static inline fs::path s_script;
    static inline fs::path s_state;
    static inline std::map<std::string, std::string> s_env;
    static inline int s_pid = 0;
    static inline double s_startSeconds = 0;
};

TEST_F(RadioService, StartPrintsLoopbackAddressesOfListeningHosts)
{
    std::fprintf(stderr, "service start took %.2f s\n", s_startSeconds);
    for (const char *name : {"KESTRUNE_PLAYER_HOST", "KESTRUNE_SITE_HOST", "KESTRUNE_BILLBOARD_HOST", "KESTRUNE_VIP_HOST",
                             "KESTRUNE_SERVICE_CONTROL", "KESTRUNE_ICECAST_HOST"}) {
        // This has to stop the test before the next line, because indexing the map with a missing
        // name would insert an empty address.
        ASSERT_TRUE(s_env.count(name)) << name << " missing from the start output";
        const Url u = parseUrl(s_env[name]);
        EXPECT_EQ(u.host, "127.0.0.1") << name;
        EXPECT_EQ(u.path, "/") << name << " must be a base address without a path";
        // 0100007F is 127.0.0.1 in /proc/net/tcp; nothing may listen on another address.
        EXPECT_EQ(listeners(u.port), std::vector<std::string> {"0100007F"}) << name;
    }
    EXPECT_GT(s_pid, 0);
}

TEST_F(RadioService, ConfigurationDocumentHasTheSixStringKeys)
{
    auto res = client("KESTRUNE_PLAYER_HOST").Get("/orvane.json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    const Json config = Json::parse(res->body, nullptr, false);
    ASSERT_TRUE(config.is_object()) << res->body;
    for (const char *key : {"accent_color", "accent_text_color", "default_billboard", "default_album", "blog_feed_path",
                            "stations_path"})
        EXPECT_TRUE(config.contains(key) && config[key].is_string()) << key;
    // The length is all that is checked: one '#' and six digits make 7.
    EXPECT_EQ(config["accent_color"].get<std::string>().size(), 7u); // "#rrggbb"
    const Url stations = parseUrl(config["stations_path"]);
    EXPECT_EQ("http://" + stations.host + ":" + std::to_string(stations.port), s_env["KESTRUNE_PLAYER_HOST"]);
    const Url album = parseUrl(config["default_album"]);
    auto picture = client("KESTRUNE_PLAYER_HOST").Get(album.path.c_str());
    ASSERT_TRUE(picture);
    EXPECT_TRUE(isJpeg(picture->body));
}

TEST_F(RadioService, StationListRecordsAndBillboards)
{
    const Json list = stations();
    ASSERT_TRUE(list.is_object());
    ASSERT_GE(list.size(), 3u);
    // These counters show that the served list covers each form of a record: a VIP address
    // present, empty or absent, a picture as text or as a map, and a billboard that is open, over
    // or yet to come. Dropping the only example of one form from the data fails the checks after
    // the loop.
    int vipPresent = 0, vipEmpty = 0, vipAbsent = 0, stringImages = 0, mapImages = 0, open = 0, closed = 0, notYet = 0;
    // Taken once, so all billboard periods are compared with the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto &[member, record] : list.items()) {
        SCOPED_TRACE(member);
        ASSERT_TRUE(record.is_object());
        EXPECT_TRUE(record["name"].is_string());
        EXPECT_TRUE(record["url1"].is_string());
        EXPECT_TRUE(record["id"].is_number_integer());
        ASSERT_TRUE(record["meta"].is_string());
        // The value is a path on the player host and not a full address; the history test passes
        // it to getJson as it is.
        EXPECT_EQ(record["meta"].get<std::string>().front(), '/');
        EXPECT_TRUE(record["img"].is_string());
        if (!record.contains("vip1"))
            ++vipAbsent;
        else if (record["vip1"].get<std::string>().empty())
            ++vipEmpty;
        else
            ++vipPresent;
        ASSERT_TRUE(record.contains("billboard") && record["billboard"].is_array());
        for (const Json &entry : record["billboard"]) {
            ASSERT_TRUE(entry["link"].is_string());
            const Url link = parseUrl(entry["link"]);
            auto page = client("KESTRUNE_SITE_HOST").Get(link.path.c_str());
            ASSERT_TRUE(page);
            EXPECT_EQ(page->status, 200) << link.path;
            ASSERT_TRUE(entry["from"].is_string());
            std::vector<std::string> pictures;
            // An entry names either one picture or an object of several. Both are turned into one
            // list, so the download check below handles them alike.
            if (entry["image"].is_string()) {
                ++stringImages;
                pictures.push_back(entry["image"]);
            } else {
                ASSERT_TRUE(entry["image"].is_object());
                ++mapImages;
                for (const auto &[key, name] : entry["image"].items())
                    pictures.push_back(name);
            }
            // A blank between date and time is turned into the T of the ISO form before parsing.
            const QDateTime from = QDateTime::fromString(QString::fromStdString(entry["from"]).replace(' ', 'T'), Qt::ISODateWithMs);
            // An entry without an end gets an invalid date, which the isValid test below reads as
            // open-ended.
            const QDateTime to = entry.contains("to") ? QDateTime::fromString(QString::fromStdString(entry["to"]), Qt::ISODateWithMs)
                                                      : QDateTime();
            ASSERT_TRUE(from.isValid()) << entry["from"];
            // The start is tested first. An entry that began yesterday counts as open without an
            // end or with one tomorrow, and as closed if it ended an hour ago.
            if (now < from)
                ++notYet;
            else if (to.isValid() && to < now)
                ++closed;
            else
                ++open;
            // The player joins "/billboard/" and "/uploads/<name>": two slashes in a row.
            for (const std::string &name : pictures) {
                auto res = client("KESTRUNE_BILLBOARD_HOST").Get(("/billboard//uploads/" + name).c_str());
                ASSERT_TRUE(res);
                EXPECT_EQ(res->status, 200) << name;
                EXPECT_TRUE(isJpeg(res->body)) << name;
            }
        }
    }
    EXPECT_GE(vipPresent, 1);
    EXPECT_GE(vipEmpty, 1);
    EXPECT_GE(vipAbsent, 1);
    EXPECT_GE(stringImages, 1);
    EXPECT_GE(mapImages, 1);
    EXPECT_GE(open, 1);
    EXPECT_GE(closed, 1);
    EXPECT_GE(notYet, 1);

    auto png = client("KESTRUNE_BILLBOARD_HOST").Get("/billboard/default.png");
    auto jpg = client("KESTRUNE_BILLBOARD_HOST").Get("/billboard//default.jpg");
    ASSERT_TRUE(png && jpg);
    EXPECT_TRUE(isPng(png->body));
    EXPECT_TRUE(isJpeg(jpg->body));
}

TEST_F(RadioService, StreamsAnnounceTitlesThatTheHistoryRecords)
{
    const Json list = stations();
    ASSERT_TRUE(list.is_object());
    std::set<std::string> contentTypes;
    // These flags gather over all stations: one station with such a title is enough, and the
    // checks come after the loop.
    bool sawSeparatorFree = false, sawCover = false, sawNonAscii = false;
    for (const auto &[member, record] : list.items()) {
        SCOPED_TRACE(member);
        // Listens for up to 25 seconds for two titles, but the test goes on with one, since the
        // assertion below just asks for a non-empty list.
        const IcyListen listen = listenIcy(record["url1"], 2, 25s);
        contentTypes.insert(listen.headers.count("content-type") ? listen.headers.at("content-type") : "");
        ASSERT_FALSE(listen.titles.empty()) << "no StreamTitle on " << record["url1"];

        // Every announced title is in the station's history, with every member Base64 text.
        const Json history = getJson("KESTRUNE_PLAYER_HOST", record["meta"]);
        ASSERT_TRUE(history.is_object());
        std::set<std::string> played;
        std::set<std::string> titles;
        bool repeated = false;
        for (const auto &[key, play] : history.items()) {
            for (const char *field : {"time", "artist", "title", "song", "image"}) {
                ASSERT_TRUE(play.contains(field) && play[field].is_string()) << field;
                ASSERT_TRUE(decodeBase64Utf8(play[field])) << field << " is not Base64 of UTF-8";
            }
            const QDateTime time = QDateTime::fromString(QString::fromStdString(*decodeBase64Utf8(play["time"])), Qt::ISODate);
            EXPECT_TRUE(time.isValid());
            const std::string image = *decodeBase64Utf8(play["image"]);
            auto picture = client("KESTRUNE_PLAYER_HOST").Get(("/meta/" + image).c_str());
            ASSERT_TRUE(picture);
            EXPECT_TRUE(isJpeg(picture->body)) << image;
            played.insert(*decodeBase64Utf8(play["song"]));
            // insert reports false in its second part when the title is already in the set, so one
            // repeat anywhere in the history sets the flag.
            repeated |= !titles.insert(*decodeBase64Utf8(play["title"])).second;
        }
        EXPECT_TRUE(repeated) << "no title is played twice in the history";
        for (const std::string &title : listen.titles) {
            EXPECT_TRUE(played.count(title)) << "\"" << title << "\" was announced but is not in the history";
            // In UTF-8 the bytes of a non-ASCII character are all 0x80 or higher, so one such byte
            // is enough.
            sawNonAscii |= std::any_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            const size_t sep = title.find(" - ");
            if (sep == std::string::npos) {
                sawSeparatorFree = true;
                continue;
            }
            // The cover lookup as the player makes it: HEAD, then 200 or the default.
            const std::string key = songKey(title.substr(0, sep), title.substr(sep + 3));
            auto head = client("KESTRUNE_PLAYER_HOST").Head(("/meta/cache/" + key + ".jpg").c_str());
            ASSERT_TRUE(head);
            EXPECT_TRUE(head->status == 200 || head->status == 404) << head->status;
            // A missing cover is a normal answer for a single song, but over all stations at least
            // one announced song must have one.
            sawCover |= head->status == 200;
        }
    }
    EXPECT_TRUE(sawSeparatorFree) << "no title without \" - \"";
    EXPECT_TRUE(sawCover) << "no announced song has a cover";
    EXPECT_TRUE(sawNonAscii) << "no title with non-ASCII letters";
    EXPECT_TRUE(contentTypes.count("audio/mpeg"));
    EXPECT_TRUE(contentTypes.count("audio/aacp"));

    auto head = client("KESTRUNE_PLAYER_HOST").Head("/meta/cache/default.jpg");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Type"), "image/jpeg");
    auto missing = client("KESTRUNE_PLAYER_HOST").Head("/meta/cache/nobody-nothing.jpg");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    // A playlist holds an artist whose own name contains " - ".
    const Json status = getJson("KESTRUNE_SERVICE_CONTROL", "/status");
    bool splitArtist = false;
    for (const Json &station : status["stations"])
        for (const Json &title : station["playlist"]) {
            const std::string t = title;
            const size_t sep = t.find(" - ");
            // A second separator after the first marks such a title: in "A - B - C" the first is
            // at 1, the search goes on at 4 and finds the next at 5. Cutting at the first one
            // would give the wrong artist here.
            splitArtist |= sep != std::string::npos && t.find(" - ", sep + 3) != std::string::npos;
        }
    EXPECT_TRUE(splitArtist);
}

TEST_F(RadioService, ListenerHearsTheTitleChangeLive)
{
    // The burst at connect holds older titles; the change that counts is the next song of
    // the rotation, which goes on air after the listener connected.
    const Json status = getJson("KESTRUNE_SERVICE_CONTROL", "/status");
    ASSERT_FALSE(status["stations"].empty());
    const Json &station = status["stations"][0];
    const Json &playlist = station["playlist"];
    // The title on air has to be one from the playlist, so this test needs a running rotation and
    // no title set by hand through the control interface.
    const auto current = std::find(playlist.begin(), playlist.end(), station["on_air"]["stream_title"]);
    ASSERT_NE(current, playlist.end());
    // The remainder wraps round at the end: with five songs, index 4 is followed by 0.
    const size_t next = (static_cast<size_t>(current - playlist.begin()) + 1) % playlist.size();
    const std::string expected = playlist[next];

    const IcyListen listen = listenIcy(station["stream"]["url"], 0, 30s, expected);
    ASSERT_FALSE(listen.titles.empty());
    EXPECT_EQ(listen.titles.back(), expected) << "the next song never reached the stream";
    // Two titles on one connection show that the change arrived while listening, and not just that
    // the listener joined during the expected song.
    EXPECT_GE(listen.titles.size(), 2u);
}

TEST_F(RadioService, VipStreamIsItsOwnMount)
{
    const Json list = stations();
    for (const auto &[member, record] : list.items()) {
        if (!record.contains("vip1") || record["vip1"].get<std::string>().empty())
            continue;
        // A VIP address equal to the public one would satisfy the listening checks below, so the
        // difference is checked on its own.
        EXPECT_NE(record["vip1"], record["url1"]);
        const IcyListen listen = listenIcy(record["vip1"], 1, 15s);
        EXPECT_EQ(listen.headers.count("icy-metaint"), 1u);
        EXPECT_FALSE(listen.titles.empty());
    }
}

TEST_F(RadioService, FeedItemsHaveOneOfEachFieldAndAJpgEnclosure)
{
    auto res = client("KESTRUNE_SITE_HOST").Get("/main/feed");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_NE(res->get_header_value("Content-Type").find("charset="), std::string::npos);
    EXPECT_NE(res->body.find("<title><![CDATA["), std::string::npos) << "titles come in CDATA sections";

    QXmlStreamReader xml(QByteArray::fromStdString(res->body));
    int items = 0;
    bool pngBeforeJpg = false;
    // The outer loop looks for item elements, and the inner one walks the direct children of an
    // item. readNextStartElement gives false at the item's end tag, so the outer loop carries on
    // behind it.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.qualifiedName() != u"item")
            continue;
        ++items;
        std::map<QString, int> counts;
        std::vector<std::pair<QString, QString>> enclosures; // type, url
        while (xml.readNextStartElement()) {
            const QString name = xml.qualifiedName().toString();
            ++counts[name];
            // Attributes belong to the reader's current start tag, so they must be copied before
            // readElementText moves the reader to the end tag.
            if (name == u"enclosure")
                enclosures.emplace_back(xml.attributes().value("type").toString(), xml.attributes().value("url").toString());
            // Reading the text with child elements included consumes the whole child, so the next
            // step of the inner loop lands on its sibling and not inside it.
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (name == u"title" || name == u"dc:creator") {
                EXPECT_FALSE(text.isEmpty());
            }
        }
        // Indexing the map gives 0 for a name that did not occur, so a missing field fails in the
        // same way as a doubled one.
        for (const char *field : {"title", "link", "dc:creator", "pubDate"})
            EXPECT_EQ(counts[QString::fromLatin1(field)], 1) << field << " in item " << items;
        // The type looked for is spelled image/jpg, as the feed writes it; the standard name
        // image/jpeg would not match.
        const auto jpg = std::find_if(enclosures.begin(), enclosures.end(), [](const auto &e) { return e.first == u"image/jpg"; });
        ASSERT_NE(jpg, enclosures.end()) << "item " << items << " has no image/jpg enclosure";
        // The list keeps document order, so a match that is not the first means another enclosure
        // precedes it. A reader that simply takes the first enclosure would pick the wrong picture
        // there.
        pngBeforeJpg |= jpg != enclosures.begin();
        const Url picture = parseUrl(jpg->second.toStdString());
        auto image = client("KESTRUNE_SITE_HOST").Get(picture.path.c_str());
        ASSERT_TRUE(image);
        EXPECT_TRUE(isJpeg(image->body)) << picture.path;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GE(items, 3);
    EXPECT_TRUE(pngBeforeJpg) << "no item with another enclosure before its image/jpg one";
}

TEST_F(RadioService, ChartsHoldMoreThanTwentySongsWithHtmlAttributes)
{
    auto res = client("KESTRUNE_SITE_HOST").Get("/load/charts/data.xml");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    QXmlStreamReader xml(QByteArray::fromStdString(res->body));
    int songs = 0;
    std::set<qint64> depths;
    std::set<qint64> firstTwentyDepths;
    bool markup = false, charRef = false;
    int withoutNum = 0, withoutImg = 0;
    // Counts open elements, with the root at 1. In a, song, /song, b, song the first song is at
    // depth 2 and the second at 3. Empty elements also report an end, so the count stays balanced.
    qint64 depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        // The decrement has to come before the check that skips everything but start tags, or the
        // depth would never fall.
        if (xml.isEndElement())
            --depth;
        if (!xml.isStartElement())
            continue;
        ++depth;
        if (xml.name() != u"song")
            continue;
        ++songs;
        depths.insert(depth);
        const auto attrs = xml.attributes();
        for (const char *a : {"artist", "title"})
            EXPECT_TRUE(attrs.hasAttribute(QString::fromLatin1(a))) << a << " of song " << songs;
        withoutNum += !attrs.hasAttribute(QStringLiteral("num"));
        withoutImg += !attrs.hasAttribute(QStringLiteral("img"));
        if (songs <= 20)
            firstTwentyDepths.insert(depth);
        for (const char *a : {"artist", "title"}) {
            const QString v = attrs.value(QString::fromLatin1(a)).toString();
            // The reader has already resolved one level of XML escapes. A '<' seen here was
            // written as an escape in the file, and a remaining "&#39;" had its ampersand escaped,
            // so the attribute holds HTML that still needs decoding.
            markup |= v.contains(u'<');
            charRef |= v.contains(u"&#39;") || v.contains(u"&amp;");
        }
        if (songs <= 20 && attrs.hasAttribute(QStringLiteral("img"))) {
            auto picture = client("KESTRUNE_SITE_HOST").Get(("/load/charts/images/" + attrs.value("img").toString().toStdString()).c_str());
            ASSERT_TRUE(picture);
            EXPECT_TRUE(isJpeg(picture->body));
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(songs, 20);
    EXPECT_GE(depths.size(), 2u) << "songs at one depth only";
    EXPECT_GE(firstTwentyDepths.size(), 2u) << "the first twenty songs sit at one depth only";
    // Exactly one song lacks each attribute, so a reader meets the gap while the rest of the chart
    // is complete.
    EXPECT_EQ(withoutNum, 1) << "songs without num";
    EXPECT_EQ(withoutImg, 1) << "songs without img";
    EXPECT_TRUE(markup) << "no HTML element in an attribute";
    EXPECT_TRUE(charRef) << "no HTML character reference in an attribute";
}

TEST_F(RadioService, NewsPagesLinkToEachOther)
{
    auto first = client("KESTRUNE_SITE_HOST").Get("/news");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(first->body.find("href=\"/news/2\""), std::string::npos);
    auto second = client("KESTRUNE_SITE_HOST").Get("/news/2");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    // The closing quote is part of the search text, so a link to /news/2 does not count as the
    // link back to the first page.
    EXPECT_NE(second->body.find("href=\"/news\""), std::string::npos);
}

TEST_F(RadioService, VipCheckAcceptsOnlyTheDemoAccount)
{
    // The refused cases each differ in one respect: a password one character short, one with an
    // added blank, a capital letter in the name, another account, a missing field and an empty
    // body.
    struct Case {
        const char *body;
        bool valid;
    };
    // The demo account from the README; "a b+c" arrives encoded as the player encodes it.
    const Case cases[] = {
        {"user=demo&pass=orvane-demo&flag=2", true},
        {"user=d%65mo&pass=orvane%2Ddemo&flag=2", true}, // escapes are decoded
        {"user=demo&pass=orvane-dem&flag=2", false},
        {"user=demo&pass=orvane-demo%20&flag=2", false},
        {"user=Demo&pass=orvane-demo&flag=2", false},
        {"user=a%20b%2Bc&pass=it's&flag=2", false},
        {"user=demo&flag=2", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        auto res = client("KESTRUNE_VIP_HOST").Post("/orvane/setup/check.php", c.body, "application/x-www-form-urlencoded; charset=utf-8");
        ASSERT_TRUE(res);
        // A refused login is still status 200; the verdict is in the member "valid", and a user
        // name comes back in either case.
        EXPECT_EQ(res->status, 200);
        const Json answer = Json::parse(res->body, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << res->body;
        EXPECT_EQ(answer["valid"], c.valid);
        ASSERT_TRUE(answer["user"].is_string());
        EXPECT_FALSE(answer["user"].get<std::string>().empty());
    }
    auto get = client("KESTRUNE_VIP_HOST").Get("/orvane/setup/check.php");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);

    // The request log shows the body exactly as sent.
    const Json log = getJson("KESTRUNE_SERVICE_CONTROL", "/requests?host=vip&method=POST");
    // The sixth case above sent this body. Finding %20 and %2B still encoded shows that the log
    // keeps the text from before form decoding.
    bool found = false;
    for (const Json &r : log["requests"])
        found |= r["body"] == "user=a%20b%2Bc&pass=it's&flag=2";
    EXPECT_TRUE(found);
}

TEST_F(RadioService, ControlInterfaceShapesAnswersAndLogsRequests)
{
    auto control = client("KESTRUNE_SERVICE_CONTROL");
    // Earlier tests have filled the request log, so the service is reset before anything is
    // counted.
    ASSERT_TRUE(control.Post("/reset", "", "application/json"));

    struct Case {
        Json override;
        int status;
        std::optional<std::string> contentType; // nullopt: no Content-Type header
        std::optional<std::string> body; // nullopt: the normal document
    };
    // The cases cover a changed status, a removed header, a replaced body, a body given as Base64
    // and a path the service does not serve itself. The Base64 "/w==" is the single byte FF, which
    // is not valid UTF-8 and so could not travel in a JSON string.
    const Case cases[] = {
        {{{"path", "/orvane.json"}, {"status", 204}}, 204, "application/json; charset=utf-8", std::nullopt},
        {{{"path", "/orvane.json"}, {"content_type", nullptr}}, 200, std::nullopt, std::nullopt},
        {{{"path", "/orvane.json"}, {"content_type", "application/json"}, {"body", "{\"a\":\"é\"}"}},
         200, "application/json", "{\"a\":\"é\"}"},
        {{{"path", "/meta/stations.json"}, {"body_base64", "/w=="}}, 200, "application/json; charset=utf-8", "\xff"},
        {{{"path", "/not/served/yet.json"}, {"host", "player"}, {"status", 200}, {"content_type", "text/plain"}, {"body", "x"}},
         200, "text/plain", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.override.dump());
        auto set = control.Post("/overrides", c.override.dump(), "application/json");
        ASSERT_TRUE(set);
        ASSERT_EQ(set->status, 200) << set->body;
        auto res = client("KESTRUNE_PLAYER_HOST").Get(c.override["path"].get<std::string>().c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->has_header("Content-Type"), c.contentType.has_value());
        if (c.contentType) {
            EXPECT_EQ(res->get_header_value("Content-Type"), *c.contentType);
        }
        // Without a body in the override the normal document must still come through. That is
        // checked for status 200 alone, since a 204 answer carries no body.
        if (c.body) {
            EXPECT_EQ(res->body, *c.body);
        } else if (c.status == 200) {
            EXPECT_TRUE(Json::parse(res->body, nullptr, false).is_object());
        }
        // Several cases use the same path, so each override is removed before the next is set; one
        // left behind could answer in its place.
        ASSERT_TRUE(control.Delete("/overrides"));
    }

    // A delay holds the answer back; "times" ends the override after its uses.
    ASSERT_TRUE(control.Post("/overrides", R"({"path": "/news", "delay_ms": 1500, "times": 1})", "application/json"));
    // The clock starts after the override is in place, so the time measured belongs to the page
    // request alone.
    const auto before = std::chrono::steady_clock::now();
    auto slow = client("KESTRUNE_SITE_HOST").Get("/news");
    const auto took = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, 200);
    // The limit is 100 ms below the requested delay, which leaves room for timer differences.
    EXPECT_GE(took, 1400ms);
    const Json left = getJson("KESTRUNE_SERVICE_CONTROL", "/overrides");
    EXPECT_TRUE(left["overrides"].empty());

    // Overrides are per host: the site host does not answer for the player's path.
    ASSERT_TRUE(control.Post("/overrides", R"({"path": "/orvane.json", "host": "site", "status": 500})", "application/json"));
    // The override with status 500 is set for the site host at this moment, so a 200 here shows
    // that it does not reach the same path on the player host.
    auto player = client("KESTRUNE_PLAYER_HOST").Get("/orvane.json");
    ASSERT_TRUE(player);
    EXPECT_EQ(player->status, 200);

    const Json log = getJson("KESTRUNE_SERVICE_CONTROL", "/requests?host=player&path=/orvane.json");
    ASSERT_FALSE(log["requests"].empty());
    // The newest entry is the last one, so this must be the request made just above, with its
    // status of 200.
    const Json &last = log["requests"].back();
    EXPECT_EQ(last["method"], "GET");
    EXPECT_EQ(last["status"], 200);
    EXPECT_TRUE(last["headers"].contains("Host"));

    auto reset = control.Post("/reset", "", "application/json");
    ASSERT_TRUE(reset);
    EXPECT_TRUE(getJson("KESTRUNE_SERVICE_CONTROL", "/overrides")["overrides"].empty());
    // The reads of the control interface in between go to another host, so they do not show up in
    // this filtered log.
    EXPECT_TRUE(getJson("KESTRUNE_SERVICE_CONTROL", "/requests?host=player")["requests"].empty());

    // A path has to begin with a slash; a refused override is answered with 400.
    auto bad = control.Post("/overrides", R"({"path": "no-slash"})", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST_F(RadioService, TitleSetThroughControlReachesStreamAndHistory)
{
    auto control = client("KESTRUNE_SERVICE_CONTROL");
    // The rotation is paused first. Otherwise the next song could replace the title before the
    // listener gets to it, and the newest history entry would be a different one.
    const Json paused = Json {{"paused", true}};
    ASSERT_TRUE(control.Post("/rotation", paused.dump(), "application/json"));
    const Json song = {{"station", "talkloop"}, {"title", "Special Report: Ünïcode & 'Quotes'"}};
    auto set = control.Post("/title", song.dump(), "application/json");
    ASSERT_TRUE(set);
    ASSERT_EQ(set->status, 200) << set->body;

    std::string url;
    std::string meta;
    const Json list = stations();
    for (const auto &[member, record] : list.items())
        if (member == "talkloop")
            url = record["url1"], meta = record["meta"];
    ASSERT_FALSE(url.empty());
    // The title goes to icecast in the background; wait until the status says it is on air.
    bool onAir = false;
    // Up to 100 tries with 100 ms between them, so about ten seconds plus the time of the
    // requests. It ends early once the station reports the title and also says that it is on its
    // mounts.
    for (int i = 0; i < 100 && !onAir; ++i) {
        const Json status = getJson("KESTRUNE_SERVICE_CONTROL", "/status");
        for (const Json &station : status["stations"])
            onAir |= station["slug"] == "talkloop" && station["on_air"]["stream_title"] == song["title"]
                && station["on_air"]["on_mounts"] == true;
        if (!onAir)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(onAir);
    // A new listener first gets icecast's burst of older audio (8 s at this bitrate), which
    // carries the titles before; the new one follows.
    const IcyListen listen = listenIcy(url, 0, 30s, song["title"].get<std::string>());
    ASSERT_FALSE(listen.titles.empty());
    EXPECT_EQ(listen.titles.back(), "Special Report: Ünïcode & 'Quotes'");
    const Json history = getJson("KESTRUNE_PLAYER_HOST", meta);
    ASSERT_TRUE(history.is_object() && !history.empty());
    // Members keep the order of the document: the last one is the latest play.
    EXPECT_EQ(decodeBase64Utf8(history.back()["title"]), std::optional<std::string>("Special Report: Ünïcode & 'Quotes'"));
    ASSERT_TRUE(control.Post("/reset", "", "application/json"));
}

// Runs last (tests of a suite run in the order written): stops the service and checks that
// the service, icecast2 and every ffmpeg source are gone and the ports are free.
TEST_F(RadioService, StopLeavesNothingRunning)
{
    // Read before the stop, since the control interface that lists the processes ends with the
    // service.
    const Json status = getJson("KESTRUNE_SERVICE_CONTROL", "/status");
    std::vector<int> pids {s_pid};
    for (const Json &p : status["processes"])
        pids.push_back(p["pid"]);
    ASSERT_GE(pids.size(), 5u); // the service, icecast2 and at least three sources
    // Checks that all pids are alive first. Without this, a wrong pid would look like a process
    // that had been stopped properly.
    for (int pid : pids)
        EXPECT_TRUE(pidAlive(pid)) << pid;

    int rc = 0;
    const std::string out = runCommand(quoted(s_script.string()) + " stop --state " + quoted(s_state.string()) + " 2>&1", rc);
    EXPECT_EQ(rc, 0) << out;
    for (int pid : pids)
        EXPECT_FALSE(pidAlive(pid)) << "pid " << pid << " still runs after stop";
    // Catches children the status did not list, as long as they stayed in the group led by the
    // service process.
    EXPECT_TRUE(groupMembers(s_pid).empty());
    // Each value the start printed is parsed as an address here, so a new output line that is not
    // an http address would fail this test.
    for (const auto &[name, value] : s_env)
        EXPECT_TRUE(listeners(parseUrl(value).port).empty()) << name << " still listens";
    // The stop must also remove the env file from the state directory, so its absence is part of a
    // complete stop. The directory itself is left to the tear-down.
    EXPECT_FALSE(fs::exists(s_state / "env"));
}

} // namespace
