#pragma once

#include <memory>
#include <string>

namespace audio {

class Mixer;

// Where mixed audio goes: a device that pulls periods from the mixer on a thread of its own.
// open() starts pulling at once; close() stops and joins that thread (after it returns no
// mix() runs). Thread rules: open/close on the library's control path, serialised by it.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool open(Mixer &mixer, int rate) = 0;
    virtual void close() = 0;

    // "device" (SDL2, deviceIndex -1 the default, else SDL's device number), "null", or
    // "wav:PATH". nullptr for anything else.
    static std::unique_ptr<Sink> create(const std::string &spec, int deviceIndex);
};

} // namespace audio
