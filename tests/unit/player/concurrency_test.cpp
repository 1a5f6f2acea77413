// Requests made while a stream is connecting: the player thread is blocked inside the
// library's stream creation, yet the UI thread sends, and keeps running, without waiting.

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <future>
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
