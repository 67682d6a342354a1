#pragma once
// On coins: spins the coin 2 degrees a frame (per frame, not per second, so it spins on while the game is
// paused), and while the game flow's magnet flag is up pulls coins within 10 units of the runner towards
// the pick-up point at 20 units a second. Each such frame (re)schedules StopCoins 10 s later.
#include "platform/reflect.h"

class RotateScript : public tr::Component {
    TR_COMPONENT(RotateScript)

    static constexpr float kSpinDegreesPerFrame = 2.0f;
    static constexpr float kMagnetReach = 10.0f;
    static constexpr float kMagnetPull = 20.0f;
    static constexpr double kMagnetSeconds = 10.0;

    void LateUpdate() override;
    // Clears the game flow's magnet flag.
    void StopCoins();

    template <class V> static void reflect(V& v) { v("StopCoins", &RotateScript::StopCoins); }
};
