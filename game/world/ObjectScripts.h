#pragma once
// A roadside pool object: travels towards the runner at 8 x the path speed and goes back to the pool when
// it reaches a "Boundary" volume.
#include "platform/core/reflect.h"

class ObjectScripts : public tr::Component {
    TR_COMPONENT(ObjectScripts)

    float speed = 8;
    // Position in the handler's pool.
    int index = 0;

    void FixedUpdate() override;
    void OnTriggerEnter(tr::Collider& other) override;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(speed));
        v(TR_MEMBER(index));
    }
};
