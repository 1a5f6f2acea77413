#pragma once

#include <cstdint>
#include <future>
#include <string>

#include "audio/output/sink.h"

namespace audio {

// The device output where no sound server answers (PulseSink is used where one does), or
// where SDL_AUDIODRIVER names a driver: an SDL2 audio device (ALSA; dummy or disk for tests),
// float stereo at the library's rate, 2048-frame periods (46 ms at
// 44.1 kHz): each wake-up of SDL's thread is a round of the sound server's protocol and costs
// far more than mixing the period (the thread took about 1 s of CPU a minute at 512 frames,
// 0.9 at 1024, 0.6 at 2048). The price is latency: new audio reaches the sound server's
// output about 35 ms after it is decoded (20 ms at 1024). SDL converts when the device wants
// another format.
//
// open() starts SDL's audio subsystem on a thread of its own (a device chosen by number is
// looked up at once); the device itself is opened by wake() and closed by rest(). A paused
// SDL device is no saving: SDL's thread keeps writing silence to the sound server, about a
// second of CPU per minute here. A closed one costs nothing; opening it takes less time than
// connecting to a stream, which the library does meanwhile.
class SdlSink : public Sink {
public:
    explicit SdlSink(int deviceIndex)
        : m_deviceIndex(deviceIndex)
    {
    }
    ~SdlSink() override { close(); }

    bool open(Mixer &mixer, int rate) override;
    void close() override;

    bool rests() const override { return true; }
    bool wake() override;
    void rest() override;

private:
    static void callback(void *self, std::uint8_t *stream, int len);
    bool startSdl();    // waits for the start begun by open()
    bool startSdlNow();
    bool openDevice();

    const int m_deviceIndex;
    Mixer *m_mixer = nullptr;
    int m_rate = 44100;
    std::string m_deviceName; // empty: the default device
    std::uint32_t m_device = 0;
    bool m_sdlStarted = false;   // written by the start's thread until m_preparing is ready
    std::future<void> m_preparing; // SDL's start, begun by open()
};

} // namespace audio
