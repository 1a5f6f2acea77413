#pragma once

#include <functional>
#include <optional>

#include <QtGlobal>

#include "engine/method_channel.h"

namespace app {

// The playStart requests on their way to the player engine, so that the latest one wins: at
// most two are unanswered at a time (one connecting, and the newer one that calls it off in
// the engine); a request made while two are out waits, and a later one replaces it, answered
// at once with the engine's "cancelled" error. A held media key thus never queues a connect
// per press.
//
// It also remembers a playToggle the engine answered while the latest start still connected:
// the engine keeps that state for the stream when it comes, so the start's "started" answer
// means paused then (leftPaused).
//
// Thread rules: UI thread only, like the channel it sends on.
class PlayStartQueue {
public:
    using Answer = std::function<void(const engine::MethodReply &reply)>;

    // channel: the player channel, made afresh for each request (its context object decides
    // how long answers are delivered).
    explicit PlayStartQueue(std::function<engine::MethodChannel()> channel);

    void send(engine::Value arguments, Answer answer);
    // playStarts sent and not yet answered.
    int outstanding() const { return m_startsOut; }
    // The number of the latest playStart sent; 0 before the first.
    quint64 latest() const { return m_startsSent; }
    // A playToggle, sent when latest() was start, was answered with playing.
    void toggleAnswered(quint64 start, bool playing);
    // Within an answer: the listener paused (toggled) the start it answers while it connected.
    bool leftPaused() const { return m_startLeftPaused; }

private:
    void onSettled();

    std::function<engine::MethodChannel()> m_channel;
    int m_startsOut = 0;
    quint64 m_startsSent = 0; // numbers the playStarts sent, the latest last
    struct ToggleWhileStarting {
        quint64 start; // m_startsSent when the toggle was sent
        bool playing;
    };
    std::optional<ToggleWhileStarting> m_toggleWhileStarting;
    bool m_startLeftPaused = false; // for the answer being handled
    struct WaitingStart {
        engine::Value arguments;
        Answer answer;
    };
    std::optional<WaitingStart> m_waitingStart;
};

} // namespace app
