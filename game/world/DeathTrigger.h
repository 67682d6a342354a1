#pragma once
// A lethal volume (over a gap or water): the runner entering it unprotected and alive dies and falls. Its
// body is made simulated with gravity on; the game flow makes it kinematic and still again when it hides the
// runner at its checkpoint.
#include "platform/core/reflect.h"

class DeathTrigger : public tr::Component {
    TR_COMPONENT(DeathTrigger)

    void OnTriggerEnter(tr::Collider& other) override;

    template <class V> static void reflect(V&) {}
};
