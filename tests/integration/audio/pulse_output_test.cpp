// The sound server's output against a real PulseAudio: a user-mode server with a null sink in
// a private runtime folder, its monitor recorded to a raw file (float stereo, 44.1 kHz) by
// parec with a 20 ms latency (a low-latency client also keeps the idle null sink from holding
// a new stream back for its 2 s latency). The checks read what was recorded: the tone, and
// silence soon after a stop, a pause or a mute, where the server's 500 ms queue would
// otherwise still play; and titles that come when their audio is recorded, not when it is
// handed to the server.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

constexpr int kRate = 44100;

bool onPath(const std::string &program)
{
    return runProcess({"sh", "-c", "command -v " + program}) == 0;
}

// The server, its null sink "probe" and the recording of its monitor, for the whole suite.
class PulseServer {
public:
    bool start()
    {
        const std::string runtime = m_dir.file("run");
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        unsetenv("PULSE_SERVER");
        m_server = spawnProcess({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                                 "--load=module-null-sink sink_name=probe rate=44100",
                                 "--load=module-native-protocol-unix auth-anonymous=1"},
                                m_dir.file("pulseaudio.log"));
        if (m_server < 0 || !pollUntil([] { return runProcess({"pactl", "info"}) == 0; }, 20s))
            return false;
        m_recorder = spawnProcess({"parec", "-d", "probe.monitor", "--latency-msec=20", "--raw", "--format=float32le",
                                   "--rate=44100", "--channels=2", recording()},
                                  m_dir.file("parec.log"));
        if (m_recorder < 0 || !pollUntil([this] { return recordedFrames() > 0; }, 20s))
            return false;
        std::this_thread::sleep_for(2500ms); // the null sink leaves its idle latency
        return true;
    }
    void stop()
    {
        if (m_recorder > 0)
            stopProcess(m_recorder);
        if (m_server > 0)
            stopProcess(m_server);
        m_recorder = m_server = -1;
    }

    std::string recording() const { return m_dir.file("monitor.raw"); }
    std::size_t recordedFrames() const
    {
        struct stat st{};
        return stat(recording().c_str(), &st) == 0 ? std::size_t(st.st_size) / 8 : 0;
    }
    // The left channel of frames [from, to) of the recording.
    std::vector<float> left(std::size_t from, std::size_t to) const
    {
        std::vector<float> out;
        std::ifstream in(recording(), std::ios::binary);
        in.seekg(std::streamoff(from * 8));
        float frame[2];
        for (std::size_t i = from; i < to && in.read(reinterpret_cast<char *>(frame), sizeof frame); ++i)
            out.push_back(frame[0]);
        return out;
    }
    std::string dir() const { return m_dir.path(); }

private:
    TempDir m_dir{"kestrune-pulse"};
    pid_t m_server = -1;
    pid_t m_recorder = -1;
};

PulseServer *g_server = nullptr;

float peakOf(const std::vector<float> &samples)
{
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

// Upward zero crossings per second.
double frequencyOf(const std::vector<float> &samples)
{
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        crossings += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
    return double(crossings) * kRate / double(samples.size());
}

std::size_t framesOf(std::chrono::milliseconds ms)
{
    return std::size_t(ms.count()) * kRate / 1000;
}

// The first recorded frame at or after `from` louder than the threshold; 0 when none yet.
std::size_t onsetAfter(std::size_t from)
{
    const std::vector<float> samples = g_server->left(from, g_server->recordedFrames());
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > 0.01f)
            return from + i;
    return 0;
}

// What the recording holds from `after` + skip to `after` + skip + length, once it is in.
std::vector<float> recordedWindow(std::size_t after, std::chrono::milliseconds skip, std::chrono::milliseconds length)
{
    const std::size_t from = after + framesOf(skip);
    const std::size_t to = from + framesOf(length);
    if (!pollUntil([&] { return g_server->recordedFrames() >= to; }, 20s))
        return {};
    return g_server->left(from, to);
}

bool threadRuns(const std::string &name)
{
    DIR *tasks = opendir("/proc/self/task");
    bool found = false;
    while (dirent *entry = tasks ? readdir(tasks) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        found = found || (std::getline(comm, line) && line == name);
    }
    if (tasks)
        closedir(tasks);
    return found;
}

class PulseOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!onPath("pulseaudio") || !onPath("parec") || !onPath("pactl"))
            return;
        g_server = new PulseServer;
        if (!g_server->start()) {
            delete g_server;
            g_server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        if (g_server)
            g_server->stop();
        delete g_server;
        g_server = nullptr;
    }

    void SetUp() override
    {
        if (!g_server)
            GTEST_SKIP() << "no PulseAudio to test against (pulseaudio, parec and pactl are needed)";
        const char *driver = std::getenv("SDL_AUDIODRIVER");
        m_sdlDriver = driver ? driver : "";
        unsetenv("SDL_AUDIODRIVER"); // the session's dummy driver would choose SDL
        static TempDir dir{"kestrune-pulse-tone"};
        static const std::string tone = encodeTone(dir.path(), "mp3", 440, 6.0);
        ASSERT_FALSE(tone.empty()) << "ffmpeg could not encode the test tone";
        IcyRoute route;
        route.body = tone;
        route.loop = true;
        route.metaInterval = 16000; // one block a second of audio at 128 kbit/s
        route.metaEveryInterval = "StreamTitle='Tone';";
        m_server.setRoute("/stream", route);
        ASSERT_TRUE(m_server.start());
    }
    void TearDown() override
    {
        if (!m_sdlDriver.empty())
            setenv("SDL_AUDIODRIVER", m_sdlDriver.c_str(), 1);
    }

    // A stream created and playing on the current session, heard at the monitor (the frame
    // its tone starts at in onset).
    audio::Handle playTone(std::size_t &onset)
    {
        const std::size_t before = g_server->recordedFrames();
        const audio::Handle stream = audio::streamCreateURL(m_server.url("/stream").c_str());
        EXPECT_NE(stream, 0u) << audio::errorText(audio::errorGetCode());
        EXPECT_TRUE(stream && audio::channelPlay(stream, false));
        onset = 0;
        EXPECT_TRUE(pollUntil([&] { return (onset = onsetAfter(before)) != 0; }, 20s)) << "the tone never arrived";
        return stream;
    }

    IcyServer m_server;
    std::string m_sdlDriver;
};

} // namespace

TEST_F(PulseOutputTest, DeviceOutputPlaysOnTheSoundServer)
{
    AudioSession session("device");
    ASSERT_TRUE(session.ok()) << audio::errorText(audio::errorGetCode());
    EXPECT_TRUE(threadRuns("audio-pulse"));
    std::size_t onset = 0;
    playTone(onset);
    const std::vector<float> heard = recordedWindow(onset, 200ms, 1000ms);
    ASSERT_FALSE(heard.empty());
    EXPECT_GT(peakOf(heard), 0.05f);
    EXPECT_NEAR(frequencyOf(heard), 440.0, 10.0);
}

