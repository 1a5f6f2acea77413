// The fault matrix: one row per way a server can misbehave, each naming what the listener
// sees. Stream rows run the main screen on the real player engine and audio library, playing
// from the ICY test server; document rows run the app's readers against the local radio
// service, whose control interface shapes the answers. Every row then checks that the next
// action works (a good station plays, a good document is read) and that memory stayed far
// below what the server sent.

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/common/app_settings.h"
#include "app/common/http_client.h"
#include "app/common/json_value.h"
#include "app/screen/main_screen.h"
#include "app/stations/orvane_config.h"
#include "app/panels/radio/blog_headline.h"
#include "app/panels/chart/chart.h"
#include "app/panels/last/last.h"
#include "app/common/preference_store.h"
#include "app/common/service_endpoints.h"
#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio_files.h"
#include "engine/messenger.h"
#include "host/player/player_engine.h"
#include "icy_server.h"
#include "plugins/fake/fake_plugins.h"
#include "process.h"
#include "service_control.h"

using app::Json;
using app::MainScreen;
using testsupport::IcyRoute;
using testsupport::IcyServer;

namespace {

// ------------------------------------------------------------------------------- the table

enum class Target { Stream, Config, Stations, Feed, Charts, History };

enum class Fault {
    KilledMidStream,  // the server goes away while the stream plays
    Freezes,          // the server stops sending while the stream plays, the connection open
    NeverAnswers,     // accepts the connection, reads the request, says nothing
    SlowHeaders,      // the answer's headers at one byte per second
    FallsSilent,      // the answer's headers and the start of its body, then nothing, the connection open
    GarbageMidStream, // random bytes in the middle of an MP3 stream
    CodecSwitch,      // an MP3 stream that goes on in AAC
    RedirectLoop,     // a redirect to itself
    Huge,             // a 50 MB document
    Endless,          // a document that never ends
    UntrustedTls,     // HTTPS with a self-signed certificate
    UnresolvableName, // a host name under .invalid
};

// What the listener sees.
enum class Sees {
    Toast,        // the snack message `text`, with the play symbol
    Reconnecting, // the reconnecting state (the stream ended; reconnecting is on)
    KeepsPlaying, // the stop symbol, and sound goes on past the fault
    Stalled,      // the play symbol: the stream stalled, then ended (reconnecting is off)
    PanelText,    // the panel shows `text` in its centre
    Nothing,      // a background fetch: nothing on screen; `text` goes to the diagnostics
};

struct Row {
    const char *name;
    Target target;
    Fault fault;
    Sees sees;
    const char *text;  // the toast, the panel's text, or the reader's error (diagnostics)
    int audioCode = 0; // stream rows: the audio library's code for the failure
};

// Rows print as their names.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

constexpr std::int64_t kHugeBytes = 50'000'000;
// "Well under the document size": no row may add this much resident memory.
constexpr std::int64_t kMaxGrowthBytes = 25'000'000;

const Row kRows[] = {
    {"StreamServerKilled", Target::Stream, Fault::KilledMidStream, Sees::Reconnecting, "", audio::Ok},
    {"StreamServerKilledReconnectOff", Target::Stream, Fault::KilledMidStream, Sees::Stalled, "", audio::Ok},
    {"StreamServerFreezes", Target::Stream, Fault::Freezes, Sees::Stalled, "", audio::ErrorTimeout},
    {"StreamNeverAnswers", Target::Stream, Fault::NeverAnswers, Sees::Toast, "Could not play Faulty FM", audio::ErrorTimeout},
    {"StreamSlowHeaders", Target::Stream, Fault::SlowHeaders, Sees::Toast, "Could not play Faulty FM", audio::ErrorTimeout},
    {"StreamGarbage", Target::Stream, Fault::GarbageMidStream, Sees::KeepsPlaying, ""},
    {"StreamCodecSwitch", Target::Stream, Fault::CodecSwitch, Sees::Reconnecting, "", audio::ErrorFormat},
    {"StreamRedirectLoop", Target::Stream, Fault::RedirectLoop, Sees::Toast, "Could not play Faulty FM", audio::ErrorRedirects},
    {"StreamUntrustedCertificate", Target::Stream, Fault::UntrustedTls, Sees::Toast, "Could not play Faulty FM", audio::ErrorTls},
    {"StreamUnresolvableName", Target::Stream, Fault::UnresolvableName, Sees::Toast, "Could not play Faulty FM", audio::ErrorConnect},

    {"ConfigHuge", Target::Config, Fault::Huge, Sees::Nothing, "The answer is larger than 1 MiB and was not read"},
    {"StationsHuge", Target::Stations, Fault::Huge, Sees::Nothing, "The answer is larger than 8 MiB and was not read"},
    {"FeedHuge", Target::Feed, Fault::Huge, Sees::Nothing, "The answer is larger than 8 MiB and was not read"},
    {"ChartsHuge", Target::Charts, Fault::Huge, Sees::PanelText, "Error: The answer is larger than 8 MiB and was not read"},
    {"HistoryHuge", Target::History, Fault::Huge, Sees::PanelText, "Error: The answer is larger than 8 MiB and was not read"},
    {"HistoryEndless", Target::History, Fault::Endless, Sees::PanelText, "Error: The answer is larger than 8 MiB and was not read"},
    {"ConfigEndless", Target::Config, Fault::Endless, Sees::Nothing, "The answer is larger than 1 MiB and was not read"},
    {"ChartsSlowHeaders", Target::Charts, Fault::SlowHeaders, Sees::PanelText, "Error: No complete answer within 3 s"},
    {"ChartsFallsSilent", Target::Charts, Fault::FallsSilent, Sees::PanelText, "Error: Nothing came from the server for 2 s"},
    {"ChartsRedirectLoop", Target::Charts, Fault::RedirectLoop, Sees::PanelText, "Error: Exception: Failed to load chart data"},
    {"ChartsUntrustedCertificate", Target::Charts, Fault::UntrustedTls, Sees::PanelText,
     "Error: SSL handshake failed: The certificate is self-signed, and untrusted"},
    {"HistoryUnresolvableName", Target::History, Fault::UnresolvableName, Sees::PanelText,
     "Error: Host radio.invalid not found"},
};

// ------------------------------------------------------------------------------- helpers

const QString kStationsPath = QStringLiteral("/meta/stations.json");
const QString kConfigPath = QStringLiteral("/orvane.json");
const QString kFeedPath = QStringLiteral("/main/feed");
const QString kChartPath = QStringLiteral("/load/charts/data.xml");
const QString kHistoryPath = QStringLiteral("/meta/history/zuravevidez/zuravevidez.json");

struct Files {
    testsupport::TempDir dir{"kestrune-fault-matrix"};
    std::string mp3 = testsupport::encodeTone(dir.path(), "mp3", 440, 12.0);
    std::string aac = testsupport::encodeTone(dir.path(), "aac", 660, 12.0);
    std::string cert = dir.file("cert.pem");
    std::string key = dir.file("key.pem");
    bool certMade = testsupport::runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                             "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                             "subjectAltName=IP:127.0.0.1"},
                                            dir.file("openssl.log"))
                    == 0;

