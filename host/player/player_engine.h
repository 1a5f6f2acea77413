#pragma once

// The player engine's inner operations, beside the host's entry points in player.h: the
// request handler, the two sync callbacks, and the seams that tests use.

#include <cstdint>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "engine/method_channel.h"
#include "engine/player_channel.h"
#include "host/player/audio_api.h"
#include "host/player/player.h"
#include "host/player/player_state.h"

namespace player {

// Installs the audio library that every later call uses; nullptr restores systemAudioApi().
// Call while nothing else runs in the player (before audioStart, or between tests).
void setAudioApi(AudioApi *api);
AudioApi &audioApi();

// initChannels with the two directions of the player channel given apart: requests from the
// UI arrive through requests, notifications to the UI leave through notifications.
// initChannels(m, ctx) is initChannelEnds(m, m, ctx). A messenger holds one handler per
// channel name, so the UI's handler for notifications needs an end of its own: tests that
// stand in for the UI give each direction its own messenger.
void initChannelEnds(engine::Messenger *requests, engine::Messenger *notifications, QObject *playerContext);

// Answers one request on the player channel, exactly once: every request before it returns,
// except playStart, whose answer comes once its stream plays or fails (the stream is created
// on a thread of its own, see StreamStarter) or a newer playStart replaces it. Player thread.
void handlePlayerCall(const engine::MethodCall &call, const engine::MethodChannel::Result &result);

// Sync callbacks, registered on every stream that playStart starts. They run on the audio
// library's event thread, never touch PlayerState, and only hand notifications to the player
// thread (see NotificationRelay).
void onStreamStall(audio::Handle sync, audio::Handle channel, std::uint32_t data, void *user);
void onStreamMeta(audio::Handle sync, audio::Handle channel, std::uint32_t data, void *user);
// Playback reached the end of the stream's data (the server closed it, or the network failed):
// streamEnded with the library's code, 0 for a clean close. Only a playing stream ends this
// way, so the UI can decide to start it again.
void onStreamEnd(audio::Handle sync, audio::Handle channel, std::uint32_t data, void *user);

// The recorder's events, on its own thread: each file written is a console line; a failure
// is posted to the player thread, which ends recording and tells the UI (recordStopped).
void onRecordEvent(audio::Handle stream, const audio::RecordEvent *event, void *user);
// A recording that failed on its own ends (player thread); the UI is told when it was the
// current stream's.
bool endFailedRecording(audio::Handle stream);

// The gain of a volume level (0..1, the slider's position; outside that range clamped).
float volumeGain(double level);

// The player's state. Player thread only (or while no request is being handled).
const PlayerState &playerState();
void resetPlayerState();

} // namespace player
