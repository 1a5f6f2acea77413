#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace audio {

class Mixer;

// Where mixed audio goes: a device that pulls periods from the mixer on a thread of its own.
// open() starts pulling at once, unless the sink rests while no stream needs it (rests());
// close() stops and joins that thread (after it returns no mix() runs).
//
// A resting sink pulls nothing and wakes nobody until wake(), which starts pulling again (or
// fails: the device cannot be opened); rest() stops pulling and joins the thread, like close()
// but keeping what open() prepared. The paced outputs never rest: they stand for a device's
// clock in tests, which count the silence before a stream in their positions.
//
// A sink that queues a lot of audio outside the process (a sound server) also hears about the
// changes that must be heard at once: hold() pauses what it queued and keeps it, discard() drops
// it, kick() says a stream may have become playable, setServerVolume() sets the gain where
// the server mixes. framesUntilHeard() says when a frame of the mixer's output (counted like
// Mixer::position()) reaches the listener, so syncs follow what is heard. The other sinks hand
// audio on as it is heard, and ignore these calls.
//
// Thread rules: open/close/wake/rest on the library's control path, serialised by it; the
// rest from any thread while the sink is open, serialised by the library's lock.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool open(Mixer &mixer, int rate) = 0;
    virtual void close() = 0;

    virtual bool rests() const { return false; }
    virtual bool wake() { return true; }
    virtual void rest() {}

    virtual void hold(bool /*on*/) {}
    virtual void discard() {}
    virtual void kick() {}
    virtual bool hasServerVolume() const { return false; }
    virtual void setServerVolume(float /*gain*/) {}
    // 0 when the frame is heard already (or the sink cannot tell).
    virtual std::uint64_t framesUntilHeard(std::uint64_t /*frame*/) { return 0; }

    // "device" (the sound server through libpulse when one answers and SDL_AUDIODRIVER does
    // not name another driver, else SDL2), "pulse" (the sound server only), "sdl" (SDL2
    // only), "null", or "wav:PATH". deviceIndex -1 is the default device, else SDL's device
    // number (which also means SDL). nullptr for anything else.
    static std::unique_ptr<Sink> create(const std::string &spec, int deviceIndex);
};

} // namespace audio
