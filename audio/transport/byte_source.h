#pragma once

#include <chrono>
#include <functional>

namespace audio {

// What the decoder needs from the stage that fills its byte ring, whichever transport that is
// (one HTTP body, or HLS segments one after the other).
//
// Thread rules: ended() and error() from any thread (published with release, read with
// acquire: once ended() is true the ring holds every byte there will be, and error() tells
// why it ended); bytesConsumed() from the ring's consumer, after it read.
//
// A transport may run its consumer on its own thread (hostConsumer()): then one thread moves
// the transfer on whenever the consumer waits (drive()), instead of two threads that wake each
// other for every chunk. The consumer's body then runs exactly once on the transport's thread,
// whatever becomes of the transfer (a cancelled stream's consumer sees the cancel at once and
// ends), so whoever waits for it to finish is never left waiting.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool ended() const = 0;
    virtual int error() const = 0; // valid once ended()
    // The consumer freed space in the ring: a transport waiting for room may go on.
    virtual void bytesConsumed() = 0;

    // From the consumer's owner: true when the transport took body and will run it on its own
    // thread; false when the consumer needs a thread of its own.
    virtual bool hostConsumer(std::function<void()> body) { return false; }
    // From a body the transport runs, in place of its own waits: moves the transfer on for up
    // to timeout, returning early once pred() is true or the stream is cancelled.
    virtual void drive(std::chrono::milliseconds timeout, const std::function<bool()> &pred) {}
};

} // namespace audio
