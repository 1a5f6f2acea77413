#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/output/sink.h"

namespace audio {

// An output without a sound card that still takes audio at the pace of one: a thread pulls a
// 1024-frame period (23 ms, a usual sound-server period) from the mixer at each period's
// deadline on the monotonic clock (absolute deadlines, so the rate does not drift). Half the
// wake-ups of 512-frame periods: on these machines each wake-up of this thread costs more
// CPU than mixing the period (see audio_bench). Running late by more than 200 ms, as after a
// suspended process, skips ahead like a device's underrun instead of bursting.
//
// Null discards the periods; wav writes them to a WAV file (IEEE float, stereo), whose sizes
// are filled in by close(). Writing happens on this thread, which stands for the device's
// own; the mixer itself still never does I/O.
class PacedSink : public Sink {
public:
    static constexpr std::size_t kPeriodFrames = 1024;

    explicit PacedSink(std::string wavPath = {})
        : m_wavPath(std::move(wavPath))
    {
    }
    ~PacedSink() override { close(); }

    bool open(Mixer &mixer, int rate) override;
    void close() override;

private:
    void run();

    const std::string m_wavPath;
    Mixer *m_mixer = nullptr;
    int m_rate = 44100;
    std::FILE *m_file = nullptr;
    std::uint64_t m_framesWritten = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace audio
