/*
 * Drains the queue on its own thread: an event is peeked, left queued until its frame is due, then
 * taken and dispatched; between passes the loop sleeps.
 */
#include "audio/common/thread_name.h"
#include "audio/events/event_thread.h"

#include <algorithm>

namespace audio {

void EventThread::start()
{
    m_stop.store(false, std::memory_order_release);
    m_thread = std::thread([this] {
        setThreadName("audio-events");
        run();
    });
}

void EventThread::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.store(true, std::memory_order_release);
    m_queue.wake();
    m_thread.join();
    // A later thread may reuse the ended one's id, and isCurrent() would then wrongly hold there.
    m_id.store(std::thread::id{}, std::memory_order_release);
}

void EventThread::run()
{
    m_id.store(std::this_thread::get_id(), std::memory_order_release);
    RtEvent event{};
    for (;;) {
        // Read before the drain, so a stop seen here still gets one full pass over the queue.
        const bool stopping = m_stop.load(std::memory_order_acquire);
        int dueInMs = -1;
        while (m_queue.peek(event)) {
            if (!stopping && m_due) {
                dueInMs = m_due(event.frame);
                if (dueInMs > 0)
                    break;
            }
            m_queue.take(event);
            m_dispatch(event);
            dueInMs = -1;
        }
        if (stopping)
            break;
        int waitMs = m_idle ? m_idle() : 500; // posts wake it; the time-out is only a safety net
        // Negative means no limit, so idle -1 or 500 with 40 ms due both wait 40.
        if (dueInMs > 0)
            waitMs = waitMs < 0 ? dueInMs : std::min(waitMs, dueInMs);
        m_queue.wait(waitMs);
    }
}

} // namespace audio
