#pragma once

namespace audio {

// What the decoder needs from the stage that fills its byte ring, whichever transport that is
// (one HTTP body, or HLS segments one after the other).
//
// Thread rules: ended() and error() from any thread (published with release, read with
// acquire: once ended() is true the ring holds every byte there will be, and error() tells
// why it ended); bytesConsumed() from the ring's consumer, after it read.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool ended() const = 0;
    virtual int error() const = 0; // valid once ended()
    // The consumer freed space in the ring: a transport waiting for room may go on.
    virtual void bytesConsumed() = 0;
};

} // namespace audio
