#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "audio/common/spsc_ring.h"

namespace audio {

// A marker in a stream's PCM: when the output has played frame `frame` (counted from the
// stream's first frame), metadata block `seq` has been reached.
struct Marker {
    std::uint64_t frame;
    std::uint32_t seq;
};

// Where one stream meets the output: the PCM the decoder produced, its markers, and the few
// values the control side and the output callback exchange.
//
// Fields are grouped by who writes them. Every field written by one thread and read by
// another is an atomic; the real-time output callback (the mixer) touches nothing else.
struct PlaybackPort {
    enum Phase : int {
        Starting = 0, // playback not begun: waiting for the pre-buffer
        Running = 1,
        Stalled = 2,  // ran dry while the stream is open: waiting for the pre-buffer again
        Ended = 3,    // the stream's data is used up; nothing more will play
    };

    // stallCushionFrames and maxCushionFrames: see below; 0 (or less than the pre-buffer)
    // means the pre-buffer.
    PlaybackPort(std::uint32_t id, std::size_t pcmFrames, std::uint32_t preBufferFrames,
                 std::uint32_t stallCushionFrames = 0, std::uint32_t maxCushionFrames = 0)
        : streamId(id)
        , preBufferFrames(preBufferFrames)
        , stallCushionFrames(std::max(preBufferFrames, stallCushionFrames))
        , maxCushionFrames(std::max(this->stallCushionFrames, maxCushionFrames))
        , pcm(pcmFrames * 2)
        , markers(256)
        , resumeFrames(preBufferFrames)
    {
    }

    // Immutable.
    const std::uint32_t streamId;
    // Buffered before playback starts.
    const std::uint32_t preBufferFrames;
    // Buffered before playback resumes after the first stall. Whatever made the output run
    // dry (a server that paused and now sends in lumps at real-time pace) would drain a mere
    // pre-buffer again at once, and the sound would stutter; each further stall doubles the
    // cushion, up to maxCushionFrames.
    const std::uint32_t stallCushionFrames;
    const std::uint32_t maxCushionFrames;

    // Rings: producer the decoder thread, consumer the mixer. PCM is float stereo,
    // interleaved, at the output rate.
    SpscRing<float> pcm;
    SpscRing<Marker> markers;

    // Written by the control side (public API), read by the mixer.
    std::atomic<bool> playRequested{false};
    std::atomic<float> volume{1.0f};
    // The sound server applies volume for this stream (it is the only one on an output that
    // mixes there), so the mixer passes it at unit gain and a change is heard at once rather
    // than after the audio the server has queued.
    std::atomic<bool> gainAtServer{false};

    // Written by the decoder thread (release, after its last PCM write), read by the mixer.
    std::atomic<bool> inputEnded{false};
    std::atomic<int> endError{0};

    // Written by the mixer, read by anyone.
    std::atomic<int> phase{Starting};
    std::atomic<std::uint64_t> framesPlayed{0};
    std::atomic<std::int64_t> firstOutputNs{0};
    std::atomic<float> peak{0.0f};

    // Owned by the mixer.
    std::uint32_t resumeFrames; // what Starting and Stalled wait for
    float appliedGain = 1.0f;
    bool gainInitialised = false;
};

} // namespace audio
