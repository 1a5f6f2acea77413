/*
 * Builds a player engine around each test and tears it down again. SetUp installs the audio
 * library and clears the player's state before it starts the thread and connects the channel ends;
 * notifications then collect in a vector on the UI side. shutDown stops both messengers before the
 * thread, and a test may call it early because TearDown's second call does nothing.
 */
#include "player_harness.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "host/player/console_lines.h"
#include "host/player/player_engine.h"

CapturedOutput::CapturedOutput(int fd)
    : OutputCapture(fd, [] {
        // The player's lines are written by a thread of their own.
        EXPECT_TRUE(player::flushConsole(std::chrono::seconds(10))) << "the console lines were not written";
    })
{
}

void PlayerHarness::SetUpTestSuite()
{
    // QCoreApplication refers to argc and argv for as long as it lives, so they must outlast this
    // function. The application is created once and shared by later suites.
    static int argc = 1;
    static char arg0[] = "player_unit_test";
    static char *argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

void PlayerHarness::SetUp()
{
    player::setAudioApi(m_audio);
    // The state outlives a fixture, so without this a stream or mute from one test would show up
    // in the next.
    player::resetPlayerState();
    playerThread.start();
    playerContext = new QObject;
    playerContext->moveToThread(&playerThread);
    player::initChannelEnds(&hostMessenger, &uiMessenger, playerContext);

    engine::MethodChannel(&uiMessenger, player_channel::kPlayer, &uiContext)
        .setMethodCallHandler([this](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            notifications.push_back(call);
            result.success();
        });
}

void PlayerHarness::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    hostMessenger.shutdown();
    uiMessenger.shutdown();
    playerContext->deleteLater(); // runs when the thread's loop ends
    playerThread.quit();
    playerThread.wait();
    playerContext = nullptr;
}

void PlayerHarness::TearDown()
{
    shutDown();
    // The library belongs to the test and is about to be destroyed, so the player must not keep
    // the pointer.
    player::setAudioApi(nullptr);
}

engine::MethodReply PlayerHarness::request(const std::string &method, const engine::Value &argument)
{
    // Shared, so an answer that comes after a failed wait has somewhere to go.
    auto reply = std::make_shared<std::optional<engine::MethodReply>>();
    engine::MethodChannel(&hostMessenger, player_channel::kPlayer, &uiContext)
        .invokeMethod(method, argument, [reply](const engine::MethodReply &r) { *reply = r; });
    if (!waitFor([&] { return reply->has_value(); })) {
        ADD_FAILURE() << "no answer to " << method;
        return engine::MethodReply::error("test", "no answer");
    }
    return **reply;
}

bool PlayerHarness::waitForNotifications(std::size_t count)
{
    return waitFor([&] { return notifications.size() >= count; });
}

engine::Value startArguments(const std::string &url)
{
    return engine::Map{{"station", "Probe FM"}, {"url", url}, {"id", "7"}, {"img", "probe.png"}, {"preference", nullptr}};
}
