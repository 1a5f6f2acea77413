// The library against our ICY test server: metadata timing, stall and resume, each way a
// creation can fail, odd metadata blocks, TLS, and joins in the middle of a frame.

#include <chrono>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio_files.h"
#include "audio_test_helpers.h"
#include "icy_server.h"
#include "process.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Tone files are made once per run with the ffmpeg CLI.
class Files {
public:
    static Files &get()
    {
        static Files files;
        return files;
    }
    TempDir dir{"kestrune-icy-files"};
    std::string mp3 = encodeTone(dir.path(), "mp3", 440, 12.0);
    std::string aac = encodeTone(dir.path(), "aac", 550, 12.0);
    std::string silence = encodeTone(dir.path(), "mp3", 0, 2.0);
};

class IcyServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Files::get().mp3.empty()) << "ffmpeg could not encode the test tone";
        ASSERT_TRUE(m_server.start());
    }
    IcyServer m_server;
    TempDir m_dir;
};

} // namespace

TEST_F(IcyServerTest, MetadataSyncFiresWhenPlaybackReachesTheBlockPosition)
{
    // Two seconds of silence, then the tone. The block sits exactly at the boundary, and the
    // burst delivers it (and the tone) long before playback gets there.
    const Files &f = Files::get();
    IcyRoute route;
    route.body = f.silence + f.mp3;
    route.loop = false;
    route.metaInterval = std::uint32_t(f.silence.size());
    route.metaAt[f.silence.size()] = "StreamTitle='Heard now';";
    route.burstBytes = 200000;
    m_server.setRoute("/stream", route);

    const std::string wavPath = m_dir.file("meta.wav");
    std::vector<SyncRecorder::Event> events;
    {
        SyncRecorder recorder; // outlives the session: the library calls it until freed
        AudioSession session("wav:" + wavPath);
        ASSERT_TRUE(session.ok());
        const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
        ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
        recorder.attach(h);
        ASSERT_TRUE(audio::channelPlay(h, false));
        ASSERT_TRUE(recorder.waitForType(audio::SyncMeta, 10s));
        std::this_thread::sleep_for(300ms);
        events = recorder.events();
    }
    Wav wav;
    ASSERT_TRUE(readWav(wavPath, wav));
    const SyncRecorder::Event *meta = nullptr;
    const SyncRecorder::Event *first = nullptr;
    for (const auto &e : events) {
        if (e.type == audio::SyncMeta && !meta)
            meta = &e;
        if (e.type == audio::SyncFirstAudio && !first)
            first = &e;
    }
    ASSERT_TRUE(meta && first);
    EXPECT_EQ(meta->tagsText, "StreamTitle='Heard now';");
    // The first output sample after the boundary is where the tone begins (the encoder's
    // delay puts it a few ms after the boundary's frame).
    const std::size_t onset = firstLoudFrame(wav, 0, 0.01f);
    ASSERT_LT(onset, wav.frames());
    EXPECT_GT(double(onset) - double(first->outputPosition), 1.8 * 44100); // silence came first
    const double lagMs = (double(meta->outputPosition) - double(onset)) * 1000.0 / 44100;
    EXPECT_LT(std::fabs(lagMs), 100.0) << "sync at output frame " << meta->outputPosition << ", tone from " << onset;
}

TEST_F(IcyServerTest, SourcePauseGivesStallThenResume)
{
    audio::setConfig(audio::ConfigReadTimeoutMs, 10000); // the pause stays inside the time-out
    IcyRoute route;
    route.body = Files::get().mp3;
    route.burstBytes = 32000;   // 2 s
    route.pauseAtByte = 48000;  // after 3 s of audio ...
    route.pauseMs = 5000;       // ... 5 s without data
    m_server.setRoute("/stream", route);

    SyncRecorder recorder; // outlives the session: the library calls it until freed
    AudioSession session("null");
    ASSERT_TRUE(session.ok());
    audio::setConfig(audio::ConfigReadTimeoutMs, 10000);
    const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
    ASSERT_NE(h, 0u);
    recorder.attach(h);
    ASSERT_TRUE(audio::channelPlay(h, false));
    ASSERT_TRUE(recorder.waitForType(audio::SyncStall, 15s, 2));
    const auto events = recorder.events();
    std::vector<SyncRecorder::Event> stalls;
    for (const auto &e : events)
        if (e.type == audio::SyncStall)
            stalls.push_back(e);
    ASSERT_EQ(stalls.size(), 2u);
    EXPECT_EQ(stalls[0].data, 0u); // stalled
    EXPECT_EQ(stalls[0].state, audio::Stalled);
    EXPECT_EQ(stalls[1].data, 1u); // resumed
    EXPECT_EQ(stalls[1].state, audio::Playing);
    // Silent for most of the pause (the buffer covered the start of it).
    EXPECT_GT(double(stalls[1].outputPosition - stalls[0].outputPosition) / 44100, 3.0);
    EXPECT_EQ(SyncRecorder::countOf(events, audio::SyncEnd), 0u);
    EXPECT_EQ(audio::channelIsActive(h), audio::Playing);
}

