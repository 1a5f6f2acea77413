#include "audio/output/pulse_sink.h"

#include <algorithm>
#include <cstring>

#include <pulse/pulseaudio.h>

#include "audio/output/mixer.h"

namespace audio {

namespace {

constexpr std::size_t kFrameBytes = 2 * sizeof(float);
constexpr int kConnectTimeoutMs = 1000;
// While a stream waits for its pre-buffer, how often to look: its first frames should go out
// as soon as they are in.
constexpr int kStartPollMs = 5;
// While a playing stream holds less than the server has room for, or waits for its cushion
// after a stall: how often to top up. The server's queue outlasts several of these.
constexpr int kTopUpMs = 100;
// The server's queue below which a playing stream that holds nothing counts as stalled (the
// mixer then plays a short stretch of silence and reports the stall); it is checked this often
// once the queue is short.
constexpr int kLowWaterMs = 60;
constexpr int kLowWaterPollMs = 20;

std::uint32_t bytesFor(int ms, int rate)
{
    return std::uint32_t(std::int64_t(ms) * rate / 1000) * std::uint32_t(kFrameBytes);
}

void unrefOperation(pa_operation *op)
{
    if (op)
        pa_operation_unref(op);
}

// Each waitLocked() arms a deadline of its own, which only wakes the waiter.
struct Deadline {
    pa_threaded_mainloop *loop;
    bool passed = false;
};

void onDeadline(pa_mainloop_api *, pa_time_event *, const timeval *, void *data)
{
    auto *d = static_cast<Deadline *>(data);
    d->passed = true;
    pa_threaded_mainloop_signal(d->loop, 0);
}

} // namespace

template <typename Done>
bool PulseSink::waitLocked(Done done, int timeoutMs)
{
    Deadline deadline{m_loop};
    pa_time_event *event =
        pa_context_rttime_new(m_context, pa_rtclock_now() + pa_usec_t(timeoutMs) * 1000, &onDeadline, &deadline);
    bool ok = false;
    for (;;) {
        const int state = done();
        if (state != 0) {
            ok = state > 0;
            break;
        }
        if (deadline.passed)
            break;
        pa_threaded_mainloop_wait(m_loop);
    }
    if (event)
        pa_threaded_mainloop_get_api(m_loop)->time_free(event);
    return ok;
}

bool PulseSink::connect()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    pa_threaded_mainloop_set_name(m_loop, "audio-pulse");
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "kestrune");
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &PulseSink::onContextState, this);
    // No autospawn: where no server runs, SDL's outputs are the fallback and must not wait.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return false;
    pa_threaded_mainloop_lock(m_loop);
    const bool ready = waitLocked(
        [this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? 0 : -1;
        },
        kConnectTimeoutMs);
    pa_threaded_mainloop_unlock(m_loop);
    return ready;
}

bool PulseSink::open(Mixer &mixer, int rate)
{
    if (!m_loop || !m_context)
        return false;
    pa_threaded_mainloop_lock(m_loop);
    m_mixer = &mixer;
    m_rate = rate;
    const bool ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(m_loop);
    return ready;
}

