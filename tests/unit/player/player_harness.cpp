#include "player_harness.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "host/player/console_lines.h"
#include "host/player/player_engine.h"

CapturedOutput::CapturedOutput(int fd)
    : m_fd(fd)
{
    std::fflush(nullptr);
    m_file = std::tmpfile();
    m_saved = ::dup(fd);
    if (!m_file || m_saved < 0 || ::dup2(::fileno(m_file), fd) < 0)
        ADD_FAILURE() << "cannot capture descriptor " << fd;
}

CapturedOutput::~CapturedOutput()
{
    release();
}

std::string CapturedOutput::release()
{
    if (m_saved < 0)
        return {};
    // The player's lines are written by a thread of their own.
    EXPECT_TRUE(player::flushConsole(std::chrono::seconds(10))) << "the console lines were not written";
    std::fflush(nullptr);
    ::dup2(m_saved, m_fd);
    ::close(m_saved);
    m_saved = -1;
    std::string text;
    std::rewind(m_file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
        text.append(buffer, n);
    std::fclose(m_file);
    m_file = nullptr;
    return text;
}

void PlayerHarness::SetUpTestSuite()
{
    static int argc = 1;
    static char arg0[] = "player_unit_test";
    static char *argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

void PlayerHarness::SetUp()
{
    player::setAudioApi(m_audio);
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
