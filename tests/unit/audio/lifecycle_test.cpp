// Create/free cycles leave nothing behind: no thread, no descriptor, and (in the sanitizer
// build) no memory. The cycles mix every way a stream can end: freed while playing, freed at
// once, failed creations, and the library stopped while a creation is still connecting.

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio_files.h"
#include "audio_test_helpers.h"
#include "icy_server.h"
#include "process.h"

using namespace testsupport;
using namespace std::chrono_literals;

TEST(AudioLifecycle, CreateFreeCyclesLeaveNoThreadDescriptorOrMemory)
{
    TempDir dir;
    const std::string mp3 = encodeTone(dir.path(), "mp3", 440, 3.0);
    ASSERT_FALSE(mp3.empty()) << "ffmpeg could not encode the test tone";
    IcyServer server;
    IcyRoute stream;
    stream.body = mp3;
    stream.metaInterval = 8000;
    stream.metaEveryInterval = "StreamTitle='Cycle - Title';";
    server.setRoute("/stream", stream);
    IcyRoute slow = stream;
    slow.headerLineDelayMs = 400; // still connecting when the library stops
    server.setRoute("/slow", slow);
    IcyRoute html;
    html.contentType = "text/html";
    html.body = "<html>" + std::string(5000, 'x') + "</html>";
    html.loop = false;
    server.setRoute("/html", html);
    ASSERT_TRUE(server.start());
    const std::string refused = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/";

    const int threadsBefore = threadCount();
    const int fdsBefore = openFdCount();
    {
        std::mt19937 rng(3);
        auto session = std::make_unique<AudioSession>("null");
        ASSERT_TRUE(session->ok());
        for (int i = 0; i < 200; ++i) {
            SCOPED_TRACE(i);
            switch (i % 5) {
            case 0: { // play a little, with syncs registered, then free
                const audio::Handle h = audio::streamCreateURL(server.url("/stream").c_str());
                ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
                SyncRecorder recorder;
                recorder.attach(h);
                audio::channelPlay(h, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
                ASSERT_TRUE(audio::streamFree(h));
                EXPECT_FALSE(audio::streamFree(h));
                EXPECT_EQ(audio::errorGetCode(), audio::ErrorHandle);
                break;
            }
            case 1: { // free right after creation
                const audio::Handle h = audio::streamCreateURL(server.url("/stream").c_str());
                ASSERT_NE(h, 0u);
                ASSERT_TRUE(audio::streamFree(h));
                break;
            }
            case 2: // failed creations
                EXPECT_EQ(audio::streamCreateURL(server.url("/missing").c_str()), 0u);
                EXPECT_EQ(audio::streamCreateURL(server.url("/html").c_str()), 0u);
                EXPECT_EQ(audio::streamCreateURL(refused.c_str()), 0u);
                break;
            case 3: { // the library stops while a creation is connecting; then starts again
                const int accepted = server.connectionsAccepted();
                auto pending = std::async(std::launch::async, [&] {
                    const audio::Handle h = audio::streamCreateURL(server.url("/slow").c_str());
                    return std::make_pair(h, audio::errorGetCode());
                });
                // Stopped once the creation is under way (its connection is in; the headers
                // take 400 ms), not before it began: a creation after the stop is refused as
                // "not initialised", which is another case.
                ASSERT_TRUE(pollUntil([&] { return server.connectionsAccepted() > accepted; }, 10s));
                std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 50));
                session.reset();
                const auto [handle, code] = pending.get();
                EXPECT_EQ(handle, 0u);
                EXPECT_EQ(code, audio::ErrorCancelled);
                session = std::make_unique<AudioSession>("null");
                ASSERT_TRUE(session->ok());
                break;
            }
            case 4: { // several streams at once, freed by stopping the library
                for (int k = 0; k < 3; ++k) {
                    const audio::Handle h = audio::streamCreateURL(server.url("/stream").c_str());
                    ASSERT_NE(h, 0u);
                    audio::channelPlay(h, false);
                }
                session.reset();
                session = std::make_unique<AudioSession>("null");
                ASSERT_TRUE(session->ok());
                break;
            }
            }
        }
    }
    // The server notices closed connections on its next write.
    EXPECT_TRUE(pollUntil([&] { return server.connectionsOpen() == 0; }, 10s));
    EXPECT_GE(server.connectionsAccepted(), 200);
    EXPECT_TRUE(pollUntil([&] { return threadCount() == threadsBefore; }, 5s))
        << threadCount() << " threads, " << threadsBefore << " before";
    EXPECT_EQ(openFdCount(), fdsBefore);
}

TEST(AudioLifecycle, CallsOutsideAStartedLibraryFailCleanly)
{
    EXPECT_FALSE(audio::free());
    EXPECT_EQ(audio::errorGetCode(), audio::ErrorInit);
    EXPECT_EQ(audio::streamCreateURL("http://127.0.0.1:1/"), 0u);
    EXPECT_EQ(audio::errorGetCode(), audio::ErrorInit);
    EXPECT_EQ(audio::channelIsActive(12345), audio::Stopped);
    EXPECT_EQ(audio::errorGetCode(), audio::ErrorHandle);
    EXPECT_FALSE(audio::setOutput("speakers"));
    EXPECT_EQ(audio::errorGetCode(), audio::ErrorParam);
    EXPECT_FALSE(audio::setConfig(audio::ConfigPreBufferMs, -1));
    EXPECT_EQ(audio::getConfig(999), -1);
    EXPECT_EQ(audio::errorGetCode(), audio::ErrorType);
    {
        AudioSession session("null");
        ASSERT_TRUE(session.ok());
        EXPECT_FALSE(audio::init(-1, 44100));
        EXPECT_EQ(audio::errorGetCode(), audio::ErrorAlready);
        EXPECT_EQ(audio::channelSetSync(99, audio::SyncMeta, 0, [](audio::Handle, audio::Handle, std::uint32_t, void *) {}, nullptr), 0u);
        EXPECT_EQ(audio::errorGetCode(), audio::ErrorHandle);
    }
    // A wav output that cannot be written fails init.
    audio::setOutput("wav:/nonexistent-dir/x.wav");
    EXPECT_FALSE(audio::init(-1, 44100));
    EXPECT_EQ(audio::errorGetCode(), audio::ErrorDevice);
    audio::setOutput("null");
}
