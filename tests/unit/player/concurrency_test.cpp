// Requests made while a stream is connecting: the stream is created on a thread of its own,
// so the player thread answers every other request at once, and a newer playStart calls off
// the creation under way instead of waiting behind it.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QTimer>
#include <gtest/gtest.h>

#include "host/player/console_lines.h"
#include "host/player/player_engine.h"
#include "player_fixture.h"

using engine::MethodReply;
using engine::Value;

using PlayerConcurrency = PlayerFixture;

namespace {

// Blocks a creation until the gate opens or the creation is called off.
void waitAtGate(const std::shared_future<void> &gate, const audio::CreationCancel &cancel)
{
    while (!cancel.cancelled() && gate.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    }
}

} // namespace

TEST_F(PlayerConcurrency, RequestsAreAnsweredWhileAStreamConnectsAndApplyToIt)
{
    std::thread::id playerThreadId;
    QMetaObject::invokeMethod(
        playerContext, [&] { playerThreadId = std::this_thread::get_id(); }, Qt::BlockingQueuedConnection);
    ASSERT_EQ(request("playStart", startArguments("http://a.test/")).kind, MethodReply::Kind::Success);

    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> connecting{false};
    fake.setCreateHook([&, opened](const std::string &, const audio::CreationCancel &cancel) {
        connecting = true;
        waitAtGate(opened, cancel);
    });

    std::vector<std::pair<std::string, Value>> answers; // UI thread only
    engine::MethodChannel ui(&hostMessenger, player_channel::kPlayer, &uiContext);
    auto recordAs = [&answers](std::string name) {
        return [&answers, name](const MethodReply &reply) { answers.emplace_back(name, reply.value); };
    };
    ui.invokeMethod("playStart", startArguments("http://slow.test/"), recordAs("playStart"));
    ASSERT_TRUE(waitFor([&] { return connecting.load(); }));

    // While the stream connects: nothing plays yet, the toggle and the mute answer at once as
    // if it did, and a library thread's notification goes out too.
    ui.invokeMethod("isPlaying", nullptr, recordAs("isPlaying"));
    ui.invokeMethod("playToggle", nullptr, recordAs("playToggle"));
    ui.invokeMethod("playerMute", nullptr, recordAs("playerMute"));
    std::thread([] { player::onStreamStall(0, 2, 0, nullptr); }).join();
    ASSERT_TRUE(waitFor([&] { return answers.size() == 3; }));
    const std::vector<std::pair<std::string, Value>> whileConnecting = {
        {"isPlaying", false},
        {"playToggle", false}, // the stream will start paused
        {"playerMute", true},
    };
    EXPECT_EQ(answers, whileConnecting);
    ASSERT_TRUE(waitForNotifications(1));
    EXPECT_EQ(notifications[0].method, "playBtn");

    fake.takeCalls();
    gate.set_value();
    ASSERT_TRUE(waitFor([&] { return answers.size() == 4; }));
    EXPECT_EQ(answers[3], (std::pair<std::string, Value>{"playStart", "Audio started successfully"}));
    // The new stream got what was asked for while it connected: silent and paused.
    EXPECT_EQ(fake.takeCalls(), (std::vector<std::string>{"setSync 2 6 0", "setSync 2 4 0", "setSync 2 2 0",
                                                          "getVolume 2", "setVolume 2 0", "play 2 0", "pause 2"}));
    EXPECT_EQ(request("isStreamPaused").value, Value(true));
    EXPECT_EQ(request("playerMute").value, Value(false));
    EXPECT_FLOAT_EQ(fake.volume(2), 1.0f) << "the new stream's own volume comes back";

    // The streams are created on the starter's thread; everything else runs on the player
    // thread; the UI thread never calls the library.
    const std::set<std::thread::id> threads = fake.callingThreads();
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads.count(playerThreadId), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(PlayerConcurrency, TheLatestStartWinsAndCallsOffTheOneConnecting)
{
    ASSERT_EQ(request("playStart", startArguments("http://first.test/")).kind, MethodReply::Kind::Success);
    // Every creation but the last connects for ever, unless it is called off.
    constexpr int kStarts = 25;
    const std::string last = "http://s" + std::to_string(kStarts - 1) + ".test/";
    std::promise<void> never;
    std::shared_future<void> closed = never.get_future().share();
    fake.setCreateHook([&, closed](const std::string &url, const audio::CreationCancel &cancel) {
        if (url != last)
            waitAtGate(closed, cancel);
    });
    fake.takeCalls();

    std::vector<MethodReply> answers(kStarts); // UI thread only
    int answered = 0;
    engine::MethodChannel ui(&hostMessenger, player_channel::kPlayer, &uiContext);
    for (int i = 0; i < kStarts; ++i) {
        ui.invokeMethod("playStart", startArguments("http://s" + std::to_string(i) + ".test/"),
                        [&answers, &answered, i](const MethodReply &reply) {
                            answers[i] = reply;
                            ++answered;
                        });
    }
    // Asked behind them all, answered before the last stream is in.
    std::optional<MethodReply> mute;
    ui.invokeMethod("playerMute", nullptr, [&](const MethodReply &reply) { mute = reply; });
    ASSERT_TRUE(waitFor([&] { return answered == kStarts && mute; }));

    for (int i = 0; i + 1 < kStarts; ++i) {
        EXPECT_EQ(int(answers[i].kind), int(MethodReply::Kind::Error)) << i;
        EXPECT_EQ(answers[i].errorCode, player_channel::error::kStreamCreationCancelled) << i;
    }
    EXPECT_EQ(answers.back().value, Value("Audio started successfully"));
    EXPECT_EQ(mute->value, Value(true));

    // The first stream went at once; of the rest only the last became a stream, and it plays.
    const std::vector<std::string> calls = fake.takeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "streamFree 1");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "create " + last), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "play 2 0"), 1);
    EXPECT_EQ(request("isPlaying").value, Value(true));
    EXPECT_EQ(request("playToggle").value, Value(false));
    EXPECT_EQ(fake.takeCalls(), (std::vector<std::string>{"isActive 2", "isActive 2", "pause 2"}));
}

