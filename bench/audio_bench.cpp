// audio_bench: kestrune-play against the ffmpeg CLI and mpv, in one run, on a local icecast2
// and on our ICY test server.
//
//   audio_bench [--runs 15] [--play-seconds 60] [--kestrune-play PATH] [--output null|pulse]
//
// --output pulse plays (c) on the sound server (a PulseAudio, or PipeWire's pulse layer, must
// answer): kestrune-play on its pulse output, mpv on its pulse output and the ffmpeg CLI on
// its pulse device, so each figure includes the player's own way to the server. The default,
// null, decodes and paces without a sound server.
//
// (a) process start to first decoded audio, median of --runs: for the peers the first 4096
//     bytes of PCM on a pipe, for us the first_audio event; against icecast2 also the floor
//     (a bare socket's time to the first body bytes) and each player's time above it;
// (b) inside our process (this one, linking the library), create call to first sample handed
//     to the output: the first create after init() (codec libraries still loading) and the
//     median of the following ones;
// (c) CPU seconds per minute of real-time playback and peak RSS of each player;
// (d) pre-buffer tuning: first audio and stalls per pre-buffer setting against a server
//     without burst that delivers in 250 ms lumps;
// (e) time to first audio per stream format on the local radio service (when its addresses
//     are in the environment, as `eval "$(scripts/radio-service start)"` leaves them, or given
//     with --icecast-host and --player-host): a .pls whose first entry is dead, an .m3u,
//     chained Ogg Vorbis and Ogg Opus, HLS; each player with its own way of reading the address.
// Prints the figures and the ratios against the goals.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <pthread.h>
#include <unistd.h>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio_files.h"
#include "icecast_fixture.h"
#include "icy_server.h"
#include "process.h"

extern char **environ;

using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1; // read end of its stdout, or -1
};

Child spawnChild(const std::vector<std::string> &argv, bool pipeStdout)
{
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (pipeStdout) {
        if (pipe2(fds, O_CLOEXEC) != 0)
            return {};
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Child c;
    // The benchmark blocks SIGINT and SIGTERM for its own use and ignores SIGPIPE; a peer must
    // not inherit that, or it would never end when told to.
    const DefaultSignalsAttr attr;
    if (posix_spawnp(&c.pid, args[0], &actions, attr.get(), args.data(), environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipeStdout) {
        close(fds[1]);
        c.out = fds[0];
    }
    return c;
}

// Ends the child and collects its resource use. Its pipe closes first: a peer blocked writing
// PCM nobody reads any more would otherwise never see the signal (ffmpeg acts on SIGTERM only
// between writes). A child that has not gone after a grace period is killed.
rusage reap(Child &c, int signal = SIGTERM)
{
    rusage usage{};
    if (c.out >= 0)
        close(c.out);
    if (c.pid > 0) {
        if (signal != SIGTERM)
            kill(c.pid, signal);
        stopProcess(c.pid, 3000, &usage);
    }
    c = Child{};
    return usage;
}

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Reads from fd until stop(buffer) says so or the time-out; returns false on time-out/EOF.
bool readUntil(int fd, const std::function<bool(const std::string &)> &stop, int timeoutMs)
{
    std::string buffer;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[8192];
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer.append(chunk, std::size_t(n));
        if (stop(buffer))
            return true;
    }
    return false;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Time to the first 4096 bytes of PCM on the child's stdout.
double peerFirstPcm(const std::vector<std::string> &argv)
{
    const auto t0 = Clock::now();
    Child c = spawnChild(argv, true);
    const bool ok = readUntil(c.out, [](const std::string &b) { return b.size() >= 4096; }, 15000);
    const double ms = msSince(t0);
    reap(c, SIGKILL);
    return ok ? ms : -1;
}

// Time to kestrune-play's first_audio line; also its create-to-first-sample figure.
double oursFirstAudio(const std::vector<std::string> &argv, double *createToSampleMs, bool *stalled = nullptr,
                      int watchMs = 0)
{
    const auto t0 = Clock::now();
    Child c = spawnChild(argv, true);
    double ms = -1;
    std::string seen;
    readUntil(c.out, [&](const std::string &b) {
        const auto p = b.find("\"event\":\"first_audio\"");
        if (p == std::string::npos)
            return false;
        ms = msSince(t0);
        seen = b;
        return true;
    }, 15000);
    if (ms >= 0 && createToSampleMs) {
        const auto k = seen.find("\"create_to_first_sample_ms\":");
        *createToSampleMs = k == std::string::npos ? -1 : std::atof(seen.c_str() + k + 28);
    }
    if (stalled) {
        *stalled = false;
        readUntil(c.out, [&](const std::string &b) {
            *stalled = b.find("\"event\":\"stall\"") != std::string::npos;
            return *stalled;
        }, watchMs);
    }
    reap(c, SIGKILL);
    return ms;
}

// A bare socket: connect, ask, and wait for the first body byte.
double socketFloor(int port, const std::string &path)
{
    const auto t0 = Clock::now();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(port));
    double ms = -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nIcy-MetaData: 1\r\n\r\n";
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (readUntil(fd, [](const std::string &b) {
                const auto h = b.find("\r\n\r\n");
                return h != std::string::npos && b.size() > h + 4;
            }, 10000))
            ms = msSince(t0);
    }
    close(fd);
    return ms;
}

