#pragma once
// A marker component of the run world's props; it has no behaviour of its own.
#include "platform/core/reflect.h"

class PickUps : public tr::Component {
    TR_COMPONENT(PickUps)

    template <class V> static void reflect(V&) {}
};