// A console that nobody reads: standard output is a pipe that is full. Titles keep coming
// and requests keep being answered; only the console lines wait (or are dropped).
TEST_F(PlayerConcurrency, AConsoleNobodyReadsHoldsUpNeitherSyncsNorRequests)
{
    ASSERT_EQ(request("playStart", startArguments("http://a.test/")).kind, MethodReply::Kind::Success);
    fake.setTags(1, "StreamTitle='A - B';");
    std::signal(SIGPIPE, SIG_IGN);

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096);
    ::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(512, 'x');
    while (::write(pipeEnds[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(pipeEnds[1], F_SETFL, 0); // full, and a write now blocks
    std::fflush(nullptr);
    const int savedOutput = ::dup(STDOUT_FILENO);
    ::dup2(pipeEnds[1], STDOUT_FILENO);

    constexpr int kTitles = 20;
    std::atomic<bool> syncsReturned{false};
    std::thread library([&] {
        for (int i = 0; i < kTitles; ++i)
            fake.fireSync(1, audio::SyncMeta, 0);
        syncsReturned = true;
    });
    const bool returned = waitFor([&] { return syncsReturned.load(); });
    const bool notified = waitForNotifications(kTitles);
    const MethodReply next = request("playStart", startArguments("http://b.test/"));

    // Let the pipe go, then read it dry until every queued line is out, so no write is left
    // blocked on it when it closes.
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    char sink[4096];
    for (int i = 0; i < 1000; ++i) {
        while (::read(pipeEnds[0], sink, sizeof sink) > 0) {
        }
        if (syncsReturned && player::flushConsole(std::chrono::milliseconds(20)))
            break;
    }
    library.join();
    ::dup2(savedOutput, STDOUT_FILENO);
    for (int fd : {savedOutput, devNull, pipeEnds[0], pipeEnds[1]})
        ::close(fd);

    EXPECT_TRUE(returned) << "a metadata callback waited for the console";
    EXPECT_TRUE(notified) << "titles stopped reaching the UI";
    EXPECT_EQ(next.kind, MethodReply::Kind::Success) << "a request waited for the console";
}