void PulseSink::close()
{
    if (!m_loop)
        return;
    rest();
    pa_threaded_mainloop_stop(m_loop); // joins its thread: no callback runs after this
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

bool PulseSink::wake()
{
    if (!m_loop || !m_context)
        return false;
    pa_threaded_mainloop_lock(m_loop);
    bool ok = m_stream != nullptr;
    if (!ok && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(m_rate), 2};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        m_stream = pa_stream_new(m_context, "radio", &spec, &map);
    }
    if (!ok && m_stream) {
        pa_stream_set_state_callback(m_stream, &PulseSink::onStreamState, this);
        pa_stream_set_write_callback(m_stream, &PulseSink::onWritable, this);
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = bytesFor(kTargetMs, m_rate);
        attr.prebuf = bytesFor(kStartMs, m_rate);
        attr.minreq = bytesFor(kRequestMs, m_rate);
        attr.fragsize = std::uint32_t(-1);
        // The volume is always given: the server would otherwise restore the one this program
        // last had, which may be a mute the player no longer knows about.
        pa_cvolume volume;
        pa_cvolume_set(&volume, 2, pa_sw_volume_from_linear(double(m_volume)));
        const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                             (m_held ? PA_STREAM_START_CORKED : 0));
        ok = pa_stream_connect_playback(m_stream, nullptr, &attr, flags, &volume, nullptr) == 0 &&
             waitLocked(
                 [this] {
                     const pa_stream_state_t state = pa_stream_get_state(m_stream);
                     return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
                 },
                 kConnectTimeoutMs);
        if (ok) {
            // The first fill runs on the main loop's thread, which mixes from then on.
            m_timer = pa_context_rttime_new(m_context, pa_rtclock_now(), &PulseSink::onTimer, this);
        } else {
            dropStream();
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    return ok;
}

void PulseSink::rest()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    dropStream();
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseSink::dropStream()
{
    if (m_timer) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_timer);
        m_timer = nullptr;
    }
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseSink::hold(bool on)
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (on != m_held) {
        m_held = on;
        if (streamReady())
            unrefOperation(pa_stream_cork(m_stream, on ? 1 : 0, nullptr, nullptr));
    }
    if (!on)
        lookAgainIn(0);
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseSink::discard()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (streamReady()) {
        unrefOperation(pa_stream_flush(m_stream, nullptr, nullptr));
        lookAgainIn(0); // the streams still playing refill at once
    }
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseSink::kick()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    lookAgainIn(0);
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseSink::setServerVolume(float gain)
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (gain != m_volume) {
        m_volume = gain;
        if (streamReady()) {
            pa_cvolume volume;
            pa_cvolume_set(&volume, 2, pa_sw_volume_from_linear(double(gain)));
            unrefOperation(
                pa_context_set_sink_input_volume(m_context, pa_stream_get_index(m_stream), &volume, nullptr, nullptr));
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
}

std::uint64_t PulseSink::framesUntilHeard(std::uint64_t frame)
{
    if (!m_loop)
        return 0;
    pa_threaded_mainloop_lock(m_loop);
    std::uint64_t until = 0;
    if (streamReady() && m_mixer) {
        // Everything mixed went to this stream; what the server has not played yet is its
        // latency. Without a report (just after a flush, which dropped it all) it is nothing.
        const std::uint64_t mixed = m_mixer->position();
        const std::uint64_t queued = std::min(queuedFrames(), mixed);
        const std::uint64_t heard = mixed - queued;
        until = frame > heard ? frame - heard : 0;
    }
    pa_threaded_mainloop_unlock(m_loop);
    return until;
}

bool PulseSink::streamReady() const
{
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

std::uint64_t PulseSink::queuedFrames() const
{
    // A stream the server does not play (it ran empty, as at a stall or a stream's end, or it
    // is corked) holds only what it buffers: its latency report then stays at the device's
    // latency, frozen, and the last frames mixed would never count as heard (a stream's end
    // comes after them).
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    if (timing && !timing->playing && !timing->write_index_corrupt && !timing->read_index_corrupt) {
        const std::int64_t buffered = timing->write_index - timing->read_index;
        return buffered > 0 ? std::uint64_t(buffered) / kFrameBytes : 0;
    }
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(m_stream, &usec, &negative) < 0 || negative)
        return 0;
    return std::uint64_t(usec) * std::uint64_t(m_rate) / 1'000'000;
}

void PulseSink::lookAgainIn(int ms)
{
    if (m_timer)
        pa_context_rttime_restart(m_context, m_timer, pa_rtclock_now() + pa_usec_t(ms) * 1000);
}

void PulseSink::fill()
{
    if (!streamReady() || !m_mixer)
        return;
    const std::size_t writableBytes = pa_stream_writable_size(m_stream);
    if (writableBytes == std::size_t(-1))
        return;
    const std::size_t writable = writableBytes / kFrameBytes;
    const Mixer::Readiness ready = m_mixer->readiness();
    const std::uint64_t queued = queuedFrames();
    const std::uint64_t lowWater = std::uint64_t(kLowWaterMs) * std::uint64_t(m_rate) / 1000;
    std::size_t frames = std::min(writable, ready.frames);
    // A playing stream holds nothing and the server has almost played out: mix a stretch
    // anyway, so that the mixer reports the stall where it is heard.
    if (frames == 0 && ready.playing && queued < lowWater && !m_held)
        frames = std::min<std::size_t>(writable, std::size_t(lowWater));
    // The server's memory blocks hold less than a request (64 KiB, 186 ms): a request takes
    // several, all in this one wake-up.
    std::size_t written = 0;
    while (written < frames) {
        void *data = nullptr;
        std::size_t bytes = (frames - written) * kFrameBytes;
        if (pa_stream_begin_write(m_stream, &data, &bytes) < 0 || !data)
            break;
        if (bytes < kFrameBytes) {
            pa_stream_cancel_write(m_stream);
            break;
        }
        const std::size_t n = std::min(frames - written, bytes / kFrameBytes);
        std::memset(data, 0, n * kFrameBytes);
        m_mixer->mix(static_cast<float *>(data), n);
        if (pa_stream_write(m_stream, data, n * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            break;
        written += n;
    }
    frames = written;
    // The server asks again once kRequestMs has room; look earlier only when what is queued
    // may not last that long.
    int nextMs = -1;
    if (ready.starting)
        nextMs = kStartPollMs;
    else if (!m_held && (ready.stalled || (ready.playing && frames < writable)))
        nextMs = queued + frames < 2 * lowWater ? kLowWaterPollMs : kTopUpMs;
    if (nextMs >= 0)
        lookAgainIn(nextMs);
    else if (m_timer)
        pa_context_rttime_restart(m_context, m_timer, PA_USEC_INVALID);
}

void PulseSink::onContextState(pa_context *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<PulseSink *>(self)->m_loop, 0);
}

void PulseSink::onStreamState(pa_stream *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<PulseSink *>(self)->m_loop, 0);
}

void PulseSink::onWritable(pa_stream *, std::size_t, void *self)
{
    static_cast<PulseSink *>(self)->fill();
}

void PulseSink::onTimer(pa_mainloop_api *, pa_time_event *, const timeval *, void *self)
{
    static_cast<PulseSink *>(self)->fill();
}

} // namespace audio
