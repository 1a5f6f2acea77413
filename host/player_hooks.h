#pragma once

#include <functional>

class QObject;

namespace engine {
class Messenger;
}

namespace host {

// The three player-engine steps the engine view host calls. real() gives the player engine
// linked into kestrune; tests put recorders in their place to check the order of start-up
// and shut-down.
//
// initChannels gets both ends of the engine's channels: requests from the UI arrive through
// the host end (the engine's platform messenger, where the player installs its handler);
// notifications leave through the UI end (the UI messenger, where the UI's handler is).
struct PlayerHooks {
    std::function<void()> audioStart;
    std::function<void()> audioStop;
    std::function<void(engine::Messenger *requests, engine::Messenger *notifications, QObject *playerContext)> initChannels;
    // Shut-down, before the player thread is joined: a stream creation under way gives up.
    std::function<void()> audioCancel;

    static PlayerHooks real();
};

} // namespace host
