#include "audio/output/mixer.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "audio/common/clock.h"

namespace audio {

bool Mixer::attach(PlaybackPort *port)
{
    for (auto &slot : m_slots) {
        if (slot.load(std::memory_order_relaxed) == nullptr) {
            slot.store(port, std::memory_order_seq_cst);
            return true;
        }
    }
    return false;
}

void Mixer::detach(PlaybackPort *port)
{
    bool found = false;
    for (auto &slot : m_slots) {
        if (slot.load(std::memory_order_relaxed) == port) {
            slot.store(nullptr, std::memory_order_seq_cst);
            found = true;
        }
    }
    if (!found)
        return;
    // A mix() that loaded the port before the store above incremented m_cycle to odd before
    // that load (seq_cst order), so this load sees that odd value or a later one.
    const std::uint64_t cycle = m_cycle.load(std::memory_order_seq_cst);
    if (cycle % 2 == 0)
        return;
    while (m_cycle.load(std::memory_order_acquire) == cycle)
        std::this_thread::yield();
}

Mixer::Readiness Mixer::readiness() const noexcept
{
    Readiness r;
    std::size_t bounded = SIZE_MAX;
    std::size_t endedRemainder = 0;
    for (const auto &slot : m_slots) {
        PlaybackPort *port = slot.load(std::memory_order_seq_cst);
        if (!port || !port->playRequested.load(std::memory_order_acquire))
            continue;
        const int phase = port->phase.load(std::memory_order_relaxed);
        if (phase == PlaybackPort::Ended)
            continue;
        const bool inputEnded = port->inputEnded.load(std::memory_order_acquire);
        const std::size_t available = port->pcm.readAvailable() / 2;
        if (phase != PlaybackPort::Running && available < port->resumeFrames && !inputEnded) {
            (phase == PlaybackPort::Starting ? r.starting : r.stalled) = true;
            continue;
        }
        r.playing = true;
        if (inputEnded)
            endedRemainder = std::max(endedRemainder, std::max<std::size_t>(available, 1));
        else
            bounded = std::min(bounded, available);
    }
    r.frames = bounded != SIZE_MAX ? bounded : endedRemainder;
    return r;
}

void Mixer::mix(float *out, std::size_t frames) noexcept
{
    m_cycle.fetch_add(1, std::memory_order_seq_cst); // odd: inside
    const std::uint64_t start = m_position.load(std::memory_order_relaxed);
    for (auto &slot : m_slots) {
        if (PlaybackPort *port = slot.load(std::memory_order_seq_cst))
            mixPort(*port, out, frames, start);
    }
    m_position.fetch_add(frames, std::memory_order_release);
    m_cycle.fetch_add(1, std::memory_order_release); // even: outside
}

void Mixer::mixPort(PlaybackPort &port, float *out, std::size_t frames, std::uint64_t periodStart) noexcept
{
    if (!port.playRequested.load(std::memory_order_acquire)) {
        port.peak.store(0.0f, std::memory_order_relaxed);
        return;
    }
    int phase = port.phase.load(std::memory_order_relaxed);
    if (phase == PlaybackPort::Ended)
        return;
    // inputEnded first: once it reads true, every PCM frame is already in the ring, so the
    // available count read after it is the final remainder.
    const bool inputEnded = port.inputEnded.load(std::memory_order_acquire);
    const std::size_t available = port.pcm.readAvailable() / 2;

    if (phase == PlaybackPort::Starting || phase == PlaybackPort::Stalled) {
        if (available == 0 && inputEnded) {
            port.phase.store(PlaybackPort::Ended, std::memory_order_release);
            m_events.post({port.streamId, RtEvent::End, std::uint32_t(port.endError.load(std::memory_order_relaxed)), periodStart});
            return;
        }
        if (available < port.resumeFrames && !inputEnded)
            return;
        // The phase is stored before the event is posted: a resume callback on the event
        // thread must already see the stream playing.
        const bool resuming = phase == PlaybackPort::Stalled;
        phase = PlaybackPort::Running;
        port.phase.store(phase, std::memory_order_release);
        if (resuming)
            m_events.post({port.streamId, RtEvent::Resume, 1, periodStart});
    }

    const std::size_t n = std::min(frames, available);
    const float target = port.gainAtServer.load(std::memory_order_relaxed)
                             ? 1.0f
                             : port.volume.load(std::memory_order_relaxed) * m_level.load(std::memory_order_relaxed);
    if (!port.gainInitialised) {
        port.appliedGain = target;
        port.gainInitialised = true;
    }
    const float start = port.appliedGain;
    const float step = n > 0 ? (target - start) / float(n) : 0.0f;
    float peak = 0.0f;
    std::size_t frame = 0;
    port.pcm.consume(n * 2, [&](const float *p, std::size_t count) {
        // count is even: the ring holds whole frames and its capacity is even.
        for (std::size_t i = 0; i < count; i += 2, ++frame) {
            const float g = start + step * float(frame + 1);
            peak = std::max(peak, std::max(std::fabs(p[i]), std::fabs(p[i + 1])));
            out[frame * 2] += p[i] * g;
            out[frame * 2 + 1] += p[i + 1] * g;
        }
    });
    port.appliedGain = target;
    port.peak.store(peak, std::memory_order_relaxed);

    const std::uint64_t playedBefore = port.framesPlayed.load(std::memory_order_relaxed);
    const std::uint64_t played = playedBefore + n;
    port.framesPlayed.store(played, std::memory_order_release);
    if (n > 0 && port.firstOutputNs.load(std::memory_order_relaxed) == 0) {
        port.firstOutputNs.store(monotonicNs(), std::memory_order_release);
        m_events.post({port.streamId, RtEvent::FirstAudio, 0, periodStart});
    }
    Marker marker{};
    while (port.markers.peek(marker) && marker.frame < played) {
        port.markers.pop(marker);
        // This period holds the stream's frames from playedBefore on; an older marker (there
        // is none unless the decoder wrote it late) counts as the period's first frame.
        const std::uint64_t offset = marker.frame > playedBefore ? marker.frame - playedBefore : 0;
        m_events.post({port.streamId, RtEvent::Meta, marker.seq, periodStart + offset});
    }

    if (n < frames) {
        if (inputEnded) {
            port.phase.store(PlaybackPort::Ended, std::memory_order_release);
            m_events.post({port.streamId, RtEvent::End, std::uint32_t(port.endError.load(std::memory_order_relaxed)),
                           periodStart + n});
        } else {
            port.resumeFrames = port.resumeFrames < port.stallCushionFrames
                                    ? port.stallCushionFrames
                                    : std::min(port.maxCushionFrames, port.resumeFrames * 2);
            port.phase.store(PlaybackPort::Stalled, std::memory_order_release);
            m_events.post({port.streamId, RtEvent::Stall, 0, periodStart + n});
        }
    }
}

} // namespace audio
