#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/output/sink.h"

struct pa_context;
struct pa_mainloop_api;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct timeval;

namespace audio {

// The sound server's output (PulseAudio, or PipeWire's PulseAudio layer) through libpulse's
// threaded main loop: one playback stream, float stereo at the library's rate.
//
// Why not SDL on the same server: SDL's thread wakes once per period and does a round of the
// server's protocol each time, so a small period costs CPU and a large one costs start-up
// latency. Here the server keeps a large buffer (kTargetMs) and asks for more only when
// kRequestMs of it has played, so this thread wakes a few times a second (15 here: each
// request, and the server handing back the shared-memory blocks it read); playback starts as
// soon as kStartMs is in (a new stream is heard as soon as its first frames are mixed), and
// what must be heard at once does not wait for the buffer to play out: pausing the last
// playing stream corks the server's stream (its queue is kept and goes on on resume), freeing
// one flushes the queue, and the volume of a stream that plays alone is the server stream's
// volume, applied where the server mixes, so queued audio follows it too.
//
// The server's buffer is filled with what the streams hold, never padded with silence: while
// nothing plays nothing is written, the server's stream runs empty and stops, and the next
// audio starts it again at once instead of queuing behind silence. A stream that runs dry
// while playing is declared stalled (the mixer's rules) only once the server's queue is
// nearly played out.
//
// The server's latency report (timing info, interpolated between updates) says which of the
// mixer's frames is being heard; framesUntilHeard() answers from it, so syncs fire when their
// audio is heard.
//
// Locks: everything below is guarded by the main loop's lock (pa_threaded_mainloop_lock),
// which its own thread holds while it runs callbacks (and so while it mixes). The public
// calls take it; none is made from the main loop's thread.
class PulseSink : public Sink {
public:
    static constexpr int kTargetMs = 500;  // the server-side buffer
    static constexpr int kRequestMs = 200; // the server asks once this much has room
    static constexpr int kStartMs = 10;    // playback starts once this much is in

    PulseSink() = default;
    ~PulseSink() override { close(); }
    PulseSink(const PulseSink &) = delete;
    PulseSink &operator=(const PulseSink &) = delete;

    // Starts the main loop's thread and connects to the sound server; false when none answers
    // (it is not started for us: that fails at once) or it does not get ready within a second.
    bool connect();

    bool open(Mixer &mixer, int rate) override;
    void close() override;

    bool rests() const override { return true; }
    bool wake() override;
    void rest() override;

    void hold(bool on) override;
    void discard() override;
    void kick() override;
    bool hasServerVolume() const override { return true; }
    void setServerVolume(float gain) override;
    std::uint64_t framesUntilHeard(std::uint64_t frame) override;

private:
    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onWritable(pa_stream *stream, std::size_t bytes, void *self);
    static void onTimer(pa_mainloop_api *api, pa_time_event *event, const timeval *tv, void *self);

    // With the lock held.
    template <typename Done>
    bool waitLocked(Done done, int timeoutMs);
    void fill(); // on the main loop's thread
    void lookAgainIn(int ms);
    bool streamReady() const;
    std::uint64_t queuedFrames() const;
    void dropStream();

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_time_event *m_timer = nullptr;
    Mixer *m_mixer = nullptr;
    int m_rate = 44100;
    float m_volume = 1.0f;
    bool m_held = false;
};

} // namespace audio
