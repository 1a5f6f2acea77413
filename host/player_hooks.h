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
    std::function<void(engine::Messenger *messenger, QObject *playerContext)> initChannels;

    static PlayerHooks real();
};

} // namespace host
