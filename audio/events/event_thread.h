#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "audio/events/event_queue.h"

namespace audio {

// The library's thread for sync callbacks. It sleeps on the event queue's semaphore (woken
// by the output callback's post, or every 500 ms as a safety net) and hands each event to the
// dispatch function, one at a time, in the order the output produced them.
//
// Thread rules: start()/stop() on the library's control path; isCurrent() anywhere.
class EventThread {
public:
    using Dispatch = std::function<void(const RtEvent &)>;

    EventThread(EventQueue &queue, Dispatch dispatch)
        : m_queue(queue)
        , m_dispatch(std::move(dispatch))
    {
    }
    ~EventThread() { stop(); }

    void start();
    // Dispatches what is queued, then ends the thread and joins it.
    void stop();
    bool isCurrent() const { return std::this_thread::get_id() == m_id.load(std::memory_order_acquire); }

private:
    void run();

    EventQueue &m_queue;
    Dispatch m_dispatch;
    std::atomic<bool> m_stop{false};
    std::atomic<std::thread::id> m_id{};
    std::thread m_thread;
};

} // namespace audio
