#include "player_hooks.h"

#if KESTRUNE_HAVE_PLAYER
#include "host/player/player.h"
#include "host/player/player_engine.h"
#endif

namespace host {

PlayerHooks PlayerHooks::real()
{
#if KESTRUNE_HAVE_PLAYER
    return PlayerHooks{&player::audioStart, &player::audioStop, &player::initChannelEnds, &player::audioCancel};
#else
    // Built without the player engine: the player channel has no handler, so every request
    // on it is answered "not implemented".
    return PlayerHooks{[] {}, [] {}, [](engine::Messenger *, engine::Messenger *, QObject *) {}, [] {}};
#endif
}

} // namespace host
