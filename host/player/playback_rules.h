#pragma once

// What the player channel's two state questions answer for the current stream, given the
// audio library's state of it. One rule, shared by the engine and by every stand-in for it,
// so a test of the UI sees the answers the program gets.

#include "audio/audio.h"

namespace player {

// isPlaying: a stream the listener hears or has paused. A paused stream still counts (the
// host's network watch relies on that: a paused stream's connection dies with the network
// too); a stalled or stopped one does not. Whoever needs "is sound coming" asks
// isStreamPaused as well.
constexpr bool answersPlaying(int libraryState)
{
    return libraryState == audio::Playing || libraryState == audio::Paused;
}

// isStreamPaused: the listener paused it.
constexpr bool answersPaused(int libraryState)
{
    return libraryState == audio::Paused;
}

} // namespace player