// One interruption of the server gives one stall and one resume: after the stall the output
// waits for a cushion that rides out the lumps the server then sends at real-time pace.
TEST_F(IcyServerTest, AServerThatPausesThenSendsInLumpsStallsAndResumesOnce)
{
    struct Case {
        const char *name;
        int lumpMs;
    };
    for (const Case c : {Case{"half-second lumps", 500}, Case{"quarter-second lumps", 250}}) {
        SCOPED_TRACE(c.name);
        IcyRoute route;
        route.body = Files::get().mp3;
        route.burstBytes = 16000;  // 1 s
        route.pauseAtByte = 32000; // after 2 s of audio ...
        route.pauseMs = 4000;      // ... 4 s without data, then lumps at real-time pace
        route.paceIntervalMs = c.lumpMs;
        m_server.setRoute("/stream", route);

        SyncRecorder recorder; // outlives the session: the library calls it until freed
        AudioSession session("null");
        ASSERT_TRUE(session.ok());
        const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
        ASSERT_NE(h, 0u);
        recorder.attach(h);
        ASSERT_TRUE(audio::channelPlay(h, false));
        ASSERT_TRUE(recorder.waitFor([](const auto &e) {
            for (const auto &event : e)
                if (event.type == audio::SyncStall && event.data == 1)
                    return true;
            return false;
        }, 20s));
        // Seven more seconds of output after the resume.
        const std::uint64_t resumedAt = audio::outputPosition();
        ASSERT_TRUE(pollUntil([&] { return audio::outputPosition() >= resumedAt + 7 * 44100; }, 20s));
        std::vector<std::uint32_t> stalls;
        for (const auto &e : recorder.events())
            if (e.type == audio::SyncStall)
                stalls.push_back(e.data);
        EXPECT_EQ(stalls, (std::vector<std::uint32_t>{0, 1})) << "the sound stuttered after the pause";
        EXPECT_EQ(audio::channelIsActive(h), audio::Playing);
    }
}

// A block with every audio byte (icy-metaint 1) neither stops the sound nor piles up: the
// stream plays on and the title heard is the one sent.
TEST_F(IcyServerTest, MetadataWithEveryByteStillPlays)
{
    IcyRoute route;
    route.body = Files::get().mp3;
    route.metaInterval = 1;
    route.metaEveryInterval = "StreamTitle='Flood Artist - Flood Title';";
    m_server.setRoute("/stream", route);

    SyncRecorder recorder; // outlives the session: the library calls it until freed
    AudioSession session("null");
    ASSERT_TRUE(session.ok());
    const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
    ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
    recorder.attach(h);
    ASSERT_TRUE(audio::channelPlay(h, false));
    ASSERT_TRUE(recorder.waitForType(audio::SyncMeta, 10s));
    const std::uint64_t start = audio::outputPosition();
    ASSERT_TRUE(pollUntil([&] { return audio::outputPosition() >= start + 3 * 44100; }, 20s));
    const auto events = recorder.events();
    EXPECT_EQ(SyncRecorder::countOf(events, audio::SyncStall), 0u) << "the output ran dry";
    EXPECT_EQ(audio::channelIsActive(h), audio::Playing);
    float level = 0;
    EXPECT_TRUE(pollUntil([&] { return audio::channelGetLevel(h, &level) && level > 0.03f; }, 5s));
    const SyncRecorder::Event *last = nullptr;
    for (const auto &e : events)
        if (e.type == audio::SyncMeta)
            last = &e;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->tagsText, "StreamTitle='Flood Artist - Flood Title';");
}

