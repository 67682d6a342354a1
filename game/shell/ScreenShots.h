#pragma once
// A marker component; it has no fields and no behaviour.
#include "platform/core/reflect.h"

class ScreenShots : public tr::Component {
    TR_COMPONENT(ScreenShots)

    template <class V> static void reflect(V&) {}
};
