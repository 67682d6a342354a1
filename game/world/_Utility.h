#pragma once
// A tutorial volume: when the runner enters it, asks for the prompt its own tag names: "Jump", "Slide",
// "5" (the slide prompt, then the end of the tutorial) or, for any other tag, the tilt prompt.
#include "platform/core/reflect.h"

class _Utility : public tr::Component {
    TR_COMPONENT(_Utility)

    void OnTriggerEnter(tr::Collider& other) override;

    template <class V> static void reflect(V&) {}
};