TEST_F(IcyServerTest, SilenceLongerThanTheReadTimeOutEndsTheStream)
{
    IcyRoute route;
    route.body = Files::get().mp3;
    route.burstBytes = 16000;
    route.pauseAtByte = 16000;
    route.pauseMs = 8000;
    m_server.setRoute("/stream", route);

    SyncRecorder recorder; // outlives the session: the library calls it until freed
    AudioSession session("null");
    ASSERT_TRUE(session.ok());
    audio::setConfig(audio::ConfigReadTimeoutMs, 1000);
    const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
    ASSERT_NE(h, 0u);
    recorder.attach(h);
    ASSERT_TRUE(audio::channelPlay(h, false));
    ASSERT_TRUE(recorder.waitForType(audio::SyncEnd, 6s));
    const auto events = recorder.events();
    EXPECT_EQ(events.back().type, audio::SyncEnd);
    EXPECT_EQ(events.back().data, std::uint32_t(audio::ErrorTimeout));
    EXPECT_EQ(audio::channelIsActive(h), audio::Stopped);
}

TEST_F(IcyServerTest, CreationFailuresHaveTheirOwnCodesWithinTheTimeOut)
{
    const Files &f = Files::get();
    std::string garbage(300000, '\0');
    std::mt19937 rng(7);
    for (auto &c : garbage)
        c = char(rng() & 0xFF);

    IcyRoute html;
    html.contentType = "text/html";
    html.icyStatusLine = false;
    html.body = "<html><body>" + std::string(20000, 'x') + "</body></html>";
    html.loop = false;
    m_server.setRoute("/html", html);
    IcyRoute noise;
    noise.body = garbage;
    noise.bytesPerSecond = 0;
    m_server.setRoute("/garbage", noise);
    IcyRoute silent;
    silent.neverAnswer = true;
    m_server.setRoute("/silent", silent);
    IcyRoute loop;
    loop.status = 302;
    loop.location = "/loop";
    m_server.setRoute("/loop", loop);
    IcyRoute badMetaInt;
    badMetaInt.body = f.mp3;
    badMetaInt.extraHeaders = "icy-metaint: 12abc\r\n";
    m_server.setRoute("/badmetaint", badMetaInt);
    IcyRoute hugeHeaders;
    hugeHeaders.body = f.mp3;
    for (int i = 0; i < 1200; ++i)
        hugeHeaders.extraHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(60, 'f') + "\r\n";
    m_server.setRoute("/hugeheaders", hugeHeaders);
    IcyRoute closesEarly;
    closesEarly.body = f.mp3;
    closesEarly.closeAfterBytes = 0;
    m_server.setRoute("/closes", closesEarly);
    IcyRoute serverError;
    serverError.status = 500;
    m_server.setRoute("/error", serverError);

    const int refusedPort = freeLoopbackPort();
    struct Case {
        std::string url;
        int code;
    };
    const std::vector<Case> cases = {
        {m_server.url("/missing"), audio::ErrorHttpStatus},
        {m_server.url("/error"), audio::ErrorHttpStatus},
        {"http://127.0.0.1:" + std::to_string(refusedPort) + "/stream", audio::ErrorConnect},
        {m_server.url("/html"), audio::ErrorFormat},
        {m_server.url("/garbage"), audio::ErrorFormat},
        {m_server.url("/silent"), audio::ErrorTimeout},
        {m_server.url("/loop"), audio::ErrorRedirects},
        {m_server.url("/badmetaint"), audio::ErrorHeaders},
        {m_server.url("/hugeheaders"), audio::ErrorHeaders},
        {m_server.url("/closes"), audio::ErrorEnded},
        {"ftp://127.0.0.1/stream", audio::ErrorUrl},
        {"", audio::ErrorUrl},
        {"http://", audio::ErrorUrl},
    };

    AudioSession session("null");
    ASSERT_TRUE(session.ok());
    audio::setConfig(audio::ConfigConnectTimeoutMs, 1500);
    audio::setConfig(audio::ConfigReadTimeoutMs, 1500);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(audio::streamCreateURL(c.url.c_str()), 0u);
        const int code = audio::errorGetCode();
        EXPECT_EQ(code, c.code) << audio::errorText(code);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 3.0 + 1.5); // connect + read time-outs, and some slack
    }
    EXPECT_EQ(audio::streamCreateURL(nullptr), 0u);
    EXPECT_EQ(audio::errorGetCode(), audio::ErrorParam);
}

