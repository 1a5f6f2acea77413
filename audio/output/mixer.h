#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audio/events/event_queue.h"
#include "audio/output/playback_port.h"

namespace audio {

inline constexpr std::size_t kMaxStreams = 32;

// Mixes every attached stream into the output buffer. mix() is the body of the real-time
// output callback: it reads the ports' rings, applies each stream's gain (ramped over one
// period when it changes), moves each port's phase (start after the pre-buffer, stall when dry,
// resume after the pre-buffer, end when the decoder is done and the ring empty) and posts
// events. It never locks, allocates, logs or calls user code.
//
// Attaching and detaching use no lock either: slots are atomic pointers, and m_cycle is odd
// while a mix() runs. detach() clears the slot and, if a mix() was running, waits for that
// mix() to end, after which no mix() can still hold the port.
//
// Thread rules: mix() on the output's thread only (one output at a time); attach()/detach()
// from any other thread, serialised by the caller (the library's lock); position() anywhere.
class Mixer {
public:
    explicit Mixer(EventQueue &events)
        : m_events(events)
    {
    }

    bool attach(PlaybackPort *port);
    void detach(PlaybackPort *port);

    // Adds the streams into out (interleaved stereo, frames frames), which the caller zeroed.
    void mix(float *out, std::size_t frames) noexcept;

    // What an output that need not take a fixed period (a sound server's stream, which holds
    // what it was given) can mix now. Thread rules as mix().
    struct Readiness {
        // Frames mix() can take without running a playing stream's buffer dry: the least any
        // playing stream holds (one whose input ended does not count: it ends after its
        // remainder, or needs one frame to report its end). 0 when nothing would play.
        std::size_t frames = 0;
        bool playing = false;  // a stream is playing (it may hold nothing at the moment)
        bool starting = false; // a stream asked to play waits for its pre-buffer
        bool stalled = false;  // a stream waits for its cushion after running dry
    };
    Readiness readiness() const noexcept;

    // The library's level: a gain on top of every stream's own volume (which mute sets to 0), so
    // the listener's level and a mute are independent and a new stream plays at the level at
    // once. Any thread; mix() ramps to a new value over one period like a stream's volume.
    void setLevel(float gain) { m_level.store(gain, std::memory_order_relaxed); }
    float level() const { return m_level.load(std::memory_order_relaxed); }

    // Only while no output runs (between free() and init()).
    void resetPosition() { m_position.store(0, std::memory_order_release); }

    std::uint64_t position() const { return m_position.load(std::memory_order_acquire); }

private:
    void mixPort(PlaybackPort &port, float *out, std::size_t frames, std::uint64_t periodStart) noexcept;

    EventQueue &m_events;
    std::array<std::atomic<PlaybackPort *>, kMaxStreams> m_slots{};
    std::atomic<std::uint64_t> m_cycle{0};
    std::atomic<std::uint64_t> m_position{0};
    std::atomic<float> m_level{1.0f};
};

} // namespace audio
