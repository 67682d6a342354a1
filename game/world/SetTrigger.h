#pragma once
// A volume in which coins must not stay: every coin inside it is hidden.
#include "platform/core/reflect.h"

class SetTrigger : public tr::Component {
    TR_COMPONENT(SetTrigger)

    void OnTriggerStay(tr::Collider& other) override;

    template <class V> static void reflect(V&) {}
};