TEST_F(IcyServerTest, AnswersThatStillPlay)
{
    const Files &f = Files::get();
    IcyRoute plainHttp;
    plainHttp.body = f.mp3;
    plainHttp.icyStatusLine = false;
    m_server.setRoute("/http", plainHttp);
    IcyRoute redirect;
    redirect.status = 302;
    redirect.location = m_server.url("/http");
    m_server.setRoute("/redirect", redirect);
    IcyRoute slowHeaders;
    slowHeaders.body = f.mp3;
    slowHeaders.headerLineDelayMs = 150;
    m_server.setRoute("/slow", slowHeaders);
    IcyRoute unknownType;
    unknownType.body = f.mp3;
    unknownType.contentType = "application/octet-stream";
    m_server.setRoute("/octet", unknownType);
    IcyRoute noType;
    noType.body = f.aac;
    noType.contentType = "";
    m_server.setRoute("/notype", noType);
    IcyRoute wrongType;
    wrongType.body = f.aac;
    wrongType.contentType = "audio/mpeg"; // says MP3, is AAC
    m_server.setRoute("/wrongtype", wrongType);

    struct Case {
        const char *path;
        const char *codec;
    };
    AudioSession session("null");
    ASSERT_TRUE(session.ok());
    for (const Case &c : {Case{"/http", "mp3float"}, Case{"/redirect", "mp3float"}, Case{"/slow", "mp3float"},
                          Case{"/octet", "mp3float"}, Case{"/notype", "aac"}, Case{"/wrongtype", "aac"}}) {
        SCOPED_TRACE(c.path);
        const audio::Handle h = audio::streamCreateURL(m_server.url(c.path).c_str());
        ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
        audio::StreamInfo info{};
        ASSERT_TRUE(audio::streamGetInfo(h, &info));
        EXPECT_STREQ(info.codec, c.codec);
        EXPECT_EQ(info.httpStatus, 200);
        ASSERT_TRUE(audio::channelPlay(h, false));
        float level = 0;
        EXPECT_TRUE(pollUntil([&] { return audio::channelGetLevel(h, &level) && level > 0.03f; }, 5s));
        EXPECT_TRUE(audio::streamFree(h));
    }
}

TEST_F(IcyServerTest, HttpsVerifiesTheServerCertificate)
{
    const std::string cert = m_dir.file("cert.pem");
    const std::string key = m_dir.file("key.pem");
    ASSERT_EQ(runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                          "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                         m_dir.file("openssl.log")),
              0);
    IcyServer tls;
    ASSERT_TRUE(tls.enableTls(cert, key));
    IcyRoute route;
    route.body = Files::get().mp3;
    tls.setRoute("/stream", route);
    ASSERT_TRUE(tls.start());

    AudioSession session("null");
    ASSERT_TRUE(session.ok());
    // Not trusted: a self-signed certificate.
    EXPECT_EQ(audio::streamCreateURL(tls.url("/stream").c_str()), 0u);
    EXPECT_EQ(audio::errorGetCode(), audio::ErrorTls);
    // Trusted once its certificate is an anchor: HTTPS itself works.
    audio::setCaFile(cert.c_str());
    const audio::Handle h = audio::streamCreateURL(tls.url("/stream").c_str());
    EXPECT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
    // The name must still match: "localhost" is not in the certificate.
    const std::string byName = "https://localhost:" + std::to_string(tls.port()) + "/stream";
    EXPECT_EQ(audio::streamCreateURL(byName.c_str()), 0u);
    EXPECT_EQ(audio::errorGetCode(), audio::ErrorTls);
    audio::setCaFile(nullptr);
}

