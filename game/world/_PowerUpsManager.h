#pragma once
// Kept on power-up props; its trigger handler deliberately does nothing.
#include "platform/core/reflect.h"

class _PowerUpsManager : public tr::Component {
    TR_COMPONENT(_PowerUpsManager)

    void OnTriggerEnter(tr::Collider& other) override;

    template <class V> static void reflect(V&) {}
};
