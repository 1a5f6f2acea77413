#pragma once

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
// Thread rules: open/close/wake/rest on the library's control path, serialised by it.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool open(Mixer &mixer, int rate) = 0;
    virtual void close() = 0;

    virtual bool rests() const { return false; }
    virtual bool wake() { return true; }
    virtual void rest() {}

    // "device" (SDL2, deviceIndex -1 the default, else SDL's device number), "null", or
    // "wav:PATH". nullptr for anything else.
    static std::unique_ptr<Sink> create(const std::string &spec, int deviceIndex);
};

} // namespace audio
