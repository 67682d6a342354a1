#pragma once
// Hides its own object one second of game time after its first frame, once per component life: shown again
// later, the object stays shown.
#include "platform/core/reflect.h"

class AutoSetActive : public tr::Component {
    TR_COMPONENT(AutoSetActive)

    void Start() override;
    void SetActive();

    template <class V> static void reflect(V& v) { v(TR_MEMBER(SetActive)); }
};