    static Files &get()
    {
        static Files files;
        return files;
    }
};

std::int64_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return std::int64_t(resident) * ::sysconf(_SC_PAGESIZE);
}

// The highest resident size seen while waiting.
std::int64_t g_peakResident = 0;

// Runs the event loop until done() or the time is up, watching resident memory meanwhile.
template <typename Pred>
bool waitUntil(Pred done, int timeoutMs = 30000)
{
    return waitFor([&] {
        g_peakResident = std::max(g_peakResident, residentBytes());
        return bool(done());
    }, timeoutMs);
}

// The module's diagnostic lines, kept for the rows that check them.
std::mutex g_logLock;
std::vector<std::string> g_log;
QtMessageHandler g_previousHandler = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        std::lock_guard lock(g_logLock);
        g_log.push_back(message.toStdString());
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

bool logContains(const std::string &needle)
{
    std::lock_guard lock(g_logLock);
    return std::any_of(g_log.begin(), g_log.end(), [&](const std::string &line) { return line.find(needle) != std::string::npos; });
}

// Sets an environment variable for one row, and puts the old value back after it.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// ------------------------------------------------------------------------------- the fixture

class FaultMatrix : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "fault_matrix_test";
        static char *argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        if (!g_previousHandler)
            g_previousHandler = qInstallMessageHandler(keepMessage);
    }

    void SetUp() override
    {
        if (!control.available())
            GTEST_SKIP() << "needs the local radio service: run through scripts/test-session";
        ASSERT_FALSE(Files::get().mp3.empty()) << "ffmpeg could not encode the test tone";
        ASSERT_FALSE(Files::get().aac.empty()) << "ffmpeg could not encode the AAC tone";
        ASSERT_TRUE(Files::get().certMade) << "openssl could not make the test certificate";
        control.reset();
        {
            std::lock_guard lock(g_logLock);
            g_log.clear();
        }
        auto store = app::openPreferenceStore();
        for (const char *key : {"networkPreference", "user", "pass", "isvip", "viponboot", "reconnect"})
            store->remove(QLatin1String(key));
        store->sync();

        IcyRoute live;
        live.body = Files::get().mp3;
        good.setRoute("/live", live);
        ASSERT_TRUE(good.start());
        ASSERT_TRUE(tls.enableTls(Files::get().cert, Files::get().key));
        ASSERT_TRUE(tls.start());

        // The player engine as the host sets it up, with the real audio library.
        audio::setConfig(audio::ConfigConnectTimeoutMs, 2000);
        audio::setConfig(audio::ConfigReadTimeoutMs, 2000);
        ASSERT_TRUE(audio::setOutput("null"));
        player::setAudioApi(&player::systemAudioApi());
        player::resetPlayerState();
        playerThread.start();
        playerContext = new QObject;
        playerContext->moveToThread(&playerThread);
        player::initChannelEnds(&hostMessenger, &uiMessenger, playerContext);
        player::audioStart();

        MainScreen::Links links;
        links.requests = &hostMessenger;
        links.calls = &uiMessenger;
        links.tray = &tray;
        links.connectivity = &connectivity;
        links.windowManager = &windowManager;
        links.leaveApplication = [] {};
        screen = std::make_unique<MainScreen>(links);
        QObject::connect(screen.get(), &MainScreen::toastRequested, screen.get(),
                         [this](const QString &text, bool) { toasts.push_back(text); });
    }

    void TearDown() override
    {
        if (!playerContext)
            return;
        screen.reset();
        hostMessenger.shutdown();
        uiMessenger.shutdown();
        player::audioStop();
        playerContext->deleteLater();
        playerThread.quit();
        playerThread.wait();
        player::setAudioApi(nullptr);
        audio::setConfig(audio::ConfigConnectTimeoutMs, audio::kDefaultConnectTimeoutMs);
        audio::setConfig(audio::ConfigReadTimeoutMs, audio::kDefaultReadTimeoutMs);
        app::HttpClient::setDeadlineMs(app::HttpClient::kDefaultDeadlineMs);
        app::HttpClient::setSilenceTimeoutMs(app::HttpClient::kTransferTimeoutMs);
        faulty.stop();
        good.stop();
        tls.stop();
        control.reset();
    }

    // ------------------------------------------------------------------- stream rows

    // The faulty station's address for the row's fault, with its server set up.
    std::string faultyStream(Fault fault)
    {
        IcyRoute route;
        route.body = Files::get().mp3;
        route.burstBytes = 16000; // 1 s: a killed server is heard soon
        switch (fault) {
        case Fault::KilledMidStream:
            break;
        case Fault::Freezes:
            route.pauseAtByte = 48000; // after 3 s of audio, silence for longer than any wait
            route.pauseMs = 600000;
            break;
        case Fault::NeverAnswers:
            route.neverAnswer = true;
            break;
        case Fault::SlowHeaders:
            route.headerByteDelayMs = 1000;
            break;
        case Fault::GarbageMidStream: {
            // 16 KB of noise after 3 s of audio, then the tone again.
            std::string noise(16000, '\0');
            unsigned state = 12345;
            for (char &c : noise) {
                state = state * 1103515245u + 12345u;
                c = char(state >> 16);
            }
            route.body = Files::get().mp3.substr(0, 48000) + noise + Files::get().mp3.substr(48000);
            break;
        }
        case Fault::CodecSwitch:
            // 3 s of MP3, then the station's source comes back with AAC on the same mount,
            // for longer than any row waits.
            route.body = Files::get().mp3.substr(0, 48000) + Files::get().aac + Files::get().aac + Files::get().aac;
            route.loop = false;
            break;
        case Fault::RedirectLoop:
            route.status = 302;
            route.icyStatusLine = false;
            route.location = "/faulty";
            break;
        case Fault::UntrustedTls:
            tls.setRoute("/faulty", route);
            return tls.url("/faulty");
        case Fault::UnresolvableName:
            return "http://radio.invalid/faulty";
        default:
            ADD_FAILURE() << "not a stream fault";
        }
        faulty.setRoute("/faulty", route);
        if (!faulty.start())
            ADD_FAILURE() << "the faulty server did not start";
        return faulty.url("/faulty");
    }

    // Start-up with a catalogue of the faulty station (row 0) and a good one (row 1).
    void startWithStations(const std::string &faultyUrl)
    {
        Json stations = {
            {"faulty", {{"name", "Faulty FM"}, {"url1", faultyUrl}, {"id", 1}, {"meta", kHistoryPath.toStdString()}}},
            {"good", {{"name", "Good FM"}, {"url1", good.url("/live")}, {"id", 2}, {"meta", kHistoryPath.toStdString()}}},
        };
        control.override({{"path", kStationsPath.toStdString()}, {"status", 200},
                          {"content_type", "application/json; charset=utf-8"}, {"body", stations.dump()}});
        bool opened = false;
        QObject::connect(screen.get(), &MainScreen::drawerOpenRequested, screen.get(), [&opened] { opened = true; });
        screen->startUp();
        ASSERT_TRUE(waitUntil([&] { return opened; })) << "the catalogue did not arrive";
        control.reset();
    }

    audio::StreamInfo currentStreamInfo()
    {
        audio::StreamInfo info{};
        audio::streamGetInfo(player::playerState().currentStream, &info);
        return info;
    }

    bool enginePlays()
    {
        std::optional<bool> answer;
        screen->playback()->isPlaying([&](bool playing) { answer = playing; });
        return waitUntil([&] { return answer.has_value(); }) && *answer;
    }

    void runStreamRow(const Row &row)
    {
        const bool reconnects = row.sees == Sees::Reconnecting;
        if (reconnects)
            app::AppSettings().setReconnect(true);
        ASSERT_NO_FATAL_FAILURE(startWithStations(faultyStream(row.fault)));
        const std::int64_t before = residentBytes();
        g_peakResident = before;

        screen->playback()->stationSelect(0);
        switch (row.fault) {
        case Fault::KilledMidStream:
            ASSERT_TRUE(waitUntil([&] { return screen->playback()->playing() && currentStreamInfo().framesPlayed > 44100; }));
            faulty.stop();
            break;
        case Fault::Freezes:
            ASSERT_TRUE(waitUntil([&] { return screen->playback()->playing(); }));
            break;
        case Fault::CodecSwitch:
            // The source's new codec is what the mount serves from now on.
            ASSERT_TRUE(waitUntil([&] { return screen->playback()->playing(); }));
            {
                IcyRoute aac;
                aac.body = Files::get().aac;
                aac.contentType = "audio/aac";
                faulty.setRoute("/faulty", aac);
            }
            break;
        default:
            break;
        }

        switch (row.sees) {
        case Sees::Toast:
            ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); })) << "no toast";
            EXPECT_EQ(toasts.front().toStdString(), row.text);
            EXPECT_FALSE(screen->playback()->playing()) << "the play symbol";
            EXPECT_TRUE(logContains("(audio error " + std::to_string(row.audioCode) + ":"))
                << "the audio library's code is not " << row.audioCode;
            break;
        case Sees::Reconnecting:
            ASSERT_TRUE(waitUntil([&] { return screen->playback()->reconnecting(); })) << "not reconnecting";
            EXPECT_TRUE(toasts.empty());
            EXPECT_TRUE(logContains("the stream ended (audio code " + std::to_string(row.audioCode) + ")"))
                << "the stream did not end with audio code " << row.audioCode;
            if (row.fault == Fault::CodecSwitch) {
                // The new connection finds the new codec and plays it.
                EXPECT_TRUE(waitUntil([&] {
                    return !screen->playback()->reconnecting() && screen->playback()->playing() && std::string(currentStreamInfo().codec) == "aac";
                })) << "the station did not come back in its new codec";
            }
            break;
        case Sees::KeepsPlaying: {
            // Sound goes on two seconds past the fault (3 s of audio, then the noise).
            ASSERT_TRUE(waitUntil([&] { return currentStreamInfo().framesPlayed > 5 * 44100; }))
                << "playback did not get past the fault";
            EXPECT_TRUE(screen->playback()->playing()) << "the stop symbol";
            EXPECT_TRUE(toasts.empty());
            EXPECT_TRUE(enginePlays());
            break;
        }
        case Sees::Stalled:
            // The play symbol: the stall, and the stream's end (the read time-out, or the
            // server gone) leaves it so; reconnecting is off.
            ASSERT_TRUE(waitUntil([&] { return !screen->playback()->playing(); })) << "no stall";
            EXPECT_TRUE(waitUntil([&] {
                return logContains("the stream ended (audio code " + std::to_string(row.audioCode) + "); reconnecting is off");
            })) << "the stream did not end with audio code " << row.audioCode;
            EXPECT_FALSE(screen->playback()->playing());
            EXPECT_TRUE(toasts.empty());
            break;
        default:
            FAIL() << "not a listener state of a stream";
        }

        // The next click: the good station plays.
        // Requests no longer wait behind a connect, so the faulty row's stream (or none) is
        // what the engine answers for until the good station's stream has replaced it.
        const std::size_t toastsBefore = toasts.size();
        const auto faultyHandle = player::playerState().currentStream;
        screen->playback()->stationSelect(1);
        ASSERT_TRUE(waitUntil([&] {
            const auto current = player::playerState().currentStream;
            return current != 0 && current != faultyHandle && screen->playback()->playing() && !screen->playback()->reconnecting() &&
                   currentStreamInfo().framesPlayed > 0;
        })) << "the good station did not start";
        EXPECT_EQ(toasts.size(), toastsBefore);
        EXPECT_TRUE(enginePlays());
        EXPECT_LT(g_peakResident - before, kMaxGrowthBytes);
    }

    // ------------------------------------------------------------------- document rows

    static QString pathOf(Target target)
    {
        switch (target) {
        case Target::Config: return kConfigPath;
        case Target::Stations: return kStationsPath;
        case Target::Feed: return kFeedPath;
        case Target::Charts: return kChartPath;
        case Target::History: return kHistoryPath;
        default: return {};
        }
    }

    // Fetches the row's document as its reader does. Returns what the listener sees (the
    // panel's text) or, for a background fetch, the reader's error; empty when it was read.
    QString fetch(Target target)
    {
        QString outcome;
        bool done = false;
        QObject context;
        switch (target) {
        case Target::Config:
            app::ConfigSingleton::instance()->fetchConfig(&context, [&](const QString &error) {
                outcome = error;
                done = true;
            });
            break;
        case Target::Stations:
            screen->catalogue()->fetchStations(false, [&](const QString &error) {
                outcome = error;
                done = true;
            });
            break;
        case Target::Feed: {
            const auto endpoints = app::ServiceEndpoints::current();
            app::BlogHeadline::getHeadlines(http, endpoints.siteHost, endpoints.billboardHost, &context,
                                            [&](const app::BlogHeadline::List &list, const QString &error) {
                                                outcome = error;
                                                if (error.isEmpty() && list.empty())
                                                    outcome = QStringLiteral("<no headlines>");
                                                done = true;
                                            });
            break;
        }
        case Target::Charts: {
            app::chart panel;
            panel.start();
            done = waitUntil([&] { return panel.status() != app::chart::Running; });
            return done ? panel.message() : QStringLiteral("<still loading>");
        }
        case Target::History: {
            app::last panel;
            panel.setHistoryPath(kHistoryPath);
            panel.start();
            done = waitUntil([&] { return panel.status() != app::last::Running; });
            return done ? panel.message() : QStringLiteral("<still loading>");
        }
        default:
            return QStringLiteral("<not a document>");
        }
        if (!waitUntil([&] { return done; }))
            return QStringLiteral("<no answer>");
        return outcome;
    }

    void runDocumentRow(const Row &row)
    {
        const QString path = pathOf(row.target);
        // The station list's address comes from the configuration: start-up sets it.
        if (row.target == Target::Stations) {
            ASSERT_NO_FATAL_FAILURE(startWithStations(good.url("/live")));
        }
        const int stationsBefore = screen->catalogue()->stations()->rowCount();

        std::optional<ScopedEnv> host;
        switch (row.fault) {
        case Fault::Huge:
            control.override({{"path", path.toStdString()}, {"size_bytes", kHugeBytes}});
            break;
        case Fault::Endless:
            control.override({{"path", path.toStdString()}, {"endless", true}});
            break;
        case Fault::RedirectLoop:
            control.override({{"path", path.toStdString()}, {"status", 302}, {"headers", {{"Location", path.toStdString()}}}});
            break;
        case Fault::UntrustedTls: {
            // The whole site host on the TLS server, serving the real document.
            IcyRoute document;
            document.status = 200;
            document.icyStatusLine = false;
            document.contentType = "text/xml";
            document.body = "<?xml version=\"1.0\"?><charts></charts>";
            document.loop = false;
            document.bytesPerSecond = 0;
            tls.setRoute(path.toStdString(), document);
            host.emplace(row.target == Target::Charts ? "KESTRUNE_SITE_HOST" : "KESTRUNE_PLAYER_HOST",
                         QByteArray::fromStdString("https://127.0.0.1:" + std::to_string(tls.port())));
            break;
        }
        case Fault::SlowHeaders: {
            // The site host on the ICY test server, sending the answer's headers one byte a
            // second: the silence time-out never fires, the request's deadline does.
            IcyRoute trickle;
            trickle.icyStatusLine = false;
            trickle.contentType = "text/xml";
            trickle.headerByteDelayMs = 1000;
            trickle.body = "<?xml version=\"1.0\"?><charts></charts>";
            trickle.loop = false;
            faulty.setRoute(path.toStdString(), trickle);
            ASSERT_TRUE(faulty.start());
            host.emplace("KESTRUNE_SITE_HOST", QByteArray::fromStdString("http://127.0.0.1:" + std::to_string(faulty.port())));
            app::HttpClient::setDeadlineMs(3000);
            break;
        }
        case Fault::FallsSilent: {
            // The site host on the ICY test server: the headers and a few bytes of the
            // document, then silence for longer than any wait here.
            IcyRoute stalled;
            stalled.icyStatusLine = false;
            stalled.contentType = "text/xml";
            stalled.body = "<?xml version=\"1.0\"?><charts></charts>";
            stalled.loop = false;
            stalled.bytesPerSecond = 0;
            stalled.pauseAtByte = 10;
            stalled.pauseMs = 600000;
            faulty.setRoute(path.toStdString(), stalled);
            ASSERT_TRUE(faulty.start());
            host.emplace("KESTRUNE_SITE_HOST", QByteArray::fromStdString("http://127.0.0.1:" + std::to_string(faulty.port())));
            app::HttpClient::setSilenceTimeoutMs(2000);
            break;
        }
        case Fault::UnresolvableName:
            host.emplace(row.target == Target::Charts ? "KESTRUNE_SITE_HOST" : "KESTRUNE_PLAYER_HOST",
                         QByteArrayLiteral("http://radio.invalid"));
            break;
        default:
            FAIL() << "not a document fault";
        }

        const std::int64_t before = residentBytes();
        g_peakResident = before;
        const QString seen = fetch(row.target);
        EXPECT_EQ(seen.toStdString(), row.text);
        EXPECT_LT(g_peakResident - before, kMaxGrowthBytes) << "resident memory grew by " << (g_peakResident - before);
        if (row.target == Target::Stations) {
            EXPECT_EQ(screen->catalogue()->stations()->rowCount(), stationsBefore) << "the catalogue must stay as it was";
        }

        // The next fetch of a good document succeeds.
        app::HttpClient::setDeadlineMs(app::HttpClient::kDefaultDeadlineMs);
        app::HttpClient::setSilenceTimeoutMs(app::HttpClient::kTransferTimeoutMs);
        host.reset();
        control.reset();
        EXPECT_EQ(fetch(row.target).toStdString(), "");
    }

    ServiceControl control;
    IcyServer faulty;
    IcyServer good;
    IcyServer tls;
    engine::Messenger hostMessenger; // requests from the UI in, answers out
    engine::Messenger uiMessenger;   // notifications to the UI
    QThread playerThread;
    QObject *playerContext = nullptr;
    plugins::fake::FakeTrayIcon tray;
    plugins::fake::FakeConnectivity connectivity;
    plugins::fake::FakeWindowManager windowManager;
    app::HttpClient http;
    std::vector<QString> toasts;
    std::unique_ptr<MainScreen> screen; // last: goes first
};

} // namespace

TEST_P(FaultMatrix, ListenerSeesTheRowsStateAndTheNextActionWorks)
{
    const Row &row = GetParam();
    if (row.target == Target::Stream)
        runStreamRow(row);
    else
        runDocumentRow(row);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });
