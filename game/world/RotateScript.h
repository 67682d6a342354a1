#pragma once
// On coins: spins the coin 2 degrees a frame (per frame, not per second, so it spins on while the game is
// paused), and while the game flow's magnet flag is up pulls coins within 10 units of the runner towards
// the pick-up point at 20 units a second.
//
// The pull lasts exactly as long as the magnet power-up runs (_Player_PickUps.Magnetpick): the first coin
// update after the magnet's timer has ended clears the flag through StopCoins, in that same frame, before
// any coin moves. A fixed 10 s StopCoins per coin would end an upgraded magnet early, and the calls left
// pending by coins that saw an earlier magnet would cut short one taken soon after it.
#include "platform/core/reflect.h"

class RotateScript : public tr::Component {
    TR_COMPONENT(RotateScript)

    static constexpr float kSpinDegreesPerFrame = 2.0f;
    static constexpr float kMagnetReach = 10.0f;
    static constexpr float kMagnetPull = 20.0f;

    void LateUpdate() override;
    // Clears the game flow's magnet flag.
    void StopCoins();

    template <class V> static void reflect(V& v) { v(TR_MEMBER(StopCoins)); }
};
