#pragma once

#include "fake_audio.h"
#include "player_harness.h"

// The player engine on the scripted fake audio library.
class PlayerFixture : public PlayerHarness {
protected:
    PlayerFixture()
        : PlayerHarness(&fake)
    {
    }

    FakeAudio fake;
};
