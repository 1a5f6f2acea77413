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
struct PlayerHooks {
    std::function<void()> audioStart;
    std::function<void()> audioStop;
    // requests: the engine's messenger(); notifications: its uiMessenger().
    std::function<void(engine::Messenger *requests, engine::Messenger *notifications, QObject *playerContext)>
        initChannels;

    static PlayerHooks real();
};

} // namespace host
