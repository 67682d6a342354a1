#pragma once
// A prop that plays its "Yes" animation when the runner passes through its trigger volume; "Yes" falls
// back 4 s of game time after any body entered.
#include "platform/core/reflect.h"

class _Droping : public tr::Component {
    TR_COMPONENT(_Droping)

    void OnTriggerEnter(tr::Collider& other) override;
    void ResetObject();

    template <class V> static void reflect(V& v) { v(TR_MEMBER(ResetObject)); }
};
