// kestrune-radio-service: the local radio service. icecast2 with generated stations, the
// HTTP hosts for every document the player reads, and a control interface for tests, all on
// 127.0.0.1. Normally driven by scripts/radio-service (start/stop).
//
// Start-up order: ports, icecast2, one ffmpeg per mount, pictures, HTTP hosts, first titles
// on air, title rotation; then <state>/env is written, which tells the start script that
// every part answers. Stop (SIGTERM, SIGINT or SIGHUP) goes: env file removed, rotation
// stopped, HTTP hosts closed, children terminated and reaped, exit. The process leads its
// own process group and its children stay in it, so the group can be signalled as a whole.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include <QGuiApplication>
#include <httplib.h>

#include "artwork.h"
#include "broadcast.h"
#include "catalogue.h"
#include "control_server.h"
#include "documents.h"
#include "icecast_setup.h"
#include "overrides.h"
#include "process_supervisor.h"
#include "chained_source.h"
#include "titled_hls.h"
#include "request_log.h"
#include "service_settings.h"
#include "web_front.h"

namespace fs = std::filesystem;
using namespace radio;

namespace {

constexpr int kPortBlockStep = 10;
constexpr int kPortBlockTries = 20;
constexpr auto kStartTimeout = std::chrono::seconds(30);

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

// Waits up to timeout for a stop signal; true when one arrived.
bool stopRequested(std::chrono::milliseconds timeout)
{
    const sigset_t set = stopSignals();
    timespec ts {static_cast<time_t>(timeout.count() / 1000), static_cast<long>((timeout.count() % 1000) * 1000000)};
    const int sig = sigtimedwait(&set, nullptr, &ts);
    if (sig > 0) {
        std::fprintf(stderr, "radio-service: stop requested (signal %d)\n", sig);
        return true;
    }
    return false;
}

// Picks the ports: the configured block, or when none was configured, the first free block
// from the default on, so a second service (another test run) does not collide.
bool choosePorts(ServiceSettings &settings, std::string &error)
{
    const int tries = settings.portsExplicit ? 1 : kPortBlockTries;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0)
            settings.portBase += kPortBlockStep;
        int busy = 0;
        for (int r = 0; r < kRoleCount && !busy; ++r)
            if (!loopbackPortIsFree(settings.port(static_cast<Role>(r))))
                busy = settings.port(static_cast<Role>(r));
        if (!busy) {
            if (attempt > 0)
                std::fprintf(stderr, "radio-service: default ports busy, using port base %d\n", settings.portBase);
            return true;
        }
        error = "port " + std::to_string(busy) + " on 127.0.0.1 is in use";
    }
    if (!settings.portsExplicit)
        error += " (and the next blocks too)";
    return false;
}

std::string base(int port)
{
    return "http://127.0.0.1:" + std::to_string(port);
}

bool icecastAnswers(int port, const IcecastSecrets &secrets)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(0, 300000);
    client.set_read_timeout(2);
    client.set_basic_auth("admin", secrets.adminPassword.c_str());
    const auto res = client.Get("/admin/stats");
    return res && res->status == 200;
}

bool writeEnvFile(const fs::path &stateDir, const std::string &text)
{
    const fs::path tmp = stateDir / "env.tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << text;
        if (!out)
            return false;
    }
    std::error_code ec;
    fs::rename(tmp, stateDir / "env", ec);
    return !ec;
}

} // namespace

