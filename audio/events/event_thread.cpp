#include "audio/common/thread_name.h"
#include "audio/events/event_thread.h"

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
    m_id.store(std::thread::id{}, std::memory_order_release);
}

void EventThread::run()
{
    m_id.store(std::this_thread::get_id(), std::memory_order_release);
    RtEvent event{};
    for (;;) {
        while (m_queue.take(event))
            m_dispatch(event);
        if (m_stop.load(std::memory_order_acquire))
            break;
        m_queue.wait(m_idle ? m_idle() : 500); // posts wake it; the time-out is only a safety net
    }
}

} // namespace audio
