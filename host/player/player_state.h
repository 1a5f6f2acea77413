#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/audio.h"
#include "engine/method_channel.h"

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

    // The playStart whose stream is being created (at most one; see StreamStarter): its answer
    // waits here until the stream plays or fails, or a newer playStart replaces it.
    std::optional<engine::MethodChannel::Result> pendingStart;
    // Numbers the playStarts; only the creation of the latest one counts.
    std::uint64_t startSerial = 0;
    // What playToggle and playerMute asked for while the stream was connecting, applied as
    // soon as it is there: the toggles answer at once, as if the stream already played.
    bool pauseWhenStarted = false;
    bool muteToggleWhenStarted = false;

    // The name of the station playStart last asked for (a folder of recordings is named
    // after it).
    std::string stationName;
    // Recording, while the listener has it on: every stream started records with these.
    struct Recording {
        std::string folder;
        bool dropPartial = false;
    };
    std::optional<Recording> recording;
};

} // namespace player
