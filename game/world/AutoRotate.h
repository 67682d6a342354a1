#pragma once
// Spins a prop about its own z axis at 150 degrees a second of game time.
#include "platform/core/reflect.h"

class AutoRotate : public tr::Component {
    TR_COMPONENT(AutoRotate)

    static constexpr float kDegreesPerSecond = 150.0f;

    void Update() override;

    template <class V> static void reflect(V&) {}
};
