/*
 * Numbers and sends start requests, keeping at most one more in a slot while two are out. Each
 * reply updates the count and the remembered toggle before the caller's answer runs, then lets the
 * slot's request go out.
 */
#include "app/playback/play_start_queue.h"

#include <utility>

#include "engine/player_channel.h"

namespace app {

PlayStartQueue::PlayStartQueue(std::function<engine::MethodChannel()> channel)
    : m_channel(std::move(channel))
{
}

void PlayStartQueue::send(engine::Value arguments, Answer answer)
{
    if (m_startsOut >= 2) {
        // The replaced request is answered here, inside send(), before the new one takes the slot.
        if (m_waitingStart) {
            m_waitingStart->answer(engine::MethodReply::error(player_channel::error::kStreamCreationCancelled,
                                                              player_channel::error::kStreamCreationCancelledText));
        }
        m_waitingStart = WaitingStart{std::move(arguments), std::move(answer)};
        return;
    }
    ++m_startsOut;
    const quint64 serial = ++m_startsSent;
    m_channel().invokeMethod(player_channel::request::kPlayStart, arguments,
                             [this, serial, answer = std::move(answer)](const engine::MethodReply &reply) {
                                 --m_startsOut;
                                 const auto toggle = std::exchange(m_toggleWhileStarting, std::nullopt);
                                 m_startLeftPaused = toggle && toggle->start == serial && !toggle->playing;
                                 // With starts 4 and 5 out and a toggle noted for 5, the reply to
                                 // 4 puts it back, so the reply to 5 still finds it.
                                 if (toggle && toggle->start > serial)
                                     m_toggleWhileStarting = toggle; // for a newer start
                                 answer(reply);
                                 m_startLeftPaused = false;
                                 onSettled();
                             });
}

// A toggle sent behind an older start is ignored, as a newer one has gone out since.
void PlayStartQueue::toggleAnswered(quint64 start, bool playing)
{
    // Answered before the start it was sent behind: the engine paused (or resumed) the stream
    // still connecting, and the start's answer must not undo it.
    if (m_startsOut > 0 && start == m_startsSent)
        m_toggleWhileStarting = ToggleWhileStarting{start, playing};
}

void PlayStartQueue::onSettled()
{
    if (m_waitingStart && m_startsOut < 2) {
        // Emptying the slot first keeps the next reply from sending this request twice.
        WaitingStart next = *std::exchange(m_waitingStart, std::nullopt);
        send(std::move(next.arguments), std::move(next.answer));
    }
}

} // namespace app