// Each change is followed by its opposite; the queue the server holds (500 ms) would keep the
// old sound going through the first window if the change waited for it.
TEST_F(PulseOutputTest, MutePauseAndStopAreHeardAtOnce)
{
    AudioSession session("pulse");
    ASSERT_TRUE(session.ok()) << audio::errorText(audio::errorGetCode());
    std::size_t onset = 0;
    const audio::Handle stream = playTone(onset);
    ASSERT_FALSE(recordedWindow(onset, 0ms, 500ms).empty());

    struct Step {
        const char *name;
        std::function<bool()> act;
        bool silentAfter;
    };
    const std::vector<Step> steps = {
        {"mute", [&] { return audio::channelSetAttribute(stream, audio::AttribVolume, 0.0f); }, true},
        {"unmute", [&] { return audio::channelSetAttribute(stream, audio::AttribVolume, 1.0f); }, false},
        // The library's level: heard at once too, and a mute stays a mute whatever it is.
        {"level 0", [&] { return audio::setVolume(0.0f); }, true},
        {"level 0.7", [&] { return audio::setVolume(0.7f); }, false},
        {"mute at level 0.7", [&] { return audio::channelSetAttribute(stream, audio::AttribVolume, 0.0f); }, true},
        {"level 1 while muted", [&] { return audio::setVolume(1.0f); }, true},
        {"unmute at level 1", [&] { return audio::channelSetAttribute(stream, audio::AttribVolume, 1.0f); }, false},
        {"pause", [&] { return audio::channelPause(stream); }, true},
        {"resume", [&] { return audio::channelPlay(stream, false); }, false},
        {"stop", [&] { return audio::streamFree(stream); }, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t at = g_server->recordedFrames();
        ASSERT_TRUE(step.act());
        const std::vector<float> after = recordedWindow(at, 300ms, 700ms);
        ASSERT_FALSE(after.empty());
        if (step.silentAfter) {
            EXPECT_LT(peakOf(after), 0.001f);
        } else {
            EXPECT_GT(peakOf(after), 0.05f);
            EXPECT_NEAR(frequencyOf(after), 440.0, 10.0);
        }
    }
}

// Block k arrives after k seconds of audio; its sync must come when that second is recorded,
// not half a second earlier when it is handed to the server.
TEST_F(PulseOutputTest, TitlesComeWhenTheirAudioIsHeard)
{
    struct Title {
        std::uint32_t data;
        std::size_t recordedAt;
    };
    std::mutex lock;
    std::vector<Title> titles;
    struct Context {
        std::mutex *lock;
        std::vector<Title> *titles;
    } context{&lock, &titles}; // outlives the session
    AudioSession session("pulse");
    ASSERT_TRUE(session.ok()) << audio::errorText(audio::errorGetCode());
    const std::size_t before = g_server->recordedFrames();
    const audio::Handle stream = audio::streamCreateURL(m_server.url("/stream").c_str());
    ASSERT_NE(stream, 0u) << audio::errorText(audio::errorGetCode());
    audio::channelSetSync(
        stream, audio::SyncMeta, 0,
        [](audio::Handle, audio::Handle, std::uint32_t data, void *user) {
            auto *c = static_cast<Context *>(user);
            std::lock_guard guard(*c->lock);
            c->titles->push_back({data, g_server->recordedFrames()});
        },
        &context);
    ASSERT_TRUE(audio::channelPlay(stream, false));
    ASSERT_TRUE(pollUntil(
        [&] {
            std::lock_guard guard(lock);
            return titles.size() >= 3;
        },
        20s));
    const std::size_t onset = onsetAfter(before);
    ASSERT_NE(onset, 0u);
    std::lock_guard guard(lock);
    for (std::size_t k = 1; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Block k + 1 follows second k + 1 of audio (the first block comes after one second).
        const double heardAtS = double(onset + (k + 1) * kRate) / kRate;
        const double syncAtS = double(titles[k].recordedAt) / kRate;
        EXPECT_NEAR(syncAtS, heardAtS, 0.25);
    }
}

// A station's server that goes away or falls silent: once the server's stream has played out
// what it was given it stops, and its latency report stays frozen at the device's latency;
// the stream's end, which comes after its last frames, must still be reached (and the player
// hear of it, to reconnect), not sit "playing" in silence for ever.
TEST_F(PulseOutputTest, AStreamEndsWhenItsServerGoesAwayOrFallsSilent)
{
    struct Case {
        const char *name;
        std::int64_t closeAfterBytes; // -1: the connection stays open
        std::uint64_t pauseAtByte;    // with the connection open: audio bytes before the silence
        int endCode;
    };
    const Case cases[] = {
        {"the server closes", 48000, 0, audio::Ok},
        {"silent within the burst", -1, 16000, audio::ErrorTimeout}, // before playback drained the start
        {"silent after three seconds", -1, 48000, audio::ErrorTimeout},
    };
    const std::string tone = encodeTone(g_server->dir(), "mp3", 440, 6.0);
    ASSERT_FALSE(tone.empty()) << "ffmpeg could not encode the test tone";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IcyRoute route;
        route.body = tone;
        route.burstBytes = 16000;
        route.closeAfterBytes = c.closeAfterBytes;
        route.pauseAtByte = c.pauseAtByte;
        route.pauseMs = c.pauseAtByte ? 600000 : 0; // longer than anything here waits
        IcyServer server;
        server.setRoute("/station", route);
        ASSERT_TRUE(server.start());

        SyncRecorder syncs;
        AudioSession session("pulse");
        ASSERT_TRUE(session.ok()) << audio::errorText(audio::errorGetCode());
        audio::setConfig(audio::ConfigReadTimeoutMs, 1500);
        const audio::Handle stream = audio::streamCreateURL(server.url("/station").c_str());
        ASSERT_NE(stream, 0u) << audio::errorText(audio::errorGetCode());
        syncs.attach(stream);
        ASSERT_TRUE(audio::channelPlay(stream, false));
        // At most 3 s of audio, then the read time-out: well within this.
        EXPECT_TRUE(syncs.waitForType(audio::SyncEnd, 15s)) << "the stream went on for ever without its server";
        for (const auto &e : syncs.events()) {
            if (e.type == audio::SyncEnd) {
                EXPECT_EQ(e.data, std::uint32_t(c.endCode));
            }
        }
        EXPECT_EQ(audio::channelIsActive(stream), audio::Stopped);
        audio::streamFree(stream);
    }
}

TEST_F(PulseOutputTest, SdlDriverNamedInTheEnvironmentMeansSdl)
{
    const std::string diskFile = g_server->dir() + "/sdl-disk.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
    {
        AudioSession session("device");
        ASSERT_TRUE(session.ok()) << audio::errorText(audio::errorGetCode());
        EXPECT_FALSE(threadRuns("audio-pulse"));
        const std::size_t before = g_server->recordedFrames();
        const audio::Handle stream = audio::streamCreateURL(m_server.url("/stream").c_str());
        ASSERT_NE(stream, 0u) << audio::errorText(audio::errorGetCode());
        ASSERT_TRUE(audio::channelPlay(stream, false));
        EXPECT_TRUE(waitPlayed(stream, 0.5));
        const std::vector<float> monitor = recordedWindow(before, 0ms, 500ms);
        EXPECT_LT(peakOf(monitor), 0.001f); // nothing reached the sound server
    }
    struct stat st{};
    EXPECT_EQ(stat(diskFile.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
}

TEST_F(PulseOutputTest, WithoutServerDeviceFallsBackToSdl)
{
    TempDir empty{"kestrune-no-pulse"};
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", empty.path().c_str(), 1);
    {
        AudioSession session("pulse");
        EXPECT_FALSE(session.ok());
        EXPECT_EQ(audio::errorGetCode(), audio::ErrorDevice);
    }
    {
        AudioSession session("device");
        EXPECT_TRUE(session.ok()) << audio::errorText(audio::errorGetCode());
        EXPECT_FALSE(threadRuns("audio-pulse"));
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}
