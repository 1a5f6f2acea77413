#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "audio/events/event_queue.h"

namespace audio {

// The library's thread for sync callbacks. It sleeps on the event queue's semaphore (woken
// by the output callback's post, or by the time-out that the idle function returns) and hands
// each event to the dispatch function, one at a time, in the order the output produced them.
// Between wake-ups it runs the idle function, which does the library's timed chores and
// returns how long to sleep at most: -1 until the next post or wake, so a library with
// nothing to do wakes nobody.
//
// An event waits until its frame is heard: the due function returns how many milliseconds
// that is away (0: now). Events go out in the order posted, so one that waits holds back those
// behind it, which are heard later anyway. stop() dispatches what is queued without waiting.
//
// Thread rules: start()/stop() on the library's control path; isCurrent() anywhere.
class EventThread {
public:
    using Dispatch = std::function<void(const RtEvent &)>;
    using Idle = std::function<int()>;
    using Due = std::function<int(std::uint64_t frame)>;

    EventThread(EventQueue &queue, Dispatch dispatch, Idle idle = {}, Due due = {})
        : m_queue(queue)
        , m_dispatch(std::move(dispatch))
        , m_idle(std::move(idle))
        , m_due(std::move(due))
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
    Idle m_idle;
    Due m_due;
    std::atomic<bool> m_stop{false};
    std::atomic<std::thread::id> m_id{};
    std::thread m_thread;
};

} // namespace audio