int main(int argc, char **argv)
{
    const auto started = std::chrono::steady_clock::now();
    auto stage = [&started](const char *what) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::fprintf(stderr, "radio-service: %s after %lld ms\n", what, static_cast<long long>(ms.count()));
    };
    ServiceSettings settings;
    {
        std::string error;
        bool help = false;
        if (!parseSettings(std::vector<std::string>(argv + 1, argv + argc), settings, error, help)) {
            std::fprintf(stderr, "kestrune-radio-service: %s\n%s", error.c_str(), usageText().c_str());
            return 2;
        }
        if (help) {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        }
    }

    // A script's background job starts with SIGINT ignored; the service wants it as a stop
    // signal like the others, taken synchronously by sigtimedwait on the main thread. The
    // mask is set before any thread exists, so every thread inherits it.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGPIPE, SIG_IGN);
    const sigset_t blocked = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    if (::getpgrp() != ::getpid())
        ::setpgid(0, 0);

    std::error_code ec;
    fs::create_directories(settings.stateDir, ec);
    fs::remove(settings.stateDir / "env", ec);

    std::string error;
    if (!choosePorts(settings, error)) {
        std::fprintf(stderr, "radio-service: %s\n", error.c_str());
        return 1;
    }
    Hosts hosts {base(settings.port(Role::Icecast)),   base(settings.port(Role::Player)), base(settings.port(Role::Site)),
                 base(settings.port(Role::Billboard)), base(settings.port(Role::Vip)),    base(settings.port(Role::Control))};

    const Catalogue &cat = catalogue();
    const IcecastSecrets secrets = makeIcecastSecrets();
    ProcessSupervisor supervisor;
    Broadcast broadcast(cat, settings.port(Role::Icecast), secrets.adminPassword, settings.titleSeconds);
    RequestLog requestLog;
    OverrideTable overrides;
    WebFront front(settings, hosts, cat, broadcast, requestLog, overrides);
    ControlServer control(settings, hosts, broadcast, requestLog, overrides, [&supervisor] { return supervisor.processes(); });
    control.setSourceHold([&supervisor](const std::string &process, std::chrono::milliseconds duration) {
        supervisor.requestHold(process, duration);
    });
    std::optional<QGuiApplication> qtApp;
    std::optional<ArtStore> art;

    bool ok = true;
    bool stop = false;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    auto failed = [&](const std::string &why) {
        std::fprintf(stderr, "radio-service: %s\n", why.c_str());
        ok = false;
    };

    const fs::path config = settings.stateDir / "icecast.xml";
    if (!writeIcecastConfig(config, settings, secrets, error) || !front.bind(error) || !control.bind(error))
        failed(error);

    if (ok && !supervisor.start({"icecast2", icecastCommand(settings, config), settings.stateDir / "icecast.log", 0, {}}, error))
        failed(error);
    while (ok && !icecastAnswers(settings.port(Role::Icecast), secrets)) {
        if (!supervisor.running("icecast2"))
            failed("icecast2 ended during start; see " + (settings.stateDir / "icecast.log").string());
        else if (std::chrono::steady_clock::now() > deadline)
            failed("icecast2 did not answer in time");
        else if ((stop = stopRequested(std::chrono::milliseconds(50))))
            ok = false;
    }

    if (ok)
        stage("icecast2 answers");

    for (const Station &station : cat.stations) {
        for (const Mount *mount : station.mounts()) {
            if (!ok)
                continue;
            const std::string name = "ffmpeg " + mount->path;
            const std::string path = mount->path;
            ProcessSupervisor::Spec spec {name, ffmpegCommand(settings, station, *mount, secrets),
                                          settings.stateDir / ("ffmpeg" + std::string(mount->path).replace(0, 1, "-") + ".log"),
                                          SIGTERM, [&broadcast, path] { broadcast.mountRestarted(path); }};
            if (!supervisor.start(std::move(spec), error))
                failed(error);
        }
    }

    if (ok) {
        // The HLS station starts afresh: a playlist left from an earlier run would name
        // segments that are gone.
        fs::remove_all(settings.stateDir / "hls", ec);
        fs::create_directories(settings.stateDir / "hls" / "v0", ec);
        fs::create_directories(settings.stateDir / "hls" / "v1", ec);
        if (!supervisor.start({"ffmpeg hls", hlsCommand(settings), settings.stateDir / "ffmpeg-hls.log", SIGTERM, {}}, error))
            failed(error);
    }
    TitledHls titledHls(settings.stateDir / "hls" / "id3", settings.titleSeconds, settings.ffmpegProgram);
    TitledHls titledTs(settings.stateDir / "hls" / "id3ts", settings.titleSeconds, settings.ffmpegProgram,
                       TitledHls::Packing::MpegTs);
    if (ok) {
        titledHls.start();
        titledTs.start();
    }
    auto hlsOnAir = [&settings, &titledHls, &titledTs] {
        std::error_code e;
        return fs::exists(settings.stateDir / "hls" / "master.m3u8", e) && titledHls.onAir() && titledTs.onAir();
    };

    std::vector<std::unique_ptr<ChainedSource>> chained;
    if (ok) {
        for (const ChainedMount &mount : chainedMounts()) {
            chained.push_back(std::make_unique<ChainedSource>(mount, settings.port(Role::Icecast), secrets.sourcePassword,
                                                              settings.titleSeconds, settings.ffmpegProgram));
            chained.back()->start();
        }
    }
    auto chainedOnAir = [&chained] {
        for (const auto &source : chained)
            if (!source->onAir())
                return false;
        return true;
    };

    if (ok) {
        // QGuiApplication gives QPainter its fonts and image plug-ins; no window system is
        // needed. Qt wants a private runtime folder; without one it makes one in /tmp.
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            const fs::path runtime = settings.stateDir / "runtime";
            fs::create_directories(runtime, ec);
            fs::permissions(runtime, fs::perms::owner_all, ec);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
        static int qtArgc = 3;
        static char qtArg0[] = "kestrune-radio-service", qtArg1[] = "-platform", qtArg2[] = "offscreen";
        static char *qtArgv[] = {qtArg0, qtArg1, qtArg2, nullptr};
        qtApp.emplace(qtArgc, qtArgv);
        art.emplace(cat);
        front.start(&*art);
        control.start();
    }

    while (ok && !(broadcast.pushPending() && chainedOnAir() && hlsOnAir())) {
        supervisor.poll();
        if (std::chrono::steady_clock::now() > deadline)
            failed("the stations did not come on air in time; see the ffmpeg logs in " + settings.stateDir.string());
        else if ((stop = stopRequested(std::chrono::milliseconds(50))))
            ok = false;
    }

    if (ok) {
        stage("stations on air");
        broadcast.start();
        std::string env;
        env += "KESTRUNE_PLAYER_HOST=" + hosts.player + "\n";
        env += "KESTRUNE_SITE_HOST=" + hosts.site + "\n";
        env += "KESTRUNE_BILLBOARD_HOST=" + hosts.billboard + "\n";
        env += "KESTRUNE_VIP_HOST=" + hosts.vip + "\n";
        env += "KESTRUNE_SERVICE_CONTROL=" + hosts.control + "\n";
        env += "KESTRUNE_ICECAST_HOST=" + hosts.icecast + "\n";
        if (!writeEnvFile(settings.stateDir, env))
            failed("cannot write " + (settings.stateDir / "env").string());
        std::fprintf(stderr, "radio-service: ready (pid %d)\n%s", ::getpid(), env.c_str());
        // Pictures are drawn on first request; drawing the rest in the background, at a
        // lower priority, keeps later first requests quick.
        std::thread([&art] {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
            art->warmUp();
        }).detach();
    }

    while (ok && !stopRequested(std::chrono::milliseconds(250)))
        supervisor.poll();

    fs::remove(settings.stateDir / "env", ec);
    broadcast.stop();
    for (auto &source : chained)
        source->stop();
    titledHls.stop();
    titledTs.stop();
    control.stop();
    front.stop();
    supervisor.stopAll(std::chrono::seconds(8));
    std::fprintf(stderr, "radio-service: stopped\n");
    std::fflush(stderr);
    // The HTTP servers' threads may still wait on idle keep-alive connections; every child is
    // gone, so leave without joining them.
    ::_exit(ok || stop ? 0 : 1);
}
