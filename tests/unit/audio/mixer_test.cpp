// The output callback's state machine, driven period by period without a device: pre-buffer,
// first audio, stall, resume, end, pause, gain and metadata markers.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/events/event_queue.h"
#include "audio/output/mixer.h"
#include "audio/output/playback_port.h"
#include "audio/stream/meta_store.h"

using namespace audio;

namespace {

constexpr std::size_t kPeriod = 512;

class MixerTest : public ::testing::Test {
protected:
    MixerTest() { mixer.attach(&port); }
    ~MixerTest() override { mixer.detach(&port); }

    void feed(std::size_t frames, float value = 0.5f)
    {
        std::vector<float> pcm(frames * 2, value);
        ASSERT_EQ(port.pcm.write(pcm.data(), pcm.size()), pcm.size());
    }
    std::vector<float> period()
    {
        std::vector<float> out(kPeriod * 2, 0.0f);
        mixer.mix(out.data(), kPeriod);
        return out;
    }
    std::vector<RtEvent> events()
    {
        std::vector<RtEvent> all;
        RtEvent e{};
        while (queue.take(e))
            all.push_back(e);
        return all;
    }

    EventQueue queue;
    Mixer mixer{queue};
    PlaybackPort port{7, 8192, 1000}; // 1000 frames of pre-buffer
};

} // namespace

TEST_F(MixerTest, StartsAfterThePreBufferStallsWhenDryAndResumes)
{
    port.playRequested = true;
    feed(600);
    EXPECT_EQ(period()[0], 0.0f); // 600 < 1000: still waiting
    EXPECT_EQ(port.phase.load(), PlaybackPort::Starting);
    EXPECT_TRUE(events().empty());

    feed(600);
    auto out = period();
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(port.phase.load(), PlaybackPort::Running);
    EXPECT_GT(port.firstOutputNs.load(), 0);
    auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, RtEvent::FirstAudio);
    EXPECT_EQ(e[0].streamId, 7u);

    period();
    EXPECT_TRUE(events().empty());
    out = period(); // 1200 - 1024 = 176 frames left: partial period, then dry
    EXPECT_EQ(out[175 * 2], 0.5f);
    EXPECT_EQ(out[176 * 2], 0.0f);
    EXPECT_EQ(port.framesPlayed.load(), 1200u);
    EXPECT_EQ(port.phase.load(), PlaybackPort::Stalled);
    e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, RtEvent::Stall);

    feed(900);
    EXPECT_EQ(period()[0], 0.0f); // below the pre-buffer again
    EXPECT_TRUE(events().empty());
    feed(200);
    EXPECT_EQ(period()[0], 0.5f);
    e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, RtEvent::Resume);
    EXPECT_EQ(e[0].data, 1u);
}

// After each stall the output waits for a larger cushion before it resumes: the stall
// cushion after the first, doubled after each further one, never past the largest.
TEST(MixerCushion, EachStallWaitsForALargerCushionUpToTheLargest)
{
    EventQueue queue;
    Mixer mixer{queue};
    PlaybackPort port{7, 65536, 1000, 3000, 8000};
    mixer.attach(&port);
    port.playRequested = true;
    std::vector<float> out(kPeriod * 2);
    auto feed = [&](std::size_t frames) {
        std::vector<float> pcm(frames * 2, 0.5f);
        ASSERT_EQ(port.pcm.write(pcm.data(), pcm.size()), pcm.size());
    };
    // Plays whatever is buffered until the output runs dry.
    auto drain = [&] {
        for (int i = 0; i < 1000 && port.phase.load() != PlaybackPort::Stalled; ++i)
            mixer.mix(out.data(), kPeriod);
    };
    // The frames buffered when playback resumed: fed in small steps, one period between them.
    auto resumeThreshold = [&] {
        std::size_t buffered = 0;
        for (int i = 0; i < 1000 && port.phase.load() == PlaybackPort::Stalled; ++i) {
            feed(100);
            buffered += 100;
            const std::uint64_t before = port.framesPlayed.load();
            mixer.mix(out.data(), kPeriod);
            if (port.framesPlayed.load() > before)
                return buffered;
        }
        return std::size_t(0);
    };
    feed(1000);
    mixer.mix(out.data(), kPeriod);
    ASSERT_EQ(port.phase.load(), PlaybackPort::Running) << "the start waits for the pre-buffer only";
    const std::vector<std::size_t> expected = {3000, 6000, 8000, 8000};
    for (std::size_t stall = 0; stall < expected.size(); ++stall) {
        SCOPED_TRACE(stall + 1);
        drain();
        ASSERT_EQ(port.phase.load(), PlaybackPort::Stalled);
        EXPECT_EQ(resumeThreshold(), expected[stall]);
    }
    mixer.detach(&port);
}

