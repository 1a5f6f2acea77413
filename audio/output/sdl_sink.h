#pragma once

#include <cstdint>

#include "audio/output/sink.h"

namespace audio {

// The real output: an SDL2 audio device (PulseAudio/PipeWire/ALSA here; SDL_AUDIODRIVER=dummy
// or disk for tests), float stereo at the library's rate, 512-frame periods. SDL converts when
// the device wants another format.
//
// The SDL callback zeroes the buffer and runs Mixer::mix; it never locks, allocates, logs or
// calls user code. SDL holds its own device lock around the callback; we never take it.
class SdlSink : public Sink {
public:
    explicit SdlSink(int deviceIndex)
        : m_deviceIndex(deviceIndex)
    {
    }
    ~SdlSink() override { close(); }

    bool open(Mixer &mixer, int rate) override;
    void close() override;

private:
    static void callback(void *self, std::uint8_t *stream, int len);

    const int m_deviceIndex;
    Mixer *m_mixer = nullptr;
    std::uint32_t m_device = 0;
    bool m_sdlStarted = false;
};

} // namespace audio
