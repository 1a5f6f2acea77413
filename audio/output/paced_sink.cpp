/*
 * Turns an output spec into a sink and implements the sink that is paced by the clock instead of a
 * device. Sink::create() tries the sound server before SDL for "device", and the other specs name
 * one kind of output. PacedSink::open() starts a thread whose loop in run() pulls periods from the
 * mixer and, with a WAV path, appends them to the file. close() ends that thread before it
 * completes the file.
 */
#include "audio/common/thread_name.h"
#include "audio/output/paced_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "audio/common/clock.h"
#include "audio/output/mixer.h"
#include "audio/output/pulse_sink.h"
#include "audio/output/sdl_sink.h"

namespace audio {

namespace {

void put16(unsigned char *p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Least significant byte first, as RIFF needs, whatever the host's byte order.
void put32(unsigned char *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// A 44-byte canonical header; format 3 = IEEE float.
void writeWavHeader(std::FILE *f, int rate, std::uint64_t frames)
{
    // A frame is two 32-bit floats, 8 bytes, so 44100 frames make 352800 bytes.
    const std::uint64_t dataBytes64 = frames * 8;
    const std::uint32_t dataBytes = dataBytes64 > 0xFFFFFFF0u ? 0xFFFFFFF0u : std::uint32_t(dataBytes64);
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 3);
    put16(h + 22, 2);
    put32(h + 24, std::uint32_t(rate));
    put32(h + 28, std::uint32_t(rate) * 8);
    put16(h + 32, 8);
    put16(h + 34, 32);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    // Leaves the file position at byte 44, where the samples begin, so open() can use the same
    // function to reserve the header's space.
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, f);
}

} // namespace

std::unique_ptr<Sink> Sink::create(const std::string &spec, int deviceIndex)
{
    if (spec == "device" || spec == "pulse") {
        // SDL_AUDIODRIVER naming another driver (the tests' dummy and disk) asks for SDL.
        const char *driver = std::getenv("SDL_AUDIODRIVER");
        // A device index of 0 or more picks an SDL device, so the sound server is not tried.
        const bool sdlAsked = spec == "device" && (deviceIndex >= 0 || (driver && *driver && std::strcmp(driver, "pulseaudio") != 0));
        if (!sdlAsked) {
            auto pulse = std::make_unique<PulseSink>();
            if (pulse->connect() || spec == "pulse")
                return pulse; // one that did not connect fails to open
        }
    }
    if (spec == "device" || spec == "sdl")
        return std::make_unique<SdlSink>(deviceIndex);
    if (spec == "null")
        return std::make_unique<PacedSink>();
    // A bare "wav:" has no path and falls through to null.
    if (spec.rfind("wav:", 0) == 0 && spec.size() > 4)
        return std::make_unique<PacedSink>(spec.substr(4));
    return nullptr;
}

bool PacedSink::open(Mixer &mixer, int rate)
{
    m_mixer = &mixer;
    m_rate = rate;
    if (!m_wavPath.empty()) {
        m_file = std::fopen(m_wavPath.c_str(), "wb");
        if (!m_file)
            return false;
        writeWavHeader(m_file, rate, 0);
    }
    m_stop.store(false);
    m_thread = std::thread([this] {
        setThreadName("audio-output");
        run();
    });
    return true;
}

void PacedSink::close()
{
    // run() uses m_file and m_framesWritten without a lock, so the join must come before the
    // header is rewritten. A second call, as from the destructor, finds nothing left to do.
    m_stop.store(true, std::memory_order_release);
    if (m_thread.joinable())
        m_thread.join();
    if (m_file) {
        writeWavHeader(m_file, m_rate, m_framesWritten);
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void PacedSink::run()
{
    std::vector<float> buffer(kPeriodFrames * 2);
    // Deadlines from a base and a count, so rounding never accumulates.
    std::int64_t base = monotonicNs();
    std::uint64_t periods = 0;
    while (!m_stop.load(std::memory_order_acquire)) {
        // mix() adds to the buffer, so the last period must be cleared first.
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        m_mixer->mix(buffer.data(), kPeriodFrames);
        if (m_file) {
            std::fwrite(buffer.data(), sizeof(float), buffer.size(), m_file);
            m_framesWritten += kPeriodFrames;
        }
        ++periods;
        std::int64_t next = base + std::int64_t(periods * kPeriodFrames * 1'000'000'000 / std::uint64_t(m_rate));
        const std::int64_t now = monotonicNs();
        // With next set to now the sleep returns at once, and later deadlines count from here.
        if (now - next > 200'000'000) {
            base = next = now;
            periods = 0;
        }
        timespec ts{};
        ts.tv_sec = next / 1'000'000'000;
        ts.tv_nsec = next % 1'000'000'000;
        // The deadline is absolute, so a sleep cut short by a signal resumes without growing
        // longer.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
}

} // namespace audio