TEST_F(IcyServerTest, OddMetadataBlocksArePassedOnUnchanged)
{
    std::string binary; // every byte value once, in a scrambled order: a zero sits inside
    for (int i = 0; i < 256; ++i)
        binary += char((i * 37 + 1) & 0xFF);
    const std::vector<std::string> blocks = {
        std::string(16, '\0'),                   // empty: only padding
        std::string(32, 'A'),                    // no terminator at all
        binary,                                  // binary bytes, 256 of them
        "StreamTitle='" + std::string(4080 - 15, 'x') + "';", // the 4080-byte maximum
    };
    IcyRoute route;
    route.body = Files::get().mp3;
    route.metaInterval = 4000;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        route.metaAt[4000 * (i + 1)] = blocks[i];
    m_server.setRoute("/stream", route);

    SyncRecorder recorder; // outlives the session: the library calls it until freed
    AudioSession session("null");
    ASSERT_TRUE(session.ok());
    const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
    ASSERT_NE(h, 0u);
    recorder.attach(h);
    ASSERT_TRUE(audio::channelPlay(h, false));
    ASSERT_TRUE(recorder.waitForType(audio::SyncMeta, 10s, blocks.size()));
    std::vector<SyncRecorder::Event> metas;
    for (const auto &e : recorder.events())
        if (e.type == audio::SyncMeta)
            metas.push_back(e);
    ASSERT_EQ(metas.size(), blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(metas[i].hasTags);
        EXPECT_EQ(metas[i].tags, blocks[i]);
        EXPECT_EQ(metas[i].tagsText, std::string(blocks[i].c_str())); // zero-terminated view
    }
    EXPECT_EQ(audio::channelIsActive(h), audio::Playing);
}

TEST_F(IcyServerTest, JoiningInTheMiddleOfAFrameGivesAudio)
{
    const Files &f = Files::get();
    AudioSession session("null");
    ASSERT_TRUE(session.ok());
    std::mt19937 rng(42);
    for (const auto &[name, body, type] : {std::tuple{"mp3", &f.mp3, "audio/mpeg"}, std::tuple{"aac", &f.aac, "audio/aac"}}) {
        for (int i = 0; i < 10; ++i) {
            IcyRoute route;
            route.body = *body;
            route.contentType = type;
            route.startOffset = rng() % (body->size() / 2);
            m_server.setRoute("/join", route);
            SCOPED_TRACE(std::string(name) + " from byte " + std::to_string(route.startOffset));
            const audio::Handle h = audio::streamCreateURL(m_server.url("/join").c_str());
            ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
            ASSERT_TRUE(audio::channelPlay(h, false));
            float level = 0;
            EXPECT_TRUE(pollUntil([&] { return audio::channelGetLevel(h, &level) && level > 0.03f; }, 5s));
            ASSERT_TRUE(audio::streamFree(h));
        }
    }
}

// The network and decoder stages of a stream share one thread: the decoder's waits move the
// transfer on. A server that sends as fast as it can fills both rings, so the decoder waits
// for room in the output's ring and the transfer pauses for room in the byte ring, over and
// over, while the sound goes on.
TEST_F(IcyServerTest, AStreamPlaysOnOneThreadOfItsOwn)
{
    IcyRoute route;
    route.body = Files::get().mp3;
    route.bytesPerSecond = 0;
    route.metaInterval = 8192;
    m_server.setRoute("/fast", route);
    AudioSession session("null");
    ASSERT_TRUE(session.ok());
    const audio::Handle h = audio::streamCreateURL(m_server.url("/fast").c_str());
    ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
    ASSERT_TRUE(audio::channelPlay(h, false));
    EXPECT_EQ(threadsNamed("audio-stream"), 1u);
    EXPECT_EQ(threadsNamed("audio-decode"), 0u);
    EXPECT_EQ(threadsNamed("audio-net"), 0u);
    ASSERT_TRUE(waitPlayed(h, 3.0, 10s));
    float level = 0;
    EXPECT_TRUE(audio::channelGetLevel(h, &level) && level > 0.03f);
    EXPECT_EQ(audio::channelIsActive(h), audio::Playing);
    ASSERT_TRUE(audio::streamFree(h));
    EXPECT_EQ(threadsNamed("audio-stream"), 0u); // freeing joins it
}
