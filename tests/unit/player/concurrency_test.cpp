// Requests made while a stream is connecting: the player thread is blocked inside the
// library's stream creation, yet the UI thread sends, and keeps running, without waiting.

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <QTimer>
#include <gtest/gtest.h>

#include "host/player/player_engine.h"
#include "player_fixture.h"

using engine::MethodReply;
using engine::Value;

using PlayerConcurrency = PlayerFixture;

TEST_F(PlayerConcurrency, RequestsQueueBehindAConnectingStreamWhileTheCallerRunsOn)
{
    std::thread::id playerThreadId;
    QMetaObject::invokeMethod(
        playerContext, [&] { playerThreadId = std::this_thread::get_id(); }, Qt::BlockingQueuedConnection);
    ASSERT_EQ(request("playStart", startArguments("http://a.test/")).kind, MethodReply::Kind::Success);

    // The next creation blocks the player thread until this (the UI) thread opens the gate: had
    // any send below waited for the player thread, the test would never get to open it.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> connecting{false};
    fake.setCreateHook([&, opened](const std::string &) {
        connecting = true;
        opened.wait_for(std::chrono::seconds(60));
    });

    std::vector<std::pair<std::string, Value>> answers; // UI thread only
    engine::MethodChannel ui(&hostMessenger, player::kPlayerChannel, &uiContext);
    auto recordAs = [&answers](std::string name) {
        return [&answers, name](const MethodReply &reply) { answers.emplace_back(name, reply.value); };
    };
    ui.invokeMethod("playStart", startArguments("http://slow.test/"), recordAs("playStart"));
    ASSERT_TRUE(waitFor([&] { return connecting.load(); }));

    ui.invokeMethod("isPlaying", nullptr, recordAs("isPlaying"));
    ui.invokeMethod("playToggle", nullptr, recordAs("playToggle"));
    ui.invokeMethod("playerMute", nullptr, recordAs("playerMute"));
    // A library thread's notification does not wait for the busy player thread either.
    std::thread([] { player::onStreamStall(0, 2, 0, nullptr); }).join();

    // The UI thread's event loop keeps turning while the stream connects ...
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    EXPECT_TRUE(waitFor([&] { return ticks >= 10; }));
    timer.stop();
    // ... while every answer waits behind the connect, on the player thread.
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(notifications.empty());

    gate.set_value();
    ASSERT_TRUE(waitFor([&] { return answers.size() == 4; }));
    const std::vector<std::pair<std::string, Value>> expected = {
        {"playStart", "Audio started successfully"},
        {"isPlaying", true},
        {"playToggle", false}, // the new stream was playing, so the toggle paused it
        {"playerMute", true},
    };
    EXPECT_EQ(answers, expected);
    ASSERT_TRUE(waitForNotifications(1));
    EXPECT_EQ(notifications[0].method, "playBtn");

    // Every library call of every request ran on the player thread.
    EXPECT_EQ(fake.callingThreads(), std::set<std::thread::id>{playerThreadId});
    EXPECT_NE(playerThreadId, std::this_thread::get_id());
}