TEST_F(MixerTest, EndsWhenTheDecoderIsDoneAndTheRingEmpty)
{
    port.playRequested = true;
    feed(700);
    port.endError = 12;
    port.inputEnded = true; // the rest plays without waiting for the pre-buffer
    EXPECT_EQ(period()[0], 0.5f);
    EXPECT_EQ(port.phase.load(), PlaybackPort::Running);
    period();
    EXPECT_EQ(port.phase.load(), PlaybackPort::Ended);
    const auto e = events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].kind, RtEvent::End);
    EXPECT_EQ(e[1].data, 12u);
    period();
    EXPECT_TRUE(events().empty()); // ends once
}

TEST_F(MixerTest, PausedStreamsKeepTheirAudio)
{
    feed(3000);
    EXPECT_EQ(period()[0], 0.0f); // never played
    port.playRequested = true;
    period();
    port.playRequested = false;
    EXPECT_EQ(period()[0], 0.0f);
    EXPECT_EQ(port.framesPlayed.load(), kPeriod);
    port.playRequested = true;
    EXPECT_EQ(period()[0], 0.5f);
    EXPECT_EQ(port.framesPlayed.load(), 2 * kPeriod);
    EXPECT_EQ(port.phase.load(), PlaybackPort::Running);
}

TEST_F(MixerTest, VolumeIsAGainRampedOverOnePeriod)
{
    feed(4000, 0.8f);
    port.volume = 0.5f;
    port.playRequested = true;
    auto out = period();
    EXPECT_FLOAT_EQ(out[0], 0.4f); // the first gain applies at once
    port.volume = 0.0f;
    out = period();
    EXPECT_GT(out[0], 0.0f);          // ramping down ...
    EXPECT_NEAR(out[kPeriod * 2 - 1], 0.0f, 1e-6); // ... to silence by the period's end
    EXPECT_EQ(period()[100], 0.0f);
    float peak = 0;
    peak = port.peak.load();
    EXPECT_FLOAT_EQ(peak, 0.8f); // the level is measured before the gain
}

// The library's level multiplies each stream's own volume; a muted stream (volume 0) stays
// silent at any level, and a level of 0 silences a stream whatever its volume.
TEST_F(MixerTest, LevelScalesEveryStreamAndMuteWinsOverIt)
{
    struct Case {
        float level;
        float volume;
        float expected; // of a 0.8 sample
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.8f},  {0.5f, 1.0f, 0.4f}, {0.25f, 0.5f, 0.1f}, {0.0f, 1.0f, 0.0f},
        {1.0f, 0.0f, 0.0f},  {0.7f, 0.0f, 0.0f}, {0.125f, 1.0f, 0.1f},
    };
    feed(8000, 0.8f);
    port.playRequested = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " volume " << c.volume);
        mixer.setLevel(c.level);
        port.volume = c.volume;
        period(); // the ramp to the new gain
        const auto out = period();
        EXPECT_FLOAT_EQ(out[0], c.expected);
        EXPECT_FLOAT_EQ(out[kPeriod * 2 - 1], c.expected);
    }
    // A stream the server applies the volume for passes at unit gain: the level is the
    // server's then (see Library::placeVolume).
    mixer.setLevel(0.5f);
    port.volume = 1.0f;
    port.gainAtServer = true;
    period();
    EXPECT_FLOAT_EQ(period()[0], 0.8f);
}

TEST_F(MixerTest, MarkersFireOnceTheirFrameHasPlayed)
{
    port.playRequested = true;
    feed(3000);
    ASSERT_TRUE(port.markers.push({700, 41}));
    ASSERT_TRUE(port.markers.push({1024, 42}));
    period(); // frames 0..511
    events();
    period(); // frames 512..1023: 700 played, 1024 not yet
    auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, RtEvent::Meta);
    EXPECT_EQ(e[0].data, 41u);
    period();
    e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].data, 42u);
}

// An output that queues audio holds each event until its frame is heard: the frame counts the
// output's frames (here one silent period before the stream plays), not the stream's.
TEST_F(MixerTest, EventsCarryTheOutputFrameWhereTheyAreHeard)
{
    period(); // output frames 0..511, nothing playing
    port.playRequested = true;
    feed(3000);
    ASSERT_TRUE(port.markers.push({700, 41}));
    period(); // output 512..1023 = stream 0..511
    auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, RtEvent::FirstAudio);
    EXPECT_EQ(e[0].frame, 512u);
    period(); // output 1024..1535 = stream 512..1023
    e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, RtEvent::Meta);
    EXPECT_EQ(e[0].frame, 1024u + (700 - 512));
    for (int i = 0; i < 4; ++i)
        period(); // the last one runs dry 440 frames in, at output 3072 + 440
    e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, RtEvent::Stall);
    EXPECT_EQ(e[0].frame, 3072u + 440);
}

// What an output that takes any amount may mix: never more than a playing stream holds, so it
// never pads the server's queue with silence, and nothing while every stream waits.
TEST_F(MixerTest, ReadinessIsWhatThePlayingStreamsHold)
{
    Mixer::Readiness r = mixer.readiness();
    EXPECT_EQ(r.frames, 0u);
    EXPECT_FALSE(r.playing || r.starting || r.stalled);

    port.playRequested = true;
    feed(600); // less than the pre-buffer
    r = mixer.readiness();
    EXPECT_EQ(r.frames, 0u);
    EXPECT_TRUE(r.starting);
    EXPECT_FALSE(r.playing);

    feed(600);
    r = mixer.readiness();
    EXPECT_EQ(r.frames, 1200u);
    EXPECT_TRUE(r.playing);

    PlaybackPort second{8, 8192, 100};
    second.playRequested = true;
    std::vector<float> pcm(2 * 300, 0.25f);
    second.pcm.write(pcm.data(), pcm.size());
    ASSERT_TRUE(mixer.attach(&second));
    EXPECT_EQ(mixer.readiness().frames, 300u); // the one that holds least

    second.inputEnded = true; // its remainder no longer bounds the others
    EXPECT_EQ(mixer.readiness().frames, 1200u);
    mixer.detach(&second);

    port.playRequested = false;
    EXPECT_EQ(mixer.readiness().frames, 0u);
}

TEST(MixerDetach, NeverFreesAPortThatAMixIsReading)
{
    // A "device" thread mixes without pause while this thread attaches, detaches and
    // destroys ports; ASan reports any read of a destroyed port.
    EventQueue queue;
    Mixer mixer(queue);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        std::vector<float> out(kPeriod * 2);
        RtEvent e{};
        while (!stop.load()) {
            mixer.mix(out.data(), 64);
            while (queue.take(e)) {
            }
        }
    });
    for (int i = 0; i < 500; ++i) {
        auto port = std::make_unique<PlaybackPort>(std::uint32_t(i), 256, 0);
        std::vector<float> pcm(200, 0.1f);
        port->pcm.write(pcm.data(), pcm.size());
        port->playRequested = true;
        ASSERT_TRUE(mixer.attach(port.get()));
        if (i % 3 == 0)
            std::this_thread::yield();
        mixer.detach(port.get());
    }
    stop = true;
    device.join();
}

