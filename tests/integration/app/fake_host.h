#pragma once

#include <functional>
#include <vector>

#include <QObject>

#include "engine/method_channel.h"

// Stands in for the player engine on the player channel: records every request the UI sends
// and answers it like the real engine (playToggle and playerMute toggle, isPlaying reports
// `playing`), unless `answer` is set. The engine's own calls into the UI go out through
// `calls`, the messenger the UI installs its handlers on.
class FakeHost {
public:
    using Answer = std::function<bool(const engine::MethodCall &, const engine::MethodChannel::Result &)>;

    FakeHost();

    // Sends method(argument) to the UI on channel and waits for the answer.
    engine::MethodReply callUi(const char *channel, const std::string &method, const engine::Value &argument = {});

    std::vector<engine::MethodCall> requestsNamed(const std::string &method) const;

    engine::Messenger requests; // UI -> engine
    engine::Messenger calls;    // engine -> UI
    QObject context;
    std::vector<engine::MethodCall> received;
    bool playing = false;
    bool muted = false;
    Answer answer; // returns true when it answered the call itself
};