// Create-to-first-sample inside this process: {first after init, median of the rest}.
std::pair<double, double> inProcessCreateToSample(const std::string &url, int runs)
{
    std::vector<double> ms, headers, decoded;
    audio::setOutput("null");
    if (!audio::init(-1, 44100))
        return {-1, -1};
    // Each create starts at a random point of the output's period, as a listener's click does.
    // Back to back, every create would begin just after the period in which the previous stream
    // started, and then always wait almost a whole period for its first one.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> offsetUs(0, 50'000);
    for (int r = 0; r <= runs; ++r) {
        std::this_thread::sleep_for(std::chrono::microseconds(offsetUs(random)));
        const audio::Handle h = audio::streamCreateURL(url.c_str());
        if (!h)
            continue;
        audio::channelPlay(h, false);
        audio::StreamInfo info{};
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (audio::streamGetInfo(h, &info) && info.firstOutputNs == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (info.firstOutputNs) {
            ms.push_back(double(info.firstOutputNs - info.createStartNs) / 1e6);
            headers.push_back(double(info.headersNs - info.createStartNs) / 1e6);
            decoded.push_back(double(info.firstDecodedNs - info.createStartNs) / 1e6);
        }
        audio::streamFree(h);
    }
    audio::free();
    if (ms.empty())
        return {-1, -1};
    const double first = ms.front();
    ms.erase(ms.begin());
    headers.erase(headers.begin());
    decoded.erase(decoded.begin());
    std::printf("   of which: headers in after %.1f ms, first audio decoded after %.1f ms (medians)\n", median(headers),
                median(decoded));
    return {first, median(ms)};
}

struct Player {
    std::string name;
    std::function<std::vector<std::string>(const std::string &url)> latencyArgs;
    std::function<std::vector<std::string>(const std::string &url, int seconds)> playArgs;
};

} // namespace