TEST(MetaStore, BlocksMoveFromArrivalToPlayback)
{
    MetaStore store;
    store.arrive(100, "one");
    store.arrive(200, "two");
    store.arrive(300, "three");
    std::vector<std::uint32_t> seqs;
    store.takeArrivedUpTo(150, [&](std::uint32_t s) { seqs.push_back(s); });
    ASSERT_EQ(seqs.size(), 1u);
    store.takeArrivedUpTo(250, [&](std::uint32_t s) { seqs.push_back(s); });
    store.takeArrivedUpTo(99999, [&](std::uint32_t s) { seqs.push_back(s); });
    ASSERT_EQ(seqs.size(), 3u);
    EXPECT_EQ(store.current(), nullptr);
    ASSERT_TRUE(store.reach(seqs[0]));
    const std::string *first = store.current();
    EXPECT_EQ(*first, "one");
    ASSERT_TRUE(store.reach(seqs[2])); // a skipped block is dropped
    EXPECT_EQ(*store.current(), "three");
    EXPECT_EQ(*first, "one"); // still valid after one more event
    EXPECT_FALSE(store.reach(seqs[1]));
}

// A server that sends a block with every few audio bytes: what the store holds stays bounded
// however long it plays, and each decoded frame reaches the listener with the newest title
// that arrived up to it.
TEST(MetaStore, AFloodOfBlocksStaysBoundedAndTheNewestTitleWins)
{
    struct Case {
        const char *name;
        std::uint64_t interval;     // audio bytes between blocks
        std::uint64_t aheadBytes;   // how far the network runs ahead of the decoder
    };
    const Case cases[] = {
        {"every byte, ring full", 1, 256 * 1024},
        {"every byte, decoder close behind", 1, 4096},
        {"every 16 bytes", 16, 256 * 1024},
        {"every 400 bytes", 400, 256 * 1024},
    };
    constexpr std::uint64_t kFrameBytes = 417; // one MP3 frame at 128 kbit/s
    constexpr std::uint64_t kStreamBytes = 4 * 1024 * 1024;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MetaStore store;
        auto title = [](std::uint64_t offset) { return "StreamTitle='Song " + std::to_string(offset) + "';"; };
        std::uint64_t arrivedUpTo = 0;
        std::size_t mostHeld = 0;
        std::uint64_t lastTaken = 0;
        for (std::uint64_t frame = 0; frame < kStreamBytes; frame += kFrameBytes) {
            // The network delivers up to aheadBytes past the frame the decoder is at.
            for (; arrivedUpTo < frame + c.aheadBytes; arrivedUpTo += c.interval)
                store.arrive(arrivedUpTo, title(arrivedUpTo));
            int taken = 0;
            std::uint32_t seq = 0;
            store.takeArrivedUpTo(frame, [&](std::uint32_t s) {
                ++taken;
                seq = s;
            });
            ASSERT_LE(taken, 1) << "one marker per decoded frame at most";
            if (taken == 1) {
                ASSERT_TRUE(store.reach(seq));
                lastTaken = frame;
            }
            mostHeld = std::max(mostHeld, store.heldCount());
        }
        const std::size_t bound =
            MetaStore::kMaxExactArrivals + 256 * 1024 / MetaStore::kCrowdedSpacingBytes + 2 + MetaStore::kMaxPending;
        EXPECT_LE(mostHeld, bound);
        ASSERT_NE(store.current(), nullptr);
        // The title now heard is the newest block at or before the frame, or one that arrived
        // at most the crowded spacing after it.
        const std::string shown = *store.current();
        const std::uint64_t shownOffset = std::stoull(shown.substr(std::string("StreamTitle='Song ").size()));
        const std::uint64_t exact = lastTaken / c.interval * c.interval;
        EXPECT_GE(shownOffset, exact) << shown;
        EXPECT_LT(shownOffset, exact + MetaStore::kCrowdedSpacingBytes) << shown;
    }
}
