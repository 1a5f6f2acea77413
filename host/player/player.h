#pragma once

// The player engine: the host side of the player channel "velmora.radio/player".
//
// Thread rules: audioStart, audioStop and initChannels are called by the host on the main
// thread while the window is created and destroyed. Requests are handled on the player
// thread (playerContext's thread), one at a time, so a blocking stream creation never
// freezes the window. Audio-library callbacks post their notifications to that thread,
// which sends them in order; once the messenger is shut down they are dropped.

#include <QObject>

namespace engine {
class Messenger;
}

namespace player {

// Starts the audio library on the default device at 44100 Hz; the result is ignored.
void audioStart();
// The first step of shut-down: a stream creation still connecting on the player thread gives
// up at once, and the ones after it fail, so the player thread can be joined without waiting
// out the connect and read time-outs. Any thread.
void audioCancel();
// Releases the audio library and with it any current stream (the result is ignored), then
// gives the console lines still queued up to kConsoleExitWait to be written.
void audioStop();
// Creates the outbound player channel and installs the request handler on messenger, bound
// to playerContext (an object living on the player thread).
void initChannels(engine::Messenger *messenger, QObject *playerContext);

} // namespace player