int main(int argc, char **argv)
{
    int runs = 15;
    int playSeconds = 60;
    std::string ours = KESTRUNE_PLAY_PATH;
    std::string output = "null";
    std::string serviceIcecast = std::getenv("KESTRUNE_ICECAST_HOST") ? std::getenv("KESTRUNE_ICECAST_HOST") : "";
    std::string servicePlayer = std::getenv("KESTRUNE_PLAYER_HOST") ? std::getenv("KESTRUNE_PLAYER_HOST") : "";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--play-seconds")
            playSeconds = std::max(5, std::atoi(argv[i + 1]));
        else if (key == "--kestrune-play")
            ours = argv[i + 1];
        else if (key == "--output")
            output = argv[i + 1] == std::string("pulse") ? "pulse" : "null";
        else if (key == "--icecast-host")
            serviceIcecast = argv[i + 1];
        else if (key == "--player-host")
            servicePlayer = argv[i + 1];
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C (or SIGTERM) must not leave icecast2 and its sources running: a thread takes the
    // signal, stops the fixture and ends the process.
    static IcecastFixture icecast;
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        std::fprintf(stderr, "interrupted: stopping icecast2\n");
        icecast.stop();
        _exit(130);
    }).detach();

    std::printf("== set-up\n");
    if (!icecast.start() || !icecast.addMount("/bench.mp3", "mp3", 440)) {
        std::fprintf(stderr, "icecast2 did not start\n");
        return 1;
    }
    TempDir dir("kestrune-bench");
    IcyServer icy;
    IcyRoute route;
    route.body = encodeTone(dir.path(), "mp3", 440, 30.0);
    route.metaInterval = 16000;
    route.metaEveryInterval = "StreamTitle='Bench - Tone';";
    icy.setRoute("/bench.mp3", route);
    IcyRoute lumpy = route;
    lumpy.burstBytes = 0;
    lumpy.paceIntervalMs = 250;
    icy.setRoute("/lumpy.mp3", lumpy);
    if (route.body.empty() || !icy.start()) {
        std::fprintf(stderr, "ICY test server did not start\n");
        return 1;
    }
    // Let icecast fill its burst buffer, as a station that has been on air for a while.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::printf("icecast2 on port %d, ICY test server on port %d, %d runs each\n", icecast.port(), icy.port(), runs);

    const std::vector<Player> players = {
        {"kestrune-play", [&](const std::string &u) { return std::vector<std::string>{ours, u, "--output", "null"}; },
         [&](const std::string &u, int s) {
             return std::vector<std::string>{ours, u, "--output", output, "--seconds", std::to_string(s + 5)};
         }},
        {"ffmpeg", [](const std::string &u) {
             return std::vector<std::string>{"ffmpeg", "-nostdin", "-loglevel", "quiet", "-f", "mp3", "-probesize", "32",
                                             "-analyzeduration", "0", "-i", u, "-f", "f32le", "-ac", "2", "-ar", "44100", "pipe:1"};
         },
         [&](const std::string &u, int) {
             if (output == "pulse")
                 return std::vector<std::string>{"ffmpeg", "-nostdin", "-loglevel", "quiet", "-f", "mp3", "-probesize", "32",
                                                 "-analyzeduration", "0", "-i", u, "-f", "pulse", "default"};
             return std::vector<std::string>{"ffmpeg", "-nostdin", "-loglevel", "quiet", "-f", "mp3", "-probesize", "32",
                                             "-analyzeduration", "0", "-i", u, "-f", "f32le", "-ac", "2", "-ar", "44100", "pipe:1"};
         }},
        {"mpv", [](const std::string &u) {
             return std::vector<std::string>{"mpv", "--no-config", "--no-video", "--really-quiet", "--ao=pcm",
                                             "--ao-pcm-file=/dev/stdout", "--ao-pcm-waveheader=no", u};
         },
         [&](const std::string &u, int) {
             return std::vector<std::string>{"mpv", "--no-config", "--no-video", "--really-quiet", "--ao=" + output, u};
         }},
    };

    struct Target {
        std::string name;
        std::string url;
        int port;
        std::string path;
    };
    const std::vector<Target> targets = {
        {"icecast2", icecast.url("/bench.mp3"), icecast.port(), "/bench.mp3"},
        {"ICY test server", icy.url("/bench.mp3"), icy.port(), "/bench.mp3"},
    };

    double oursAboveFloor = 0, fastestPeerAboveFloor = 1e9, createToSampleIcy = 0;
    for (const Target &t : targets) {
        std::printf("\n== (a) process start to first decoded audio, %s (median of %d, ms)\n", t.name.c_str(), runs);
        std::vector<double> floor;
        std::vector<std::vector<double>> times(players.size());
        std::vector<double> createToSample;
        for (int r = 0; r < runs; ++r) {
            floor.push_back(socketFloor(t.port, t.path));
            for (std::size_t p = 0; p < players.size(); ++p) {
                double cts = -1;
                const double ms = p == 0 ? oursFirstAudio(players[p].latencyArgs(t.url), &cts)
                                         : peerFirstPcm(players[p].latencyArgs(t.url));
                if (ms >= 0)
                    times[p].push_back(ms);
                if (p == 0 && cts >= 0)
                    createToSample.push_back(cts);
            }
        }
        const double f = median(floor);
        std::printf("%-16s %8.1f\n", "socket floor", f);
        for (std::size_t p = 0; p < players.size(); ++p) {
            const double m = median(times[p]);
            std::printf("%-16s %8.1f   above floor %7.1f   (%zu/%d runs ok)\n", players[p].name.c_str(), m, m - f,
                        times[p].size(), runs);
            if (t.name == "icecast2") {
                if (p == 0)
                    oursAboveFloor = m - f;
                else if (!times[p].empty())
                    fastestPeerAboveFloor = std::min(fastestPeerAboveFloor, m - f);
            }
        }
        std::printf("   kestrune-play's own create-to-first-sample (codec libraries loading meanwhile): %.1f ms\n",
                    median(createToSample));
        const auto [cold, warm] = inProcessCreateToSample(t.url, runs);
        std::printf("== (b) create call to first sample handed to the output, in process, %s: first after init "
                    "%.1f ms, then %.1f ms (median of %d)\n",
                    t.name.c_str(), cold, warm, runs);
        if (t.name != "icecast2")
            createToSampleIcy = warm;
    }

    std::printf("\n== (c) CPU and memory over %d s of real-time playback from icecast2, output %s\n", playSeconds,
                output.c_str());
    double ourCpuPerMinute = 0, ourRssMiB = 0;
    for (const Player &p : players) {
        Child c = spawnChild(p.playArgs(targets[0].url, playSeconds), false);
        std::this_thread::sleep_for(std::chrono::seconds(playSeconds));
        const rusage u = reap(c, SIGTERM);
        const double cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        const double perMinute = cpu * 60.0 / playSeconds;
        const double rssMiB = double(u.ru_maxrss) / 1024.0;
        std::printf("%-16s CPU %6.3f s/min   peak RSS %6.1f MiB\n", p.name.c_str(), perMinute, rssMiB);
        if (&p == &players[0]) {
            ourCpuPerMinute = perMinute;
            ourRssMiB = rssMiB;
        }
    }

    std::printf("\n== (d) pre-buffer against a server without burst that sends 250 ms lumps\n");
    for (int prebuffer : {0, 50, 100, 200, 300, 500}) {
        std::vector<double> times;
        int stalls = 0;
        const int n = std::max(3, runs / 3);
        for (int r = 0; r < n; ++r) {
            bool stalled = false;
            const double ms = oursFirstAudio({ours, icy.url("/lumpy.mp3"), "--output", "null", "--prebuffer",
                                              std::to_string(prebuffer)},
                                             nullptr, &stalled, 3000);
            if (ms >= 0)
                times.push_back(ms);
            stalls += stalled;
        }
        std::printf("pre-buffer %4d ms: first audio %7.1f ms (median of %d), stalled within 3 s in %d of %d runs\n",
                    prebuffer, median(times), n, stalls, n);
    }

    if (!serviceIcecast.empty() && !servicePlayer.empty()) {
        std::printf("\n== (e) process start to first decoded audio per format, local radio service (median of %d, ms)\n",
                    runs);
        struct Format {
            const char *name;
            std::string url;
            const char *ffmpegFormat; // forced demuxer, or nullptr to probe
        };
        const std::vector<Format> formats = {
            {"MP3 (reference)", serviceIcecast + "/zuravevidez.mp3", "mp3"},
            {".pls, dead first", servicePlayer + "/listen/zuravevidez.pls", nullptr},
            {".m3u", servicePlayer + "/listen/zuravevidez.m3u", nullptr},
            {"Ogg Vorbis chain", serviceIcecast + "/chain.ogg", "ogg"},
            {"Ogg Opus chain", serviceIcecast + "/chain.opus", "ogg"},
            {"Ogg FLAC chain", serviceIcecast + "/chain.flac", "ogg"},
            {"AAC-LC (ADTS)", serviceIcecast + "/nordlicht.aac", "aac"},
            {"HE-AAC (ADTS)", serviceIcecast + "/nordlicht-he.aac", "aac"},
            {"HE-AACv2 (ADTS)", serviceIcecast + "/nordlicht-hev2.aac", "aac"},
            {"HLS (master)", servicePlayer + "/hls/master.m3u8", nullptr},
            {"HLS ADTS+ID3", servicePlayer + "/hls/id3/live.m3u8", nullptr},
            {"HLS TS+timed ID3", servicePlayer + "/hls/id3ts/live.m3u8", nullptr},
        };
        std::printf("%-18s %14s %14s %14s\n", "format", "kestrune-play", "ffmpeg", "mpv");
        for (const Format &f : formats) {
            std::vector<std::string> ffmpegArgs = {"ffmpeg", "-nostdin", "-loglevel", "quiet"};
            if (f.ffmpegFormat)
                ffmpegArgs.insert(ffmpegArgs.end(), {"-f", f.ffmpegFormat, "-probesize", "32", "-analyzeduration", "0"});
            ffmpegArgs.insert(ffmpegArgs.end(), {"-i", f.url, "-f", "f32le", "-ac", "2", "-ar", "44100", "pipe:1"});
            const std::vector<std::vector<std::string>> argvs = {
                {ours, f.url, "--output", "null"},
                ffmpegArgs,
                {"mpv", "--no-config", "--no-video", "--really-quiet", "--ao=pcm", "--ao-pcm-file=/dev/stdout",
                 "--ao-pcm-waveheader=no", f.url},
            };
            std::printf("%-18s", f.name);
            for (std::size_t p = 0; p < argvs.size(); ++p) {
                std::vector<double> times;
                for (int r = 0; r < runs; ++r) {
                    const double ms = p == 0 ? oursFirstAudio(argvs[p], nullptr) : peerFirstPcm(argvs[p]);
                    if (ms >= 0)
                        times.push_back(ms);
                }
                if (times.empty())
                    std::printf(" %14s", "fails");
                else
                    std::printf(" %8.1f (%2zu)", median(times), times.size());
            }
            std::printf("\n");
        }
        std::printf("(in brackets: runs that gave audio)\n");
    }

    std::printf("\n== goals\n");
    std::printf("time above floor vs fastest peer: %.1f / %.1f ms = %.2f (goal <= 0.50)\n", oursAboveFloor,
                fastestPeerAboveFloor, oursAboveFloor / fastestPeerAboveFloor);
    std::printf("create to first sample, ICY test server: %.1f ms (goal <= 20)\n", createToSampleIcy);
    std::printf("CPU per minute: %.3f s (goal <= 0.5)\n", ourCpuPerMinute);
    std::printf("peak RSS: %.1f MiB (goal <= 30)\n", ourRssMiB);
    return 0;
}
