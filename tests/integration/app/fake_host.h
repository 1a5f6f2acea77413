#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>

#include "audio/audio.h"
#include "engine/method_channel.h"

// Stands in for the player engine on the player channel: records every request the UI sends
// and answers it like the real engine, unless `answer` is set: a started playStart leaves a
// playing stream, playToggle pauses and resumes it, playerMute toggles, and isPlaying and
// isStreamPaused answer by the engine's own rule (a paused stream counts as playing). The
// engine's own calls into the UI go out through `calls`, the messenger the UI installs its
// handlers on.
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
    // What playStart does when it succeeds: the new stream plays.
    void startStream();
    // isPlaying's answer, as the engine gives it.
    bool answersPlaying() const;

    // The current stream's state as the audio library reports it (audio::Playing, Paused,
    // Stalled, Stopped), or none. A test sets it to play what the library does meanwhile (a
    // stream that stops, stalls).
    std::optional<int> stream;
    bool streamPlaying = false; // the engine's own playing flag: playToggle answers it while it has no say
    bool muted = false;
    Answer answer; // returns true when it answered the call itself
};
