#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include <semaphore.h>

#include "audio/common/spsc_ring.h"

namespace audio {

// An event the output callback reports about a stream; the event thread turns it into sync
// callbacks.
struct RtEvent {
    enum Kind : std::uint32_t { Meta, Stall, Resume, End, FirstAudio };
    std::uint32_t streamId;
    Kind kind;
    std::uint32_t data; // Meta: block sequence number; End: error code
    // Where in the output the event is heard: a frame counted like Mixer::position(). The
    // event thread holds the event until the output reports that frame heard.
    std::uint64_t frame = 0;
};

// Hands events from the real-time output callback to the event thread.
//
// The ring is single-producer: only the thread that runs the mixer posts (one output at a
// time). post() never blocks, locks or allocates: a ring push and sem_post (an atomic
// increment plus a futex wake, async-signal-safe). A full ring drops the event and counts it.
//
// Thread rules: post() on the mixer's thread only; wait()/peek()/take() on the event thread only;
// wake() from any thread.
class EventQueue {
public:
    EventQueue() { sem_init(&m_sem, 0, 0); }
    ~EventQueue() { sem_destroy(&m_sem); }
    EventQueue(const EventQueue &) = delete;
    EventQueue &operator=(const EventQueue &) = delete;

    void post(const RtEvent &event) noexcept
    {
        if (!m_ring.push(event))
            m_dropped.fetch_add(1, std::memory_order_relaxed);
        sem_post(&m_sem);
    }

    void wake() noexcept { sem_post(&m_sem); }

    // Waits for a post or wake, at most timeoutMs; a negative timeoutMs waits without limit.
    void wait(int timeoutMs)
    {
        if (timeoutMs < 0) {
            while (sem_wait(&m_sem) != 0 && errno == EINTR) {
            }
            return;
        }
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        ts.tv_nsec += long(timeoutMs % 1000) * 1'000'000;
        ts.tv_sec += timeoutMs / 1000 + ts.tv_nsec / 1'000'000'000;
        ts.tv_nsec %= 1'000'000'000;
        while (sem_timedwait(&m_sem, &ts) != 0 && errno == EINTR) {
        }
    }

    bool peek(RtEvent &event) const { return m_ring.peek(event); }
    bool take(RtEvent &event) { return m_ring.pop(event); }

    std::uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    SpscRing<RtEvent> m_ring{1024};
    sem_t m_sem;
    std::atomic<std::uint64_t> m_dropped{0};
};

} // namespace audio
