#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "host/player/audio_api.h"
#include "output_capture.h"
#include "wait_for.h"

// The argument map the UI builds for playStart.
engine::Value startArguments(const std::string &url);

// A file descriptor (1 or 2) captured until release(), so a test can compare the exact
// console lines; the player's console thread has written all it was given before each read.
class CapturedOutput : public OutputCapture {
public:
    explicit CapturedOutput(int fd);
};

// The player engine set up as the host does it: a player thread with its context, and the
// channel set-up on the main thread. The main thread plays the UI: it sends requests and
// answers notifications, each direction through a real messenger and method channel.
class PlayerHarness : public ::testing::Test {
protected:
    // audio: the library the player uses (a fake, or the real one); not owned.
    explicit PlayerHarness(player::AudioApi *audio)
        : m_audio(audio)
    {
    }

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Sends one request from the UI side and waits for its answer.
    engine::MethodReply request(const std::string &method, const engine::Value &argument = {});
    // Waits until count notifications have reached the UI side.
    bool waitForNotifications(std::size_t count);
    // Stops the engine as the host does at shut-down: both messengers, then the player thread.
    void shutDown();

    engine::Messenger hostMessenger; // the requests' way in
    engine::Messenger uiMessenger;   // the notifications' way out
    QObject uiContext;
    QThread playerThread;
    QObject *playerContext = nullptr;
    std::vector<engine::MethodCall> notifications; // main thread only

private:
    player::AudioApi *m_audio;
    bool m_shutDown = false;
};
