/*
 * Encodes each song as a whole Ogg file in memory, cuts it into pages and feeds them to icecast in
 * real time over one socket. run(), on the sending thread, drives the rest: connectSource() opens
 * the stream, encode() gets a song through ffmpegOutput(), pagesOf() finds the page bounds and
 * sleepUntil() holds a page back until it is due. When an encode, a wait or a send fails, the
 * socket is closed and the outer loop connects afresh with a new timeline. stop() raises the flag
 * that the loops test and then joins the thread.
 */
#include "chained_source.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "text_util.h"

extern char **environ;

namespace radio {

namespace {

// The steady clock keeps a change of the system time from shifting the song timeline. A value
// means something only when compared with another from here.
double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool sendAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // send() may take only part of the data, so the loop goes on from the first unsent byte.
        // MSG_NOSIGNAL turns a closed connection into an error result; without it SIGPIPE would
        // end the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// One Ogg page: its bytes and its granule position (-1 when no packet ends on it).
struct Page {
    std::size_t offset = 0;
    std::size_t size = 0;
    std::int64_t granule = -1;
};

std::vector<Page> pagesOf(const std::string &ogg)
{
    std::vector<Page> pages;
    std::size_t at = 0;
    // An Ogg page header has 27 fixed bytes, the last of which (byte 26) counts the entries of the
    // segment table behind it.
    while (at + 27 <= ogg.size() && ogg.compare(at, 4, "OggS") == 0) {
        const auto *p = reinterpret_cast<const unsigned char *>(ogg.data() + at);
        const std::size_t segments = p[26];
        if (at + 27 + segments > ogg.size())
            break;
        // The body length is the sum of the table: entries 255, 255 and 10 give 520 bytes, so the
        // page takes 27 + 3 + 520 = 550.
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += p[27 + i];
        Page page;
        page.offset = at;
        page.size = 27 + segments + body;
        // The granule is little-endian in bytes 6 to 13, hence the walk from the top byte down.
        // Eight 0xFF bytes become -1.
        std::uint64_t g = 0;
        for (int i = 7; i >= 0; --i)
            g = (g << 8) | p[6 + i];
        page.granule = std::int64_t(g);
        // A page cut off at the end is dropped, so run() can send each listed range without
        // checking it against the string's size.
        if (at + page.size > ogg.size())
            break;
        pages.push_back(page);
        at += page.size;
    }
    return pages;
}

} // namespace

std::string ffmpegOutput(const std::vector<std::string> &args)
{
    // The pointers refer to the strings in args, which must hold at least the program name;
    // posix_spawnp() needs the closing null.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that adddup2 makes
    // as descriptor 1 stays open there.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args.front().c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end has to be closed before reading, or read() would never see the end of
    // the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string ogg;
    if (spawned == 0) {
        char buf[65536];
        ssize_t n;
        // Reading comes before waitpid(): a child blocked on a full pipe would never exit.
        while ((n = ::read(out[0], buf, sizeof buf)) > 0)
            ogg.append(buf, std::size_t(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ogg.clear();
    }
    ::close(out[0]);
    return ogg;
}

const std::vector<ChainedMount> &chainedMounts()
{
    static const std::vector<ChainedMount> mounts = [] {
        // The escapes in the third title are the UTF-8 bytes of an a with ring. They end at the
        // "p" because it is no hex digit; a letter from a to f there would be taken into the
        // escape.
        const std::vector<ChainedMount::Song> songs = {
            {"Vellamo Quartet", "Low Tide", 440},
            {"Irsa Moll", "Kettle Song", 550},
            {"Kaja & Ove", "Nordlys \xC3\xA5pent", 660},
            {"Vellamo Quartet", "High Tide", 770},
        };
        ChainedMount vorbis {"/chain.ogg", "Ogg Chain (Vorbis)", "libvorbis", "application/ogg", 96, 44100, songs};
        ChainedMount opus {"/chain.opus", "Ogg Chain (Opus)", "libopus", "audio/ogg", 64, 48000, songs};
        // Lossless: the bitrate is what FLAC makes of a tone, about 0.4 Mbit/s.
        ChainedMount flac {"/chain.flac", "Ogg Chain (FLAC)", "flac", "audio/ogg", 0, 44100, songs};
        return std::vector<ChainedMount> {vorbis, opus, flac};
    }();
    return mounts;
}

ChainedSource::ChainedSource(ChainedMount mount, int icecastPort, std::string sourcePassword, double songSeconds,
                             std::string ffmpegProgram)
    : m_mount(std::move(mount)), m_icecastPort(icecastPort), m_sourcePassword(std::move(sourcePassword)),
      m_songSeconds(songSeconds), m_ffmpeg(std::move(ffmpegProgram))
{
}

ChainedSource::~ChainedSource()
{
    stop();
}

void ChainedSource::start()
{
    m_thread = std::thread([this] { run(); });
}

// May be called again, as the destructor does: a joined thread is no longer joinable. An encode in
// progress is finished before the join returns.
void ChainedSource::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

// True once the time has come, at once if it is already past, so a late sender catches up; false
// when stop() was called.
bool ChainedSource::sleepUntil(double when) const
{
    while (!m_stop) {
        const double left = when - nowSeconds();
        if (left <= 0)
            return true;
        // Sleeping at most 0.1 s at a time lets stop() be noticed soon.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, 0.1)));
    }
    return false;
}

// The arguments reach ffmpeg without a shell, so "Kaja & Ove" needs no quoting. The sine source
// has no end of its own; -t sets the song's length.
std::string ChainedSource::encode(const ChainedMount::Song &song, unsigned serial) const
{
    const std::string source = "sine=frequency=" + std::to_string(song.frequency) + ":sample_rate=" + std::to_string(m_mount.sampleRate);
    std::vector<std::string> args = {m_ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", source,
                                     "-t", std::to_string(m_songSeconds), "-ac", "2", "-c:a", m_mount.codec};
    if (m_mount.bitrateKbps > 0)
        args.insert(args.end(), {"-b:a", std::to_string(m_mount.bitrateKbps) + "k"});
    args.insert(args.end(), {"-metadata", "ARTIST=" + song.artist, "-metadata", "TITLE=" + song.title, "-serial_offset",
                             std::to_string(serial), "-f", "ogg", "pipe:1"});
    return ffmpegOutput(args);
}

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int ChainedSource::connectSource() const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(m_icecastPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // icecast takes a source by PUT; the body is the stream, without a length.
    const std::string request = "PUT " + m_mount.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_icecastPort) +
                                "\r\nAuthorization: Basic " + base64Encode("source:" + m_sourcePassword) +
                                "\r\nContent-Type: " + m_mount.contentType + "\r\nIce-Name: " + m_mount.name +
                                "\r\nIce-Public: 0\r\nUser-Agent: kestrune-radio-service\r\n\r\n";
    if (!sendAll(fd, request.data(), request.size())) {
        ::close(fd);
        return -1;
    }
    // The answer: a status line of 200 and headers, within a few seconds.
    std::string answer;
    pollfd pfd {fd, POLLIN, 0};
    // Each wait lasts up to 3 s. Running out of time only ends the reading: a 200 status line that
    // has already arrived still counts below.
    while (answer.find("\r\n\r\n") == std::string::npos && answer.size() < 8192) {
        if (::poll(&pfd, 1, 3000) <= 0)
            break;
        char buf[1024];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        answer.append(buf, std::size_t(n));
    }
    if (answer.compare(0, 12, "HTTP/1.1 200") != 0 && answer.compare(0, 12, "HTTP/1.0 200") != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void ChainedSource::run()
{
    // Opus counts granules at 48 kHz whatever the input rate; Vorbis at its own rate.
    const double granuleRate = m_mount.codec == "libopus" ? 48000.0 : double(m_mount.sampleRate);
    // Both counters live outside the connection loop, so a new connection neither reuses a serial
    // number nor goes back to the first song.
    unsigned serial = 1000;
    std::size_t index = 0;
    while (!m_stop) {
        const int fd = connectSource();
        if (fd < 0) {
            sleepUntil(nowSeconds() + 0.5);
            continue;
        }
        // The timeline: each song starts where the previous one's last granule ended.
        double songStart = nowSeconds();
        bool ok = true;
        while (ok && !m_stop) {
            const ChainedMount::Song &song = m_mount.songs[index % m_mount.songs.size()];
            const std::string ogg = encode(song, serial);
            serial += 1000;
            const std::vector<Page> pages = pagesOf(ogg);
            if (pages.empty()) {
                ok = false;
                break;
            }
            // Opus granules count the decoder's pre-skip too (OpusHead bytes 10-11), which is
            // not heard.
            std::int64_t sent = 0; // granule reached by the pages sent so far
            std::int64_t last = 0;
            std::int64_t preSkip = 0;
            // The first page's body starts after its header and table: with one segment at 28,
            // which puts the pre-skip at bytes 38 and 39. Values 0x38 and 0x01 there make 56 + 256
            // = 312 samples.
            const std::size_t headAt = pages[0].offset + 27 + std::size_t(static_cast<unsigned char>(ogg[pages[0].offset + 26]));
            if (m_mount.codec == "libopus" && headAt + 12 <= ogg.size() && ogg.compare(headAt, 8, "OpusHead") == 0)
                preSkip = static_cast<unsigned char>(ogg[headAt + 10]) | (static_cast<unsigned char>(ogg[headAt + 11]) << 8);
            for (const Page &page : pages) {
                // A page goes out when the audio before it has played.
                if (!sleepUntil(songStart + double(sent) / granuleRate - 0.05)) {
                    ok = false;
                    break;
                }
                if (!sendAll(fd, ogg.data() + page.offset, page.size)) {
                    ok = false;
                    break;
                }
                m_onAir = true;
                // Header pages (granule 0) and pages on which no packet ends (-1) do not move the
                // time forward.
                if (page.granule > 0) {
                    sent = page.granule;
                    last = page.granule;
                }
            }
            // For Opus, a last granule of 480312 with a pre-skip of 312 gives 480000 / 48000 = 10
            // s. A failed send passes here too, so the next connection begins with the following
            // song, whereas a failed encode has left earlier and the same song is tried again.
            songStart += double(std::max<std::int64_t>(last - preSkip, 0)) / granuleRate;
            ++index;
        }
        ::close(fd);
    }
}

} // namespace radio
