#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace audio {

// One per stream: the stop flag and the way to wake every thread of the stream that may be
// blocked. Also serves as the stream's wake-up signal for non-real-time waits (bytes arrived,
// space freed, headers in), so one condition variable covers "something changed or we stop".
//
// Thread rules: every member from any thread except the output callback (notify() and
// cancel() take a mutex). The waker installed with setWaker (curl_multi_wakeup for the
// network thread) is called by cancel() and by wakeNetwork(); it must be thread-safe.
class CancelToken {
public:
    bool cancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    // Sets the flag and wakes all waiters and the network thread. Idempotent.
    void cancel()
    {
        m_cancelled.store(true, std::memory_order_release);
        notify(); // takes m_lock after the store, so no waiter can miss the flag
        m_cancelCv.notify_all();
        wakeNetwork();
    }

    // Wakes every waitFor(); call after publishing any state a waiter checks.
    void notify()
    {
        {
            std::lock_guard lock(m_lock);
            ++m_generation;
        }
        m_cv.notify_all();
    }

    // Waits until pred() or cancelled() is true or the time is up; pred is checked under the
    // token's lock after every notify(). Returns pred() || cancelled().
    template <typename Pred>
    bool waitFor(std::chrono::milliseconds timeout, Pred pred)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, timeout, [&] { return cancelled() || pred(); });
    }

    // Sleeps for up to timeout, returning early only on cancel(): a thread that waits for
    // time to pass (the decoder waiting for the output to drain) is not woken by every
    // network chunk.
    void sleepFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_lock);
        m_cancelCv.wait_for(lock, timeout, [&] { return cancelled(); });
    }

    void setWaker(std::function<void()> waker)
    {
        std::lock_guard lock(m_wakerLock);
        m_waker = std::move(waker);
    }

    void wakeNetwork()
    {
        std::lock_guard lock(m_wakerLock);
        if (m_waker)
            m_waker();
    }

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_lock; // guards m_generation
    std::condition_variable m_cv;       // notify() and cancel()
    std::condition_variable m_cancelCv; // cancel() only
    std::uint64_t m_generation = 0;
    std::mutex m_wakerLock; // guards m_waker; held while it runs so it cannot be torn down mid-call
    std::function<void()> m_waker;
};

} // namespace audio
