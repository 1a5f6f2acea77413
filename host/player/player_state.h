#pragma once

#include "audio/audio.h"

namespace player {

// The player's process-wide state. Owned by the player thread: read and written only by
// handlePlayerCall there, so it needs no lock. The sync callbacks never touch it.
struct PlayerState {
    // The stream that every request acts on; 0 = no stream.
    audio::Handle currentStream = 0;
    // The playing state the player itself last set (start, resume: true; pause: false).
    // Stalls and the end of a stream do not change it.
    bool streamPlaying = false;
    // True while the player holds the current stream silent.
    bool streamMuted = false;
    // The stream's volume read at the moment of muting, written back when unmuting.
    float savedVolume = 1.0f;
};

} // namespace player
