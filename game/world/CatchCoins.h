#pragma once
// A volume that collects the coins entering it, one coin each, whatever the double-coins state.
#include "platform/core/reflect.h"

class CatchCoins : public tr::Component {
    TR_COMPONENT(CatchCoins)

    void OnTriggerEnter(tr::Collider& other) override;

    template <class V> static void reflect(V&) {}
};
